/* Correct rounding of fpExp, fpExp10, fpLog and fpLog10 against GCC's
 * quad-precision library (113-bit results), over the argument ranges the
 * program uses. The quad result is rounded to 53 bits and put through the
 * engine's range rules (no subnormal results, 2^1023 and above infinite).
 * An argument is skipped only when its quad result lies within 2^-100
 * relative of a rounding midpoint; the skip count is printed.
 *
 * Needs libquadmath on x86-64; elsewhere the tests report themselves
 * skipped. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "intfp.h"
#include "intfp_exp_lanes.h"
#include "intfp_internal.h"
#include "intfp_log_float.h"
#include "intfp_test_support.h"

#if defined(__x86_64__) && defined(HALCYRA_HAVE_QUADMATH)
#define INTFP_REFERENCE 1
#include <quadmath.h>
#endif

namespace {

#if defined(INTFP_REFERENCE)

using intfptest::bitsOf;
using intfptest::fromBits;
using intfptest::kScale;
using intfptest::Rng;

/* The quad value q rounded to 53 bits with the engine's range rules; near
 * is set when q lies within 2^-100 relative of a midpoint. */
double expectedDouble(__float128 q, bool* near)
{
    *near = false;
    if (q == 0) {
        return 0.0;
    }
    bool negative = q < 0;
    __float128 a = negative ? -q : q;
    int e;
    __float128 m = frexpq(a, &e); /* a = m 2^e, m in [0.5, 1) */
    __float128 t = ldexpq(m, 53); /* [2^52, 2^53) */
    __float128 frac = t - floorq(t);
    __float128 gap = frac - (__float128)0.5;
    if (gap < 0) {
        gap = -gap;
    }
    if (gap < t * (__float128)0x1p-100) {
        *near = true;
    }
    __float128 rounded = floorq(t + (__float128)0.5); /* ties cannot reach here unskipped */
    /* rounded * 2^(e-53); the leading bit of the result */
    __float128 value = ldexpq(rounded, e - 53);
    double r;
    if (value >= (__float128)0x1p1023) {
        r = __builtin_inf();
    } else if (value < (__float128)0x1p-1022) {
        r = 0.0;
    } else {
        r = (double)value; /* exact: 53 bits, normal range */
    }
    return negative ? -r : r;
}

struct Tally {
    long checked = 0;
    long skipped = 0;
    long skippedAgreeing = 0; /* skipped, yet equal to the rounded quad value */
    long failed = 0;
};

void check(const char* name, double x, double got, __float128 q, Tally* tally)
{
    bool near;
    double want = expectedDouble(q, &near);
    if (near) {
        tally->skipped++;
        if (bitsOf(got) == bitsOf(want)) {
            tally->skippedAgreeing++;
        }
        return;
    }
    tally->checked++;
    if (bitsOf(got) != bitsOf(want)) {
        if (tally->failed++ < 10) {
            ADD_FAILURE() << name << "(" << std::hexfloat << x << ") = " << got << ", correctly rounded "
                          << want;
        }
    }
}

void report(const char* name, const Tally& t)
{
    printf("%s: %ld arguments checked, %ld wrong; %ld skipped within 2^-100 of a midpoint (%ld of them rounded"
           " like the quad value)\n",
           name, t.checked, t.failed, t.skipped, t.skippedAgreeing);
    EXPECT_EQ(t.failed, 0);
}

/* Positive normal doubles: every exponent equally likely. */
double randomPositiveNormal(Rng* rng)
{
    uint64_t bits = 0x0010000000000000ull + rng->next() % (0x7FF0000000000000ull - 0x0010000000000000ull);
    return fromBits(bits);
}

/* |x| spread over magnitudes 2^-64 ... 2^0, either sign */
double randomSmall(Rng* rng)
{
    double m = rng->uniform(1.0, 2.0);
    int e = -(int)(rng->next() % 65);
    double x = ldexp(m, e - 1);
    return (rng->next() & 1) ? -x : x;
}

/* 1 + d with |d| spread over 2^-60 ... 2^-1 */
double randomNearOne(Rng* rng)
{
    double m = rng->uniform(1.0, 2.0);
    int e = -1 - (int)(rng->next() % 60);
    double d = ldexp(m, e - 1);
    return (rng->next() & 1) ? 1.0 - d : 1.0 + d;
}

/* The T0/T1 polynomial, as the engine evaluates it (truncated products),
 * lies within 2^-89 of 2^f over the whole fraction range (below 1 - 2^-90):
 * the bound on which the correct rounding of the exponential and the
 * agreement of its fast path rest. */
