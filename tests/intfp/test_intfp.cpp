/* The IntFp engine: conversions, special encodings and the double wrappers
 * at their edge values. The expected doubles are the correctly rounded
 * values (computed with 300-bit arithmetic), put through the engine's range
 * rules: no subnormal results, 2^1023 and above infinite. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>

#include <gtest/gtest.h>

#include "intfp.h"
#include "intfp_test_support.h"

namespace {

using intfptest::bitsOf;
using intfptest::fromBits;


// Numeric and bit-exact checks of IntFp values, whose mantissa has its leading one at bit 63 and
// stands for mantissa / 2^63 * 2^exponent. A double enters through intFpFromDouble, is changed in
// place by the intFp functions, and leaves through intFpToDouble. The helpers that follow join the
// two mantissa words, build values by hand, and wrap the way back. The wrapper tests see only
// doubles, while the later ones look at the fields themselves, so a failure can be placed in a
// conversion, an evaluation or a wrapper.
uint64_t mantissaOf(const IntFp& v)
{
    return ((uint64_t)v.mantissa[1] << 32) | v.mantissa[0];
}

// Fills the fields as given, without normalizing, so a test can set low mantissa bits that no
// double would produce. The casts keep the low 32 bits in word 0 and the high 32 in word 1. The
// exponent must fit int16_t, which the extremes -32768 (zero) and 32767 (saturation) just do.
// Negative values carry the sign 0xFFFF, not 1.
IntFp makeIntFp(uint64_t mantissa, int exponent, uint16_t sign)
{
    IntFp v;
    v.mantissa[0] = (uint32_t)mantissa;
    v.mantissa[1] = (uint32_t)(mantissa >> 32);
    v.exponent = (int16_t)exponent;
    v.sign = sign;
    return v;
}

// Returns the double by value so that the conversion can stand inside an expectation; v is passed
// by const pointer.
double toDouble(const IntFp& v)
{
    double r;
    intFpToDouble(&v, &r);
    return r;
}

// Expected wherever a result reaches 2^1023, about 8.99e307, although an ordinary double would
// still be finite up to about 1.8e308.
const double kInf = std::numeric_limits<double>::infinity();

// One row per call. The function pointer lets all four wrappers share a table and a loop, and name
// is there only to label a failure.
struct WrapperCase {
    const char* name;
    double (*fn)(double);
    double x;
    double expected;
};

TEST(IntFpWrappers, EdgeValues)
{
    // Several rows stand in pairs around a limit. e^709.0 is 8.22e307, below 2^1023, while e^709.1
    // is about 9.08e307 and so becomes infinite. e^-708.3 is 2.45e-308, above 2^-1022
    // (2.225e-308), while e^-708.4 is about 2.217e-308 and becomes zero. The logarithms at zero
    // follow from its exponent -32768: -32768 * log10(2) = -9864.15.
    const WrapperCase cases[] = {
        { "exp", fpExp, 1.0, 2.718281828459045 },
        { "exp", fpExp, -1.0, 0.36787944117144233 },
        { "exp", fpExp, 0.5, 1.6487212707001282 },
        { "exp", fpExp, -0.5, 0.6065306597126334 },
        { "exp", fpExp, 1e-10, 1.0000000001 },
        { "exp", fpExp, -1e-10, 0.9999999999 },
        { "exp", fpExp, 5e-20, 1.0 },
        { "exp", fpExp, 0.0, 1.0 },
        { "exp", fpExp, -0.0, 1.0 },
        { "exp", fpExp, 709.0, 8.218407461554972e+307 },
        { "exp", fpExp, 709.1, kInf },     /* above 2^1023 */
        { "exp", fpExp, 709.7, kInf },
        { "exp", fpExp, 710.0, kInf },     /* saturation value */
        { "exp", fpExp, 1e300, kInf },
        { "exp", fpExp, -708.3, 2.450295530965988e-308 },
        { "exp", fpExp, -708.4, 0.0 },     /* below 2^-1022 */
        { "exp", fpExp, -708.5, 0.0 },
        { "exp", fpExp, -745.2, 0.0 },
        { "exp", fpExp, -1e300, 0.0 },
        { "exp10", fpExp10, -20.5, 3.1622776601683792e-21 },
        { "exp10", fpExp10, -1.0, 0.1 },
        { "exp10", fpExp10, 0.0, 1.0 },
        { "exp10", fpExp10, 2.0, 100.0 },
        { "exp10", fpExp10, 22.0, 1e22 },
        { "exp10", fpExp10, -307.5, 3.162277660168379e-308 },
        { "exp10", fpExp10, -307.7, 0.0 },
        { "exp10", fpExp10, 307.9, 7.943282347242399e+307 },
        { "exp10", fpExp10, 307.96, kInf },
        { "exp10", fpExp10, 308.0, kInf },
        { "log", fpLog, 0.5, -0.6931471805599453 },
        { "log", fpLog, 2.0, 0.6931471805599453 },
        { "log", fpLog, 1.0, 0.0 },
        { "log", fpLog, 1.0001, 9.999500033329732e-05 },
        { "log", fpLog, 0.9999, -0.00010000500033334732 },
        { "log", fpLog, 0x1.0000000000001p+0, 2.2204460492503128e-16 },
        { "log", fpLog, 0x1.fffffffffffffp-1, -1.1102230246251565e-16 },
        { "log", fpLog, 0x1p-1022, -708.3964185322641 },
        { "log", fpLog, 0x1.fffffffffffffp+1023, 709.782712893384 },
        { "log", fpLog, 0.0, -22713.046812588287 },  /* the encoding of zero: -32768 ln 2 */
        { "log", fpLog, -0.0, -22713.046812588287 },
        { "log", fpLog, -0.5, -0.6931471805599453 }, /* the sign is ignored */
        { "log", fpLog, -0x1p-1022, -708.3964185322641 },
        { "log10", fpLog10, 1e-300, -300.0 },
        { "log10", fpLog10, 100.0, 2.0 },
        { "log10", fpLog10, 1e22, 22.0 },
        { "log10", fpLog10, 0.6, -0.2218487496163564 },
        { "log10", fpLog10, 2.0, 0.3010299956639812 },
        { "log10", fpLog10, 1.0, 0.0 },
        { "log10", fpLog10, 0x1.0000000000001p+0, 9.64327466553287e-17 },
        { "log10", fpLog10, 0x1p-1022, -307.6526555685888 },
        { "log10", fpLog10, 0.0, -9864.150897917336 },
        { "log10", fpLog10, -0.0, -9864.150897917336 },
        { "log10", fpLog10, -1e-300, -300.0 },
        { "log10", fpLog10, -0.6, -0.2218487496163564 },
    };
    for (const WrapperCase& c : cases) {
        double r = c.fn(c.x);
        // Bits are compared because == takes +0 and -0 as equal and would accept a neighbouring
        // sign of zero. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(bitsOf(r), bitsOf(c.expected))
            << c.name << "(" << c.x << ") = " << r << ", expected " << c.expected;
    }
}

