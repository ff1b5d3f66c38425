/* fpExp in AVX-512 lanes (intfp_exp_lanes.h) gives fpExp's bits for every
 * argument it decides, and fpExpBlock fpExp's bits for every argument: on
 * random arguments over the kernels' range and wider, on arguments whose
 * e^x lies next to a rounding midpoint or a power of two (found by a
 * search in long double), on random bit patterns and on every special
 * value. The arguments next to a midpoint are also held to the exact path
 * itself. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "intfp.h"
#include "intfp_exp_lanes.h"
#include "intfp_internal.h"
#include "intfp_test_support.h"

namespace {

using intfptest::bitsOf;
using intfptest::fromBits;
using intfptest::kScale;
using intfptest::Rng;

#if defined(INTFP_EXP_LANES)

struct LaneCount {
    long decided = 0, declined = 0, wrong = 0;
};

/* Runs the lanes over xs in blocks of eight (the last one padded with
 * zeros) and holds every decided lane to fpExp; reports the first few
 * differences. */
LaneCount runLanes(const std::vector<double>& xs, bool againstExactPath = false)
{
    LaneCount c;
    for (size_t i = 0; i < xs.size(); i += 8) {
        double in[8] = { 0, 0, 0, 0, 0, 0, 0, 0 }, out[8];
        for (size_t k = 0; k < 8 && i + k < xs.size(); ++k)
            in[k] = xs[i + k];
        const unsigned declined = intFpExpLanes8(in, out);
        for (int k = 0; k < 8 && i + k < xs.size(); ++k) {
            if (declined & (1u << k)) {
                c.declined++;
                continue;
            }
            c.decided++;
            const double want = againstExactPath ? fpExp2ScaledPortable(in[k], &intFpLog2E) : fpExp(in[k]);
            if (bitsOf(out[k]) != bitsOf(want)) {
                if (c.wrong++ < 5)
                    ADD_FAILURE() << "x = " << in[k] << " (" << std::hexfloat << in[k] << "): lanes " << out[k]
                                  << ", fpExp " << want << std::defaultfloat;
            }
        }
    }
    return c;
}

class ExpLanes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!intFpExpLanesSupported())
            GTEST_SKIP() << "this processor has no AVX-512";
    }
};

TEST_F(ExpLanes, RandomArgumentsOverTheKernelsRangeAndWider)
{
    struct {
        double lo, hi;
        long count;
        double maxDeclined; /* fraction of the decided range's lanes */
    } ranges[] = {
        { -745.0, 0.0, 8000000, 0.02 }, /* the kernels' arguments; (-710, -700) is declined */
        { -20.0, 0.0, 4000000, 0.005 },
        { -1.0, 1.0, 2000000, 0.005 },
        { -1100.0, 1100.0, 2000000, 0.4 },
    };
    Rng rng{ 27 };
    for (const auto& r : ranges) {
        std::vector<double> xs((size_t)(r.count / kScale));
        for (double& x : xs)
            x = rng.uniform(r.lo, r.hi);
        const LaneCount c = runLanes(xs);
        EXPECT_EQ(c.wrong, 0) << r.lo << " ... " << r.hi;
        EXPECT_LE((double)c.declined, r.maxDeclined * (double)xs.size()) << r.lo << " ... " << r.hi;
    }
}

/* Random bit patterns: every exponent, NaNs and infinities among them. */
TEST_F(ExpLanes, RandomBitPatterns)
{
    Rng rng{ 2027 };
    std::vector<double> xs((size_t)(2000000 / kScale));
    for (size_t i = 0; i < xs.size(); ++i) {
        const uint64_t b = rng.next();
        /* half of them with the exponents of (-1024, 1024) */
        xs[i] = i % 2 ? fromBits(b) : fromBits((b & 0x800FFFFFFFFFFFFFull) | ((0x3F0ull + b % 25) << 52));
    }
    EXPECT_EQ(runLanes(xs).wrong, 0);
}

/* Arguments whose e^x lies within 8 units of 2^-63 of a midpoint between
 * doubles (and, separately, within 2^-40 of a power of two), found with
 * expl (64-bit mantissa): the lanes decide some of them, just outside
 * their band, and must agree with the exact path there. */