TEST(IntFpReference, PolynomialWithinItsBound)
{
    Rng rng = { 6 };
    __float128 worst = 0;
    const int n = 400000 / kScale;
    for (int i = 0; i < n; i++) {
        uint32_t f[3] = { (uint32_t)rng.next(), (uint32_t)rng.next(), (uint32_t)rng.next() & 0x7FFFFFFFu };
        if (i % 8 == 1) {
            f[2] &= 0x3FFFFFFFu; /* g = 0.5 - tiny or 0 + tiny, at both tables' ends */
            f[2] |= (i & 16) ? 0x3FFFFFF0u : 0;
            f[1] = (i & 16) ? f[1] | 0xFFFF0000u : f[1] & 0xFFFFu;
            f[2] &= (i & 16) ? 0x7FFFFFFFu : 0x4000000Fu;
        }
        if (f[2] == 0x7FFFFFFFu && f[1] >= 0xFFFFFFF0u) {
            continue; /* within 2^-90 of 1: outside the bound's range */
        }
        uint32_t acc[3];
        intFpExp2Fraction(f, acc);
        __float128 fv = ldexpq((__float128)f[2], 64 - 95) + ldexpq((__float128)f[1], 32 - 95) +
                        ldexpq((__float128)f[0], -95);
        __float128 av = ldexpq((__float128)acc[2], 64 - 95) + ldexpq((__float128)acc[1], 32 - 95) +
                        ldexpq((__float128)acc[0], -95);
        __float128 err = av - exp2q(fv);
        if (err < 0) {
            err = -err;
        }
        if (err > worst) {
            worst = err;
        }
        ASSERT_LT(err, (__float128)0x1p-89) << std::hex << f[2] << " " << f[1] << " " << f[0];
    }
    printf("largest error of the T0/T1 polynomial: 2^%.2f\n", (double)log2q(worst));
}

TEST(IntFpReference, ExpCorrectlyRounded)
{
    Rng rng = { 1 };
    Tally t;
    const int n = 500000 / kScale;
    for (int i = 0; i < n; i++) {
        double x = rng.uniform(-745.0, 710.0);
        check("fpExp", x, fpExp(x), expq(x), &t);
    }
    for (int i = 0; i < n / 5; i++) {
        double x = randomSmall(&rng);
        check("fpExp", x, fpExp(x), expq(x), &t);
    }
    report("fpExp", t);
}

TEST(IntFpReference, Exp10CorrectlyRounded)
{
    Rng rng = { 2 };
    Tally t;
    const int n = 500000 / kScale;
    for (int i = 0; i < n; i++) {
        double x = rng.uniform(-330.0, 310.0);
        check("fpExp10", x, fpExp10(x), powq(10, x), &t);
    }
    for (int i = 0; i < n / 5; i++) {
        double x = randomSmall(&rng);
        check("fpExp10", x, fpExp10(x), powq(10, x), &t);
    }
    report("fpExp10", t);
}

TEST(IntFpReference, LogCorrectlyRounded)
{
    Rng rng = { 3 };
    Tally t;
    const int n = 400000 / kScale;
    for (int i = 0; i < n; i++) {
        double x = randomPositiveNormal(&rng);
        check("fpLog", x, fpLog(x), logq(x), &t);
    }
    for (int i = 0; i < n / 4; i++) {
        double x = randomNearOne(&rng);
        check("fpLog", x, fpLog(x), logq(x), &t);
    }
    report("fpLog", t);
}

#if defined(INTFP_LOG_FLOAT)
/* The floating-point logarithm's table against quad precision: each step's
 * c (1 on the step holding 1 alone, a multiple of 2^-9 or 2^-8, |z c - 1|
 * below 2^-8.4 at both ends of the step), ln(1/c) as Th (a multiple of
 * 2^-42) plus Tl (|Tl| <= 2^-43, together within 2^-97), for k = 0 the
 * conditions of its two Fast2Sums (|Th| >= |t| and |Th + t| > 2^-10.1 on
 * the step), and ln 2 as L1 + L2 (intfp_log_float.h). */
