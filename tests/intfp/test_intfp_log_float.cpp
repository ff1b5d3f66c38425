/* The logarithms' floating-point path (intfp_log_float.h) gives the exact
 * path's bits wherever it decides, and fpLog and fpLog10 the exact path's
 * bits with either path forced: on random arguments over the whole range and near 1, on
 * random bit patterns, at the table's steps and the powers of two, on
 * arguments whose logarithm lies next to a rounding midpoint (found by a
 * long-double search, classified by the exact path), on subnormals and
 * special values, and in every rounding mode, with and without DAZ and
 * FTZ. */
#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include <gtest/gtest.h>

#include "intfp.h"
#include "intfp_internal.h"
#include "intfp_log_float.h"
#include "intfp_test_support.h"

#if defined(__x86_64__)
#include <pmmintrin.h>
#endif

namespace {

using intfptest::bitsOf;
using intfptest::fromBits;
using intfptest::kScale;
using intfptest::logArgument;
using intfptest::Rng;

struct LogCount {
    long decided = 0, declined = 0, wrong = 0;
};

bool floatPathHere()
{
#if defined(INTFP_LOG_FLOAT)
    return intFpLogFloatSupported() != 0;
#else
    return false;
#endif
}

/* Where there is no floating-point path (the ARM builds run under
 * emulation) the random sets shrink tenfold: they then hold only the
 * integer path, which test_intfp_paths covers. */
long scaled(long n)
{
    return n / kScale / (floatPathHere() ? 1 : 10);
}

/* fpLog or fpLog10 with the path given forced (1: floating point, 0:
 * integer). */
uint64_t fpLogBits(double x, bool base10, int floatPath)
{
    EXPECT_EQ(fpLogUseFloat(floatPath), 0);
    return bitsOf(base10 ? fpLog10(x) : fpLog(x));
}

/* The bits they must give: the exact path's for every finite x, and for
 * the rest the integer path's (the floating-point path declines them). */
uint64_t wantedBits(double x, bool base10)
{
    return isfinite(x) ? bitsOf(fpLogPortable(x, base10)) : fpLogBits(x, base10, 0);
}

void report(LogCount& c, double x, bool base10, const char* what, uint64_t got, uint64_t want)
{
    if (got != want && c.wrong++ < 5)
        ADD_FAILURE() << std::hexfloat << x << " (" << std::hex << bitsOf(x) << "): " << (base10 ? "log10 " : "log ")
                      << what << " " << got << ", the exact path " << want;
}

/* Holds fpLog and fpLog10 with each path forced, and the floating-point
 * path itself where it decides, to the exact path on every x. */
LogCount checkArguments(const std::vector<double>& xs)
{
    LogCount c;
    const bool here = floatPathHere();
    for (double x : xs) {
        for (bool base10 : { false, true }) {
            const uint64_t want = wantedBits(x, base10);
            report(c, x, base10, "integer path", fpLogBits(x, base10, 0), want);
            if (!here)
                continue;
            report(c, x, base10, "floating-point path", fpLogBits(x, base10, 1), want);
#if defined(INTFP_LOG_FLOAT)
            double out;
            if (intFpLogFloat(x, base10, &out)) {
                c.decided++;
                report(c, x, base10, "floating-point path alone", bitsOf(out), want);
            } else {
                c.declined++;
            }
#endif
        }
    }
    return c;
}

class LogFloat : public ::testing::Test {
protected:
    void SetUp() override { active = fpLogFloatActive(); }
    void TearDown() override { EXPECT_EQ(fpLogUseFloat(active), 0); }
    int active = 0;
};

TEST_F(LogFloat, OnFromTheStartWhereTheProcessorHasIt)
{
    EXPECT_EQ(active, floatPathHere() ? 1 : 0);
    EXPECT_EQ(fpLogUseFloat(1), floatPathHere() ? 0 : 1);
    EXPECT_EQ(fpLogFloatActive(), floatPathHere() ? 1 : 0);
    EXPECT_EQ(fpLogUseFloat(0), 0);
    EXPECT_EQ(fpLogFloatActive(), 0);
}

/* Log-uniform over the positive normal doubles (every binade alike),
 * near 1 on both sides (1 + d, |d| log-uniform from 2^-53 to 2^-4), and
 * the engine's other argument classes. */
TEST_F(LogFloat, RandomArgumentsOverTheWholeRangeAndNearOne)
{
    Rng rng{ 2701 };
    std::vector<double> whole((size_t)scaled(2000000)), nearOne((size_t)scaled(600000)),
        classes((size_t)scaled(300000));
    for (double& x : whole)
        x = fromBits(0x0010000000000000ull + rng.next() % (0x7FF0000000000000ull - 0x0010000000000000ull));
    for (double& x : nearOne) {
        const double d = exp2(rng.uniform(-53.0, -4.0));
        x = (rng.next() & 1) ? 1.0 + d : 1.0 - d;
    }
    for (size_t i = 0; i < classes.size(); ++i)
        classes[i] = logArgument(rng, (int)(i % 6));
    /* the band declines about 2 in 1000 of the whole range; next to 1 the
     * few bits of x - 1 put more logarithms near a midpoint, and the
     * classes hold a sixth of subnormals */
    const struct {
        const std::vector<double>* xs;
        double maxDeclined;
    } sets[] = { { &whole, 0.004 }, { &nearOne, 0.03 }, { &classes, 0.2 } };
    for (const auto& set : sets) {
        const LogCount c = checkArguments(*set.xs);
        EXPECT_EQ(c.wrong, 0);
        if (floatPathHere()) {
            EXPECT_LT((double)c.declined, set.maxDeclined * 2.0 * (double)set.xs->size()); /* two logarithms each */
        }
    }
}

/* Random bit patterns: negative, subnormal, infinite and NaN among them. */
TEST_F(LogFloat, RandomBitPatterns)
{
    Rng rng{ 2702 };
    std::vector<double> xs((size_t)scaled(600000));
    for (double& x : xs)
        x = fromBits(rng.next());
    EXPECT_EQ(checkArguments(xs).wrong, 0);
}

/* Every double within 24 units of each of the table's 256 steps (bits
 * OFF + i 2^44, shifted to several binades), of every power of two and of
 * the ends of the normal range. */
TEST_F(LogFloat, TableStepsAndPowersOfTwo)
{
    std::vector<double> xs;
    for (int64_t k : { 0, 1, -1, 2, -2, 40, -300, 1000, -1021 }) {
        for (uint64_t i = 0; i < 256; ++i) {
            const uint64_t step = 0x3FE6A80000000000ull + (i << 44) + ((uint64_t)k << 52); /* OFF + i 2^44 */
            for (int64_t d = -24; d <= 24; ++d)
                xs.push_back(fromBits(step + (uint64_t)d));
        }
    }
    for (uint64_t e = 1; e < 2047; ++e) {
        for (int64_t d = -8; d <= 8; ++d)
            xs.push_back(fromBits((e << 52) + (uint64_t)d));
    }
    for (uint64_t b : { 0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull }) {
        for (int64_t d = -2000; d <= 2000; ++d)
            xs.push_back(fromBits(b + (uint64_t)d));
    }
    EXPECT_EQ(checkArguments(xs).wrong, 0);
}

/* Arguments whose logarithm's (natural or base-10) 64-bit mantissa on the
 * exact path lies within 12 units of 2^-63 of a midpoint between doubles,
 * found by a long-double search and classified by the exact path. The
 * floating-point path must decline every one at the midpoint or one unit
 * below it (its value lies within 1.14 units of the exact one there),
 * must decide some farther off, and must agree with the exact path
 * wherever it decides. */
TEST_F(LogFloat, ArgumentsNextToMidpoints)
{
    if (LDBL_MANT_DIG < 64)
        GTEST_SKIP() << "the search needs a long double of 64 bits or more";
    for (bool base10 : { false, true }) {
        Rng rng{ base10 ? 2713u : 2703u };
        std::vector<double> near;
        std::vector<int> offsets; /* the exact mantissa's low 11 bits minus 0x400 */
        const long tries = 2000000 / kScale;
        for (long i = 0; i < tries; ++i) {
            double x = logArgument(rng, (int)(i % 6));
            if (x == 1.0 || x < 0x1p-1022)
                continue;
            int e;
            const long double y = base10 ? log10l((long double)x) : logl((long double)x);
            const long double low = fmodl(ldexpl(fabsl(frexpl(y, &e)), 64), 2048.0L);
            if (fabsl(low - 1024.0L) > 16.0L)
                continue;
            const int offset = (int)(intfptest::exactLog(x, base10).mantissa[0] & 0x7FFu) - 0x400;
            if (offset >= -12 && offset <= 12) {
                near.push_back(x);
                offsets.push_back(offset);
            }
        }
        ASSERT_GT(near.size(), (size_t)(5000 / kScale)) << base10;
        EXPECT_EQ(checkArguments(near).wrong, 0);
        if (!floatPathHere())
            continue;
#if defined(INTFP_LOG_FLOAT)
        long decided = 0, mustDecline = 0;
        for (size_t i = 0; i < near.size(); ++i) {
            double out;
            const bool decides = intFpLogFloat(near[i], base10, &out);
            decided += decides ? 1 : 0;
            if (offsets[i] == 0 || offsets[i] == -1) {
                mustDecline++;
                EXPECT_FALSE(decides) << std::hexfloat << near[i] << (base10 ? " log10" : " log")
                                      << ": the exact mantissa " << offsets[i] << " from the midpoint";
            }
        }
        printf("%s next to a midpoint: %zu arguments, %ld decided, %ld at or one unit below it\n",
               base10 ? "log10" : "log", near.size(), decided, mustDecline);
        EXPECT_GT(mustDecline, 0);
        EXPECT_GT(decided, (long)near.size() / 4) << "the band should not cover 12 units";
#endif
    }
}

TEST_F(LogFloat, SubnormalsAndSpecialValues)
{
    Rng rng{ 2704 };
    std::vector<double> xs = { 0.0, -0.0, HUGE_VAL, -HUGE_VAL, nan(""), -nan(""), fromBits(0x7FF0000000000001ull),
                               fromBits(0xFFF4000000000123ull), 1.0, -1.0, 2.0, 0.5, 0x1p-1022, -0x1p-1022,
                               0x1p-1074, -0x1p-1074, 0x0.fffffffffffffp-1022, 0x1.fffffffffffffp+1023,
                               -0x1.fffffffffffffp+1023, M_E, 10.0, 1e-300, 1e300 };
    for (int i = 0; i < 20000 / kScale; ++i)
        xs.push_back(fromBits(1 + rng.next() % 0x000FFFFFFFFFFFFFull) * ((i & 1) ? -1.0 : 1.0));
    EXPECT_EQ(checkArguments(xs).wrong, 0);
#if defined(INTFP_LOG_FLOAT)
    if (floatPathHere()) {
        double out = 0.0;
        for (bool base10 : { false, true }) {
            for (double x : { 0.0, -2.0, 0x1p-1074, 0x0.fffffffffffffp-1022, HUGE_VAL, nan("") })
                EXPECT_FALSE(intFpLogFloat(x, base10, &out)) << x;
            EXPECT_TRUE(intFpLogFloat(1.0, base10, &out));
            EXPECT_EQ(bitsOf(out), 0u); /* +0, the exact path's */
        }
    }
#endif
}

/* The floating-point path's operations carry their own rounding: every
 * rounding mode of the environment, and DAZ and FTZ, give the same bits;
 * neither path raises an exception flag. */
TEST_F(LogFloat, EveryRoundingModeAndFlushToZero)
{
    Rng rng{ 2705 };
    std::vector<double> xs((size_t)scaled(60000));
    for (size_t i = 0; i < xs.size(); ++i)
        xs[i] = logArgument(rng, (int)(i % 6));
    std::vector<uint64_t> want(2 * xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        want[2 * i] = wantedBits(xs[i], false);
        want[2 * i + 1] = wantedBits(xs[i], true);
    }
    /* the modes this target has (an ARM build without a floating-point
     * unit has only the first) */
    std::vector<int> modes = { FE_TONEAREST };
#if defined(FE_UPWARD) && defined(FE_DOWNWARD) && defined(FE_TOWARDZERO)
    for (int mode : { FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO }) {
        if (fesetround(mode) == 0)
            modes.push_back(mode);
        fesetround(FE_TONEAREST);
    }
#endif
#if defined(__x86_64__)
    EXPECT_EQ(modes.size(), 4u);
#endif
    for (int flush = 0; flush <= 1; ++flush) {
        for (int mode : modes) {
            for (int path = 0; path <= (floatPathHere() ? 1 : 0); ++path) {
                ASSERT_EQ(fpLogUseFloat(path), 0);
#if defined(__x86_64__)
                const unsigned csr = _mm_getcsr();
                if (flush)
                    _mm_setcsr(csr | 0x8040u); /* FTZ and DAZ */
#endif
                ASSERT_EQ(fesetround(mode), 0);
                feclearexcept(FE_ALL_EXCEPT);
                std::vector<uint64_t> got(2 * xs.size());
                for (size_t i = 0; i < xs.size(); ++i) {
                    got[2 * i] = bitsOf(fpLog(xs[i]));
                    got[2 * i + 1] = bitsOf(fpLog10(xs[i]));
                }
                const int raised = fetestexcept(FE_ALL_EXCEPT);
                fesetround(FE_TONEAREST);
                EXPECT_EQ(raised, 0) << "exceptions raised, mode " << mode << " path " << path;
#if defined(__x86_64__)
                _mm_setcsr(csr);
#endif
                long wrong = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    if (got[i] != want[i] && wrong++ < 3)
                        ADD_FAILURE() << std::hexfloat << xs[i / 2] << (i % 2 ? " log10" : " log") << " mode "
                                      << mode << " flush " << flush << " path " << path;
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

} // namespace