TEST_F(ExpLanes, ArgumentsNextToMidpointsAndPowersOfTwo)
{
    Rng rng{ 5 };
    std::vector<double> nearMid, nearPow;
    const long tries = 6000000 / kScale;
    for (long t = 0; t < tries; ++t) {
        const double x = rng.uniform(-705.0, 705.0);
        int e;
        const long double m = frexpl(expl((long double)x), &e) * 2.0L; /* [1, 2) */
        const long double units = ldexpl(m, 63);                      /* 2^63 ... 2^64 */
        const long double low = fmodl(units, 2048.0L);
        if (fabsl(low - 1024.0L) < 8.0L)
            nearMid.push_back(x);
    }
    for (int k = -1000; k <= 1000; ++k) {
        const double x0 = (double)k * 0.69314718055994530942;
        double x = x0;
        for (int s = 0; s < 40; ++s) {
            nearPow.push_back(x);
            nearPow.push_back(-x);
            x = nextafter(x, s % 2 ? -1e9 : 1e9);
        }
    }
    ASSERT_GT(nearMid.size(), (size_t)(10000 / kScale));
    const LaneCount mid = runLanes(nearMid, true);
    EXPECT_EQ(mid.wrong, 0);
    EXPECT_GT(mid.decided, 0) << "the band should not cover 8 units";
    EXPECT_GT(mid.declined, 0);
    EXPECT_EQ(runLanes(nearPow, true).wrong, 0);
}

TEST_F(ExpLanes, SpecialValues)
{
    const double inf = HUGE_VAL;
    std::vector<double> xs = {
        0.0, -0.0, inf, -inf, nan(""), -nan(""), fromBits(0x7FF0000000000001ull), fromBits(0xFFF4000000000123ull),
        0x1p-1074, -0x1p-1074, 0x1p-1022, -0x1p-1022, 0x1p-60, -0x1p-60, 0x1p-30, -0x1p-30, 0x1p-10, -0x1p-10,
        1.0, -1.0, 700.0, -700.0, 710.0, -710.0, 709.78, -708.4, -708.39, -745.13, -745.14, -746.0, 1e300, -1e300,
        0x1.62e42fefa39efp-1, -0x1.62e42fefa39efp-1, 0x1.62e42fefa39efp+9, -0x1.62e42fefa39efp+9,
    };
    for (double v : { 700.0, -700.0, 710.0, -710.0 }) {
        xs.push_back(nextafter(v, inf));
        xs.push_back(nextafter(v, -inf));
    }
    EXPECT_EQ(runLanes(xs).wrong, 0);
    /* the lanes' own answers: zero at and below -710, and no guess outside [-700, 700] */
    double in[8] = { -710.0, -1e300, -inf, -700.5, 700.5, inf, nan(""), -0.0 }, out[8];
    const unsigned declined = intFpExpLanes8(in, out);
    EXPECT_EQ(declined, 0xF8u);
    EXPECT_EQ(bitsOf(out[0]), 0u);
    EXPECT_EQ(bitsOf(out[2]), 0u);
}

/* fpExpBlock with and without the lanes, every count around the block of
 * eight. */
TEST_F(ExpLanes, BlockMatchesOneByOne)
{
    Rng rng{ 11 };
    std::vector<double> xs(67), out(67);
    for (double& x : xs)
        x = rng.uniform(-30.0, 0.0);
    xs[3] = nan("");
    xs[9] = -800.0;
    for (int on = 0; on <= 1; ++on) {
        ASSERT_EQ(fpExpUseLanes(on), 0);
        for (int n = 0; n <= (int)xs.size(); ++n) {
            fpExpBlock(xs.data(), out.data(), n);
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(bitsOf(out[k]), bitsOf(fpExp(xs[k]))) << "n " << n << ", k " << k << ", lanes " << on;
        }
    }
    EXPECT_EQ(fpExpLanesActive(), 1);
}

#else

TEST(ExpLanes, NoneOnThisBuild)
{
    EXPECT_EQ(fpExpUseLanes(1), 1);
    EXPECT_EQ(fpExpLanesActive(), 0);
    double x[3] = { -1.0, 0.0, nan("") }, out[3];
    fpExpBlock(x, out, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(bitsOf(out[k]), bitsOf(fpExp(x[k])));
}

#endif

} // namespace