TEST(IntFpReference, LogFloatTable)
{
    const __float128 ln2 = logq((__float128)2);
    EXPECT_EQ(ldexp(kLogFloatLn2Hi, 42), floor(ldexp(kLogFloatLn2Hi, 42)));
    EXPECT_GE(kLogFloatLn2Lo, 0x1p-45);
    EXPECT_LT(kLogFloatLn2Lo, 0x1p-44);
    EXPECT_LE(fabsq((__float128)kLogFloatLn2Hi + kLogFloatLn2Lo - ln2), (__float128)0x1p-98);
    const __float128 tBound = exp2q((__float128)-8.4), sumBound = exp2q((__float128)-10.1);
    int centre = 0;
    for (int i = 0; i < 256; i++) {
        const LogFloatEntry& e = kLogFloatTable[i];
        const uint64_t first = kLogFloatOffset + ((uint64_t)i << 44);
        const double zLo = fromBits(first), zHi = fromBits(first + (1ull << 44) - 1);
        if (zLo <= 1.0 && 1.0 <= zHi) {
            centre++;
            EXPECT_EQ(e.c, 1.0) << i;
            EXPECT_EQ(e.th, 0.0) << i;
            EXPECT_EQ(e.tl, 0.0) << i;
            continue;
        }
        EXPECT_NE(e.c, 1.0) << i;
        const double scaled = ldexp(e.c, zLo >= 1.0 ? 9 : 8);
        EXPECT_EQ(scaled, floor(scaled)) << i;
        const __float128 tLo = (__float128)zLo * e.c - 1, tHi = (__float128)zHi * e.c - 1; /* exact */
        EXPECT_LT(fabsq(tLo), tBound) << i;
        EXPECT_LT(fabsq(tHi), tBound) << i;
        EXPECT_EQ(ldexp(e.th, 42), floor(ldexp(e.th, 42))) << i;
        EXPECT_LE(fabs(e.tl), 0x1p-43) << i;
        EXPECT_TRUE(e.tl == 0.0 || fabs(e.tl) > 0x1p-61) << i;
        EXPECT_LE(fabsq((__float128)e.th + e.tl + logq((__float128)e.c)), (__float128)0x1p-97) << i;
        /* t grows with z, so |t| and Th + t are extreme at the ends */
        EXPECT_GE(fabs(e.th), (double)fmaxq(fabsq(tLo), fabsq(tHi))) << i;
        const __float128 sLo = e.th + tLo, sHi = e.th + tHi;
        EXPECT_TRUE((sLo > 0) == (sHi > 0)) << i;
        EXPECT_GT(fminq(fabsq(sLo), fabsq(sHi)), sumBound) << i;
    }
    EXPECT_EQ(centre, 1);
}
#endif

#if defined(INTFP_EXP_LANES)
/* The exponential lanes' table and the scalar form's constants against
 * quad precision (intfp_exp_lanes.h): 2^(i/256) as RN(2^(i/256)) plus
 * RN(the rest), together within 2^-106; the shifter, RN(256/ln 2), ln2/256
 * as a 35-bit part (a multiple of 2^-43) and minus the rounded rest (the
 * rest of ln2/256 below 2^-97.29), the rounded Taylor coefficients and
 * 2^-64. */
TEST(IntFpReference, ExpLaneTable)
{
    for (int i = 0; i < 256; i++) {
        const __float128 t = exp2q((__float128)i / 256);
        const double hi = kExpLaneTable.hi[i], lo = kExpLaneTable.lo[i];
        EXPECT_EQ(hi, (double)t) << i;
        /* lo is the rest rounded to nearest: within half its unit, up to
         * quad's own rounding of t (2^-113; quad cannot decide the
         * rounding of the rest where it lies that close to a midpoint) */
        const __float128 err = fabsq((__float128)hi + lo - t);
        const double halfUnit = lo == 0.0 ? 0.0 : ldexp(0.5, ilogb(lo) - 52); /* 2^0 has no rest */
        EXPECT_LE(err, (__float128)halfUnit + (__float128)0x1p-112) << i;
        EXPECT_LT(err, (__float128)0x1p-106) << i;
    }
    const double* c = kExpLaneTable.scalar;
    const __float128 step = logq((__float128)2) / 256;
    EXPECT_EQ(c[0], 0x1.8p52);
    EXPECT_EQ(c[1], (double)(1 / step));
    EXPECT_EQ(ldexp(c[2], 43), floor(ldexp(c[2], 43)));
    EXPECT_LT(fabsq(step - c[2]), (__float128)0x1p-43);
    EXPECT_EQ(c[3], -(double)(step - c[2]));
    EXPECT_LT(fabsq(step - c[2] + c[3]), exp2q((__float128)-97.29));
    EXPECT_EQ(c[4], 0.5);
    EXPECT_EQ(c[5], (double)((__float128)1 / 6));
    EXPECT_EQ(c[6], (double)((__float128)1 / 24));
    EXPECT_EQ(c[7], (double)((__float128)1 / 120));
    EXPECT_EQ(c[8], 0x1p-64);
}
#endif

