/* fpExp in AVX-512 lanes (intfp_exp_lanes.h), eight at a time and in the
 * scalar form, gives the integer path's bits for every argument it
 * decides, and fpExpBlock and fpExp with the lanes on the integer path's
 * bits for every argument: on
 * random arguments over the kernels' range and wider, on arguments whose
 * e^x lies next to a rounding midpoint or a power of two (found by a
 * search in long double), on random bit patterns and on every special
 * value. The arguments next to a midpoint are also held to the exact path
 * itself. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intfp.h"
#include "intfp_exp_lanes.h"
#include "intfp_internal.h"
#include "intfp_test_support.h"

#if defined(INTFP_EXP_LANES)
#include <xmmintrin.h>
#endif

namespace {

using intfptest::bitsOf;
using intfptest::fromBits;
using intfptest::kScale;
using intfptest::Rng;

#if defined(INTFP_EXP_LANES)

struct LaneCount {
    long decided = 0, declined = 0, wrong = 0;
};

enum class Form { eight, scalar };

/* The declined mask of eight arguments in the form. */
unsigned declinedOf(Form form, const double in[8], double out[8])
{
    if (form == Form::eight)
        return intFpExpLanes8(in, out);
    unsigned declined = 0;
    for (int k = 0; k < 8; ++k)
        if (!intFpExpLane1(in[k], &out[k]))
            declined |= 1u << k;
    return declined;
}

/* fpExp on the integer path (the lanes off), which the exact path's tests
 * (test_intfp_paths) hold to it. */
double integerPath(double x)
{
    const int saved = fpExpLanesActive();
    fpExpUseLanes(0);
    const double r = fpExp(x);
    fpExpUseLanes(saved);
    return r;
}

/* Runs the form over xs in blocks of eight (the last one padded with
 * zeros) and holds every decided lane to the integer path (or the exact
 * path); reports the first few differences. */