// A negative zero would have bit 63 set, so comparing with 0u fixes the sign too. Two routes to
// zero are covered: a logarithm that is exactly zero, and an exponential far below the smallest
// normal double.
TEST(IntFpWrappers, ExactZeroResultsArePositive)
{
    EXPECT_EQ(bitsOf(fpLog(1.0)), 0u);
    EXPECT_EQ(bitsOf(fpLog10(1.0)), 0u);
    EXPECT_EQ(bitsOf(fpExp(-800.0)), 0u);
    EXPECT_EQ(bitsOf(fpExp10(-400.0)), 0u);
}

/* The double functions at the arguments that are not finite: a NaN stays a
 * NaN (quiet, its payload kept); the logarithms are +infinity at +infinity
 * and NaN at -infinity. The finite arguments the model never passes (zero,
 * negative numbers) keep the engine's values: ln |x|, -32768 ln 2 at zero. */
TEST(IntFpWrappers, SpecialArguments)
{
    const uint64_t qNaN = 0x7FF8000000000000ull, inf = 0x7FF0000000000000ull, negInf = 0xFFF0000000000000ull;
    // Arguments and results are held as bits because a NaN's payload and its quiet bit cannot be
    // given as an ordinary decimal literal, and NaN compares unequal to itself.
    struct Case {
        const char* name;
        double (*fn)(double);
        uint64_t x, expected;
    };
    // Quieting sets bit 51 and leaves the rest: 0xFFF4000000000000 becomes 0xFFFC000000000000,
    // sign included. The subnormal rows show that the logarithm works on the engine's encoding,
    // not on the true value: the smallest subnormal is read as (1 + 2^-52) 2^-1023, giving about
    // -709.09 where the true logarithm is about -744.44.
    const Case cases[] = {
        { "log", fpLog, qNaN, qNaN },
        { "log", fpLog, 0xFFF8000000000123ull, 0xFFF8000000000123ull },
        { "log", fpLog, 0x7FF0000000000001ull, 0x7FF8000000000001ull }, /* signalling: quieted */
        { "log", fpLog, inf, inf },
        { "log", fpLog, negInf, qNaN },
        { "log", fpLog, 0xBFF0000000000000ull, 0 },                     /* -1 */
        { "log", fpLog, 0x8000000000000001ull, 0xC08628B76E3A7B61ull }, /* -smallest subnormal: (1 + 2^-52) 2^-1023 */
        { "log", fpLog, 0x0000000000000001ull, 0xC08628B76E3A7B61ull },
        { "log", fpLog, 0x0000000000000000ull, 0xC0D62E42FEFA39EFull },
        { "log", fpLog, 0x8000000000000000ull, 0xC0D62E42FEFA39EFull },
        { "log", fpLog, 0xFFEFFFFFFFFFFFFFull, 0x40862E42FEFA39EFull }, /* -DBL_MAX */
        { "log10", fpLog10, qNaN, qNaN },
        { "log10", fpLog10, inf, inf },
        { "log10", fpLog10, negInf, qNaN },
        { "log10", fpLog10, 0xC059000000000000ull, 0x4000000000000000ull }, /* -100 */
        { "log10", fpLog10, 0x0000000000000000ull, 0xC0C34413509F79FFull },
        { "log10", fpLog10, 0x8000000000000000ull, 0xC0C34413509F79FFull },
        { "exp", fpExp, qNaN, qNaN },
        { "exp", fpExp, 0xFFF4000000000000ull, 0xFFFC000000000000ull },
        { "exp", fpExp, inf, inf },
        { "exp", fpExp, negInf, 0 },
        { "exp10", fpExp10, qNaN, qNaN },
        { "exp10", fpExp10, 0x7FF0000000000001ull, 0x7FF8000000000001ull },
        { "exp10", fpExp10, inf, inf },
        { "exp10", fpExp10, negInf, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(bitsOf(c.fn(fromBits(c.x))), c.expected) << c.name << "(" << std::hex << c.x << ")";
}

// Holds both directions of a conversion. backBits is kept apart from bits because the range rules
// make some inputs come back as zero or infinity.
struct FromDoubleCase {
    const char* name;
    uint64_t bits;
    uint64_t mantissa;
    int exponent;
    uint16_t sign;
    uint64_t backBits;
};

TEST(IntFpConversion, SpecialEncodings)
{
    // The fraction with its leading one moves up 11 bits. For 0.1, 0x1999999999999A << 11 is
    // 0xCCCCCCCCCCCCD000, and the exponent field 0x3FB gives 1019 - 1023 = -4. Subnormals get a
    // leading one as well and exponent -1023, so they return as zero with their sign. Infinities
    // and NaNs share exponent 1024 and differ only in the mantissa, which is how both survive the
    // way back.
    const FromDoubleCase cases[] = {
        { "1.0", 0x3FF0000000000000ull, 0x8000000000000000ull, 0, 0, 0x3FF0000000000000ull },
        { "-1.5", 0xBFF8000000000000ull, 0xC000000000000000ull, 0, 0xFFFF, 0xBFF8000000000000ull },
        { "0.1", 0x3FB999999999999Aull, 0xCCCCCCCCCCCCD000ull, -4, 0, 0x3FB999999999999Aull },
        { "+0", 0x0000000000000000ull, 0, -32768, 0, 0x0000000000000000ull },
        { "-0", 0x8000000000000000ull, 0, -32768, 0xFFFF, 0x8000000000000000ull },
        { "min subnormal", 0x0000000000000001ull, 0x8000000000000800ull, -1023, 0, 0 },
        { "-max subnormal", 0x800FFFFFFFFFFFFFull, 0xFFFFFFFFFFFFF800ull, -1023, 0xFFFF,
          0x8000000000000000ull },
        { "DBL_MIN", 0x0010000000000000ull, 0x8000000000000000ull, -1022, 0, 0x0010000000000000ull },
        { "below 2^1023", 0x7FDFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFF800ull, 1022, 0, 0x7FDFFFFFFFFFFFFFull },
        { "2^1023", 0x7FE0000000000000ull, 0x8000000000000000ull, 1023, 0, 0x7FF0000000000000ull },
        { "-DBL_MAX", 0xFFEFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFF800ull, 1023, 0xFFFF, 0xFFF0000000000000ull },
        { "+inf", 0x7FF0000000000000ull, 0x8000000000000000ull, 1024, 0, 0x7FF0000000000000ull },
        { "-inf", 0xFFF0000000000000ull, 0x8000000000000000ull, 1024, 0xFFFF, 0xFFF0000000000000ull },
        { "qNaN", 0x7FF8000000000000ull, 0xC000000000000000ull, 1024, 0, 0x7FF8000000000000ull },
        { "-NaN payload", 0xFFF0000000000001ull, 0x8000000000000800ull, 1024, 0xFFFF,
          0xFFF0000000000001ull },
    };
    for (const FromDoubleCase& c : cases) {
        IntFp v;
        // The fields are checked before the way back, so an encoding error is not hidden by a
        // matching error in intFpToDouble.
        intFpFromDouble(fromBits(c.bits), &v);
        EXPECT_EQ(mantissaOf(v), c.mantissa) << c.name;
        EXPECT_EQ(v.exponent, c.exponent) << c.name;
        EXPECT_EQ(v.sign, c.sign) << c.name;
        EXPECT_EQ(bitsOf(toDouble(v)), c.backBits) << c.name;
    }
}

// Only the way out is tested here, so the input is given as raw fields rather than as a double.
struct ToDoubleCase {
    const char* name;
    uint64_t mantissa;
    int exponent;
    uint16_t sign;
    uint64_t bits;
};

TEST(IntFpConversion, RoundingAndRange)
{
    // A double keeps the top 53 bits, so the low 11 are rounded off and 0x400 is exactly half.
    // Half goes up in magnitude: 0x8000000000000400 gives the odd last bit 1, where ties-to-even
    // would give 0. A carry can raise the exponent: all ones at exponent 5 becomes 2^6 = 64. The
    // range is judged after rounding, so all ones at 1022 becomes infinite, and 0xFFFFFFFFFFFFFC00
    // at -1023 carries up to 2^-1022 instead of becoming zero.
    const ToDoubleCase cases[] = {
        { "below half", 0x80000000000003FFull, 0, 0, 0x3FF0000000000000ull },
        { "half rounds up", 0x8000000000000400ull, 0, 0, 0x3FF0000000000001ull },
        { "odd half rounds up", 0x8000000000000C00ull, 0, 0, 0x3FF0000000000002ull },
        { "negative half away from zero", 0x8000000000000400ull, 0, 0xFFFF, 0xBFF0000000000001ull },
        { "all ones carries", 0xFFFFFFFFFFFFFFFFull, 5, 0, 0x4050000000000000ull },
        { "all ones into 2^1023", 0xFFFFFFFFFFFFFFFFull, 1022, 0, 0x7FF0000000000000ull },
        { "largest finite", 0xFFFFFFFFFFFFFBFFull, 1022, 0, 0x7FDFFFFFFFFFFFFFull },
        { "exponent 1023", 0x8000000000000000ull, 1023, 0xFFFF, 0xFFF0000000000000ull },
        { "saturation", 0x8000000000000000ull, 32767, 0, 0x7FF0000000000000ull },
        { "smallest normal", 0x8000000000000000ull, -1022, 0, 0x0010000000000000ull },
        { "exponent -1023", 0xFFFFFFFFFFFFF000ull, -1023, 0xFFFF, 0x8000000000000000ull },
        { "carry out of -1023", 0xFFFFFFFFFFFFFC00ull, -1023, 0, 0x0010000000000000ull },
        { "zero", 0, -32768, 0, 0 },
        { "negative zero", 0, -32768, 0xFFFF, 0x8000000000000000ull },
    };
    for (const ToDoubleCase& c : cases) {
        EXPECT_EQ(bitsOf(toDouble(makeIntFp(c.mantissa, c.exponent, c.sign))), c.bits) << c.name;
    }
}

// A normal double has 53 significant bits and the mantissa holds 64, so nothing may be lost either
// way and the bits must match exactly.
TEST(IntFpConversion, NormalDoublesRoundTrip)
{
    /* every exponent field from 1 to 0x7FD (below 2^1023), varied fractions */
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t biased = 1; biased <= 0x7FD; biased++) {
        for (int k = 0; k < 8; k++) {
            // A linear congruential step that wraps modulo 2^64, so each run sees the same values.
            // The shift by 12 leaves 52 bits, just the fraction field, without touching the
            // exponent; k's low bit alternates the sign.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            uint64_t bits = (biased << 52) | (state >> 12) | ((uint64_t)(k & 1) << 63);
            IntFp v;
            intFpFromDouble(fromBits(bits), &v);
            ASSERT_EQ(bitsOf(toDouble(v)), bits) << std::hex << bits;
        }
    }
}

// The mantissa gets an interval while the exponent must match exactly.
struct ExpCase {
    const char* name;
    uint64_t xBits;
    uint64_t mantissaLow;  /* the result mantissa lies in [low, high] */
    uint64_t mantissaHigh;
    int exponent;
};

/* Results of intFpExp derived by hand: e^(2^-60) = 1 + 2^-60 + ..., and so
 * on; the engine keeps the 64-bit truncation of a value within 2^-84 of the
 * exact one, so the mantissa may lie one unit below. */
TEST(IntFpExp, SmallArgumentsAndSaturation)
{
    // Below 1 the exponent is -1 and a mantissa unit is 2^-64, so e^(-2^-60) is 2^64 - 16, or
    // 0x...F0; above 1 a unit is 2^-63, so 2^-60 adds 8. For -2^-70, plain truncation would give
    // all ones at exponent -1, so that row requires the engine to return 1 itself. NaN saturates
    // at this level, although fpExp returns a NaN for it.
    const ExpCase cases[] = {
        { "zero encoding", 0x0000000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 0 },
        { "-0", 0x8000000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 0 },
        { "2^-70 is exactly 1", 0x3B90000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 0 },
        { "-2^-70 is exactly 1", 0xBB90000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 0 },
        { "2^-65", 0x3BE0000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 0 },
        { "-2^-65", 0xBBE0000000000000ull, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull, -1 },
        { "2^-60", 0x3C30000000000000ull, 0x8000000000000007ull, 0x8000000000000008ull, 0 },
        { "-2^-60", 0xBC30000000000000ull, 0xFFFFFFFFFFFFFFEFull, 0xFFFFFFFFFFFFFFF0ull, -1 },
        { "2^-40", 0x3D70000000000000ull, 0x8000000000800000ull - 1, 0x8000000000800000ull, 0 },
        { "710 saturates", 0x4086300000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 32767 },
        { "+inf saturates", 0x7FF0000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 32767 },
        { "NaN saturates", 0x7FF8000000000000ull, 0x8000000000000000ull, 0x8000000000000000ull, 32767 },
        { "-710 is zero", 0xC086300000000000ull, 0, 0, -32768 },
        { "-inf is zero", 0xFFF0000000000000ull, 0, 0, -32768 },
    };
    for (const ExpCase& c : cases) {
        IntFp v;
        intFpFromDouble(fromBits(c.xBits), &v);
        intFpExp(&v);
        EXPECT_GE(mantissaOf(v), c.mantissaLow) << c.name;
        EXPECT_LE(mantissaOf(v), c.mantissaHigh) << c.name;
        // Needed beside the mantissa bounds: just below and just above 1 the mantissas lie at
        // opposite ends of their range, and only the exponent tells the size.
        EXPECT_EQ(v.exponent, c.exponent) << c.name;
        EXPECT_EQ(v.sign, 0) << c.name;
    }
}

/* 2^(x*K) with K = 1: integer x give 2^x exactly (f = 0 leaves only the
 * constant term of T0, 1 + 2^-92, truncated to 1), x = +-0.5 the constant
 * term of T1, sqrt(2) as 96 bits, rounded to double. */
TEST(IntFpExp, PowersOfTwoThroughGeneralConstant)
{
    // The constant has three mantissa words, least significant first, so the top word 0x80000000
    // with exponent 0 is 1.
    const IntFpConstant one = { { 0, 0, 0x80000000u }, 0 };
    // These are the exponents that intFpToDouble can return as finite non-zero values; one step
    // further either way it would give zero or infinity and no longer equal ldexp.
    for (int n = -1022; n <= 1022; n++) {
        IntFp v;
        intFpFromDouble((double)n, &v);
        intFpExp2Scaled(&v, &one);
        ASSERT_EQ(mantissaOf(v), 0x8000000000000000ull) << n;
        ASSERT_EQ(v.exponent, n);
        ASSERT_EQ(toDouble(v), ldexp(1.0, n)) << n;
    }
    // The integer part goes into the exponent and the fraction stays in [0, 1): -0.5 is -1 + 0.5,
    // giving sqrt(2) / 2, and 10.5 gives 1024 * sqrt(2). All three therefore share one mantissa,
    // and the double comparison checks their exponents.
    const double halves[][2] = { { 0.5, 1.4142135623730951 }, { -0.5, 0.7071067811865476 },
                                 { 10.5, 1448.1546878700494 } };
    for (const auto& h : halves) {
        IntFp v;
        intFpFromDouble(h[0], &v);
        intFpExp2Scaled(&v, &one);
        EXPECT_EQ(mantissaOf(v), 0xB504F333F9DE6484ull) << h[0];
        EXPECT_EQ(toDouble(v), h[1]) << h[0];
    }
}

TEST(IntFpLog, ExactOneAndZeroEncoding)
{
    IntFp v;
    intFpFromDouble(1.0, &v);
    intFpLn(&v);
    EXPECT_EQ(mantissaOf(v), 0u);
    EXPECT_EQ(v.exponent, -32768);
    EXPECT_EQ(v.sign, 0);

    // intFpLn overwrote v with its result, so 1.0 has to be loaded again.
    intFpFromDouble(1.0, &v);
    intFpLog10(&v);
    EXPECT_EQ(mantissaOf(v), 0u);
    EXPECT_EQ(v.exponent, -32768);

    /* ln of the zero encoding: -32768 ln 2 = -22713.0468125882862...,
     * whose 64-bit mantissa at exponent 14 is floor(22713.04.../2^14 * 2^63) */
    intFpFromDouble(0.0, &v);
    intFpLn(&v);
    // 22713 lies between 2^14 and 2^15. Multiplying ln 2 (exponent -1) by 2^15 changes only the
    // exponent, -1 + 15 = 14, so the expected mantissa is that of ln 2 itself, truncated to 64
    // bits.
    EXPECT_EQ(v.exponent, 14);
    EXPECT_EQ(v.sign, 0xFFFF);
    EXPECT_EQ(mantissaOf(v), 0xB17217F7D1CF79ABull);
}

} // namespace