TEST(IntFpReference, Log10CorrectlyRounded)
{
    Rng rng = { 4 };
    Tally t;
    const int n = 400000 / kScale;
    for (int i = 0; i < n; i++) {
        double x = randomPositiveNormal(&rng);
        check("fpLog10", x, fpLog10(x), log10q(x), &t);
    }
    for (int i = 0; i < n / 4; i++) {
        double x = randomNearOne(&rng);
        check("fpLog10", x, fpLog10(x), log10q(x), &t);
    }
    report("fpLog10", t);
}


/* Writes tests/data/intfp_vectors.txt, the bit patterns that
 * test_intfp_vectors checks on every target (the ARM build under
 * emulation among them). Every double result written is first checked
 * against the quad value; arguments near a midpoint are left out.
 * Regenerate with
 *   build/tests/test_intfp_reference --gtest_also_run_disabled_tests \
 *       --gtest_filter=IntFpReference.DISABLED_WriteVectors
 */
struct VectorFunction {
    const char* name;
    void (*op)(IntFp*);
    double (*wrapper)(double);
    __float128 (*reference)(__float128);
    double (*argument)(Rng*);
};

__float128 exp10Quad(__float128 x)
{
    return powq(10, x);
}

double argExp(Rng* rng)
{
    return (rng->next() & 3) ? rng->uniform(-745.0, 710.0) : randomSmall(rng);
}

double argExp10(Rng* rng)
{
    return (rng->next() & 3) ? rng->uniform(-330.0, 310.0) : randomSmall(rng);
}

double argLog(Rng* rng)
{
    return (rng->next() & 3) ? randomPositiveNormal(rng) : randomNearOne(rng);
}

TEST(IntFpReference, DISABLED_WriteVectors)
{
    const VectorFunction functions[] = {
        { "exp", intFpExp, fpExp, expq, argExp },
        { "exp10", intFpExp10, fpExp10, exp10Quad, argExp10 },
        { "ln", intFpLn, fpLog, logq, argLog },
        { "log10", intFpLog10, fpLog10, log10q, argLog },
    };
    const double fixed[] = { 0.0, 1.0, -1.0, 0.5, 2.0, 0.6, 100.0, 1e-300, -20.5, 709.0, -708.3, 307.9 };
    std::string path = std::string(HALCYRA_SOURCE_DIR) + "/tests/data/intfp_vectors.txt";
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr) << path;
    fprintf(out, "# IntFp engine results: function, argument bits, result mantissa, exponent, sign,\n"
                 "# double result bits (hexadecimal). Written by IntFpReference.DISABLED_WriteVectors\n"
                 "# in tests/intfp/test_intfp_reference.cpp after checking every double result\n"
                 "# against quad precision.\n");
    Rng rng = { 5 };
    for (const VectorFunction& f : functions) {
        int written = 0;
        std::set<uint64_t> seen;
        for (int i = 0; written < 500; i++) {
            double x = i < (int)(sizeof(fixed) / sizeof(fixed[0])) ? fixed[i] : f.argument(&rng);
            bool isLog = f.op == intFpLn || f.op == intFpLog10;
            if (isLog && x < 0) {
                x = -x;
            }
            bool near;
            double want = expectedDouble(f.reference(x), &near);
            double got = f.wrapper(x);
            if ((x != 0.0 && near) || !seen.insert(bitsOf(x)).second) {
                continue;
            }
            if (x != 0.0 || !isLog) { /* the logarithms of zero are finite */
                ASSERT_EQ(bitsOf(got), bitsOf(want)) << f.name << " " << std::hexfloat << x;
            }
            IntFp v;
            intFpFromDouble(x, &v);
            f.op(&v);
            fprintf(out, "%s %016llx %08x%08x %d %04x %016llx\n", f.name, (unsigned long long)bitsOf(x),
                    v.mantissa[1], v.mantissa[0], v.exponent, v.sign, (unsigned long long)bitsOf(got));
            written++;
        }
    }
    ASSERT_EQ(fclose(out), 0);
}

#else

TEST(IntFpReference, NeedsQuadPrecision)
{
    GTEST_SKIP() << "no quad-precision library on this target";
}

#endif

} // namespace