LaneCount runLanes(const std::vector<double>& xs, Form form, bool againstExactPath = false)
{
    LaneCount c;
    for (size_t i = 0; i < xs.size(); i += 8) {
        double in[8] = { 0, 0, 0, 0, 0, 0, 0, 0 }, out[8];
        for (size_t k = 0; k < 8 && i + k < xs.size(); ++k)
            in[k] = xs[i + k];
        const unsigned declined = declinedOf(form, in, out);
        for (int k = 0; k < 8 && i + k < xs.size(); ++k) {
            if (declined & (1u << k)) {
                c.declined++;
                continue;
            }
            c.decided++;
            const double want = againstExactPath ? fpExp2ScaledPortable(in[k], &intFpLog2E) : integerPath(in[k]);
            if (bitsOf(out[k]) != bitsOf(want)) {
                if (c.wrong++ < 5)
                    ADD_FAILURE() << "x = " << in[k] << " (" << std::hexfloat << in[k] << "): "
                                  << (form == Form::eight ? "lanes " : "scalar form ") << out[k] << ", fpExp "
                                  << want << std::defaultfloat;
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

/* The same arguments for the eight lanes and the scalar form. */
class ExpLaneForms : public ExpLanes, public ::testing::WithParamInterface<Form> {
};
INSTANTIATE_TEST_SUITE_P(Forms, ExpLaneForms, ::testing::Values(Form::eight, Form::scalar),
                         [](const ::testing::TestParamInfo<Form>& i) {
                             return std::string(i.param == Form::eight ? "Eight" : "Scalar");
                         });

TEST_P(ExpLaneForms, RandomArgumentsOverTheKernelsRangeAndWider)
{
    struct {
        double lo, hi;
        long count;
        double maxDeclined, maxDeclinedScalar; /* fractions of the arguments */
    } ranges[] = {
        /* the kernels' arguments; (-710, -700) is declined, and below -700 by the scalar form */
        { -745.0, 0.0, 8000000, 0.02, 0.07 },
        { -20.0, 0.0, 4000000, 0.005, 0.005 },
        { -1.0, 1.0, 2000000, 0.005, 0.005 },
        { -1100.0, 1100.0, 2000000, 0.4, 0.4 },
    };
    Rng rng{ 27 };
    for (const auto& r : ranges) {
        std::vector<double> xs((size_t)(r.count / kScale));
        for (double& x : xs)
            x = rng.uniform(r.lo, r.hi);
        const LaneCount c = runLanes(xs, GetParam());
        EXPECT_EQ(c.wrong, 0) << r.lo << " ... " << r.hi;
        const double maxDeclined = GetParam() == Form::eight ? r.maxDeclined : r.maxDeclinedScalar;
        EXPECT_LE((double)c.declined, maxDeclined * (double)xs.size()) << r.lo << " ... " << r.hi;
    }
}

/* Random bit patterns: every exponent, NaNs and infinities among them. */
TEST_P(ExpLaneForms, RandomBitPatterns)
{
    Rng rng{ 2027 };
    std::vector<double> xs((size_t)(2000000 / kScale));
    for (size_t i = 0; i < xs.size(); ++i) {
        const uint64_t b = rng.next();
        /* half of them with the exponents of (-1024, 1024) */
        xs[i] = i % 2 ? fromBits(b) : fromBits((b & 0x800FFFFFFFFFFFFFull) | ((0x3F0ull + b % 25) << 52));
    }
    EXPECT_EQ(runLanes(xs, GetParam()).wrong, 0);
}

/* Arguments whose e^x lies within 8 units of 2^-63 of a midpoint between
 * doubles (and, separately, within 2^-40 of a power of two), found with
 * expl (64-bit mantissa): the lanes decide some of them, just outside
 * their band, and must agree with the exact path there. */
TEST_P(ExpLaneForms, ArgumentsNextToMidpointsAndPowersOfTwo)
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
    const LaneCount mid = runLanes(nearMid, GetParam(), true);
    EXPECT_EQ(mid.wrong, 0);
    EXPECT_GT(mid.decided, 0) << "the band should not cover 8 units";
    EXPECT_GT(mid.declined, 0);
    EXPECT_EQ(runLanes(nearPow, GetParam(), true).wrong, 0);
}

TEST_P(ExpLaneForms, SpecialValues)
{
    const double inf = HUGE_VAL;
    std::vector<double> xs = {
        0.0, -0.0, inf, -inf, nan(""), -nan(""), fromBits(0x7FF0000000000001ull), fromBits(0xFFF4000000000123ull),
        0x1p-1074, -0x1p-1074, 0x1p-1022, -0x1p-1022, 0x1p-60, -0x1p-60, 0x1p-30, -0x1p-30, 0x1p-10, -0x1p-10,
        1.0, -1.0, 700.0, -700.0, 710.0, -710.0, 709.78, -708.4, -708.39, -745.13, -745.14, -746.0, 1e300, -1e300,
        0x1.62e42fefa39efp-1, -0x1.62e42fefa39efp-1, 0x1.62e42fefa39efp+9, -0x1.62e42fefa39efp+9, 0x1p-40, -0x1p-40,
    };
    for (double v : { 700.0, -700.0, 710.0, -710.0, 0x1p-40, -0x1p-40 }) {
        xs.push_back(nextafter(v, inf));
        xs.push_back(nextafter(v, -inf));
    }
    EXPECT_EQ(runLanes(xs, GetParam()).wrong, 0);
    double in[8] = { -710.0, -1e300, -inf, -700.5, 700.5, inf, nan(""), -0.0 }, out[8];
    const unsigned declined = declinedOf(GetParam(), in, out);
    if (GetParam() == Form::eight) {
        /* the lanes' own answers: zero at and below -710, and no guess outside [-700, 700] */
        EXPECT_EQ(declined, 0xF8u);
        EXPECT_EQ(bitsOf(out[0]), 0u);
        EXPECT_EQ(bitsOf(out[2]), 0u);
    } else {
        /* the scalar form decides only 2^-40 <= |x| <= 700 */
        EXPECT_EQ(declined, 0xFFu);
        double tiny[4] = { nextafter(0x1p-40, 0.0), -nextafter(0x1p-40, 0.0), 0x1p-1074, 0.0 }, r;
        for (double x : tiny)
            EXPECT_FALSE(intFpExpLane1(x, &r)) << x;
    }
}

/* The scalar form under every rounding mode and with subnormals flushed
 * (MXCSR's FTZ and DAZ): each of its operations carries its own rounding,
 * the rest are exact, and it declines the arguments whose intermediates
 * could be subnormal; it must give the bits it gives under the default
 * environment, and raise no exception flag. */
TEST_F(ExpLanes, ScalarFormIgnoresTheFloatingPointEnvironment)
{
    Rng rng{ 91 };
    std::vector<double> xs;
    for (int i = 0; i < 20000; ++i)
        xs.push_back(rng.uniform(-20.0, 0.0));
    for (int i = 0; i < 20000; ++i)
        xs.push_back(rng.uniform(-700.5, 700.5));
    for (int e = -60; e <= 9; ++e)
        for (double s : { 1.0, -1.0, 1.5, -1.5 })
            xs.push_back(ldexp(s, e));
    std::vector<double> want(xs.size());
    std::vector<char> decided(xs.size());
    for (size_t i = 0; i < xs.size(); ++i)
        decided[i] = intFpExpLane1(xs[i], &want[i]);
    const unsigned csr = _mm_getcsr();
    const struct {
        unsigned bits;
        const char* name;
    } modes[] = {
        { 0x0000, "nearest" }, { 0x2000, "down" }, { 0x4000, "up" }, { 0x6000, "toward zero" },
        { 0x8040, "nearest, FTZ and DAZ" }, { 0xE040, "toward zero, FTZ and DAZ" },
    };
    for (const auto& m : modes) {
        _mm_setcsr((csr & ~0xE07Fu) | m.bits); /* exceptions masked as before, flags cleared */
        long wrong = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            double r = 0.0;
            const bool d = intFpExpLane1(xs[i], &r);
            if (d != (bool)decided[i] || (d && bitsOf(r) != bitsOf(want[i])))
                wrong++;
        }
        const unsigned flags = _mm_getcsr() & 0x3Fu;
        _mm_setcsr(csr);
        EXPECT_EQ(wrong, 0) << m.name;
        EXPECT_EQ(flags, 0u) << m.name;
    }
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
                ASSERT_EQ(bitsOf(out[k]), bitsOf(integerPath(xs[k]))) << "n " << n << ", k " << k << ", lanes " << on;
        }
    }
    EXPECT_EQ(fpExpLanesActive(), 1);
}

/* fpExp with the lanes on (the scalar form, and the integer path where it
 * declines) against the integer path, on arguments it decides and on
 * arguments it declines. */
TEST_F(ExpLanes, FpExpWithTheScalarFormMatchesTheIntegerPath)
{
    Rng rng{ 13 };
    std::vector<double> xs = { 0.0, -0.0, HUGE_VAL, -HUGE_VAL, nan(""), -800.0, -710.0, -700.5, 700.5, 1e-300, 0x1p-41 };
    for (int i = 0; i < 100000; ++i)
        xs.push_back(rng.uniform(-745.0, 710.0));
    for (int i = 0; i < 100000; ++i)
        xs.push_back(fromBits(rng.next()));
    ASSERT_EQ(fpExpUseLanes(1), 0);
    long wrong = 0;
    for (double x : xs)
        if (bitsOf(fpExp(x)) != bitsOf(integerPath(x)) && wrong++ < 5)
            ADD_FAILURE() << "x = " << std::hexfloat << x << std::defaultfloat;
    EXPECT_EQ(wrong, 0);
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
