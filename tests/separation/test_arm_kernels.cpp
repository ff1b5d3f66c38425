/* The processor-specific kernels prob_arm_vfp, prob_arm_vfpv3 and
 * prob_arm_novfp: their results against the portable kernel
 * probabilities_fast_hprob and against a long double evaluation of the same
 * sums, their exponentials, and the integer kernel's square root,
 * reciprocal, product, sum and conversions; and the integer kernel and the
 * portable kernels against their earlier forms (frozen_*.h beside this
 * test), bit for bit. */
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frozen_novfp_kernel.h"
#include "frozen_portable_kernels.h"
#include "halcyra_util.h"
#include "probabilities.h"
#include "probabilities_arm_novfp.h"
#include "probabilities_arm_vfp_common.h"
#include "probabilities_arm_vfp_wide.h"

namespace {

/* Where long double is no wider than double (ARM EABI) the references carry
 * double rounding errors of their own. */
long double tolerance(long double bound)
{
    return bound + 4.0L * LDBL_EPSILON;
}

/* x times 2^-scale, exact: only the exponent changes. */
long double intFpValueScaled(const IntFp& x, int scale)
{
    uint64_t m = ((uint64_t)x.mantissa[1] << 32) | x.mantissa[0];
    long double v = ldexpl((long double)m, x.exponent - scale - 63);
    return x.sign ? -v : v;
}

uint64_t doubleBits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof(b));
    return b;
}

long double intFpValue(const IntFp& x)
{
    return intFpValueScaled(x, 0);
}

IntFp intFpParts(uint64_t mantissa, int exponent, uint16_t sign)
{
    IntFp x;
    x.mantissa[0] = (uint32_t)mantissa;
    x.mantissa[1] = (uint32_t)(mantissa >> 32);
    x.exponent = (int16_t)exponent;
    x.sign = sign;
    return x;
}

uint64_t mantissaOf(const IntFp& x)
{
    return ((uint64_t)x.mantissa[1] << 32) | x.mantissa[0];
}

/* The engine's conversion, which the sweep and the likelihood use to
 * prepare the integer kernel's inputs. */
IntFp toIntFp(double v)
{
    IntFp x;
    intFpFromDouble(v, &x);
    return x;
}

bool isIntFpZero(const IntFp& x)
{
    return mantissaOf(x) == 0 && x.exponent == -32768;
}

long double relativeError(long double got, long double want)
{
    if (want == 0.0L)
        return fabsl(got);
    return fabsl((got - want) / want);
}

/* On ARM a VFP kernel only runs on a unit that has its instructions; other
 * hosts build them portably. */
bool kernelRunsHere(int vfpLevelNeeded)
{
#if defined(__arm__)
    return hcArmVfpLevel() >= vfpLevelNeeded;
#else
    (void)vfpLevelNeeded;
    return true;
#endif
}

/* ---- The VFP exponential ---- */

TEST(VfpExponential, MatchesLongDoubleAtChosenArguments)
{
    const double args[] = {0.0,    -1e-300, -1e-17, -1e-8,  -0.25, -0.34657359027997264, -0.5,
                           -1.0,   -2.5,    -10.0,  -37.5,  -100.0, -345.6789,            -500.0,
                           -690.0, -700.0,  -707.0, -707.9, -708.0};
    for (double x : args) {
        long double want = expl((long double)x);
        double got = vfpExp(x);
        /* A polynomial on a reduced argument: within two units in the last place. */
        EXPECT_LE(relativeError(got, want), tolerance(2.0L * DBL_EPSILON)) << "x = " << x;
        EXPECT_GE(got, DBL_MIN) << "x = " << x; /* never subnormal */
    }
}

TEST(VfpExponential, SweepStaysWithinTwoUlp)
{
    long double worst = 0.0L;
    for (int i = 0; i <= 20000; ++i) {
        double x = -707.9 * i / 20000.0;
        worst = fmaxl(worst, relativeError(vfpExp(x), expl((long double)x)));
    }
    EXPECT_LE(worst, tolerance(2.0L * DBL_EPSILON));
}

TEST(VfpExponential, IntegerPartRoundsHalfToEven)
{
    struct Case {
        double v, n;
    };
    const Case cases[] = {
        {-0.5, -0.0},        {-1.5, -2.0},         {-2.5, -2.0},     {-3.5, -4.0},
        {-1020.5, -1020.0},  {-1021.5, -1022.0},   {0.5, 0.0},       {2.5, 2.0},
        {-0.49999999999999994, -0.0}, {-2.5000000000000004, -3.0}, {-1021.4999999999999, -1021.0},
        {-2251799813685247.5, -2251799813685248.0}, {-1e300, -1e300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vfpRoundToNearestEven(c.v), c.n) << c.v;
    EXPECT_EQ(vfpExpIntegerPart(-0.7 / vfpInvLn2), -1.0);
    EXPECT_EQ(vfpExpIntegerPart(-0.3 / vfpInvLn2), 0.0);
    EXPECT_EQ(vfpExpIntegerPart(-700.0), -1010.0); /* -1009.886... */
}

TEST(VfpExponential, LimitsOfN)
{
    /* n = -1021 still gives a normal result, n = -1022 gives exactly zero. */
    double lastNonZero = -1021.49 / vfpInvLn2;
    double firstZero = -1021.51 / vfpInvLn2;
    EXPECT_EQ(vfpExpIntegerPart(lastNonZero), -1021.0);
    EXPECT_LE(relativeError(vfpExp(lastNonZero), expl((long double)lastNonZero)), tolerance(2.0L * DBL_EPSILON));
    EXPECT_EQ(vfpExpIntegerPart(firstZero), -1022.0);
    EXPECT_EQ(vfpExp(firstZero), 0.0);
    EXPECT_EQ(vfpExp(-708.5), 0.0);
    EXPECT_EQ(vfpExp(-1e6), 0.0);
    EXPECT_EQ(vfpExp(-1e300), 0.0);
    EXPECT_EQ(vfpExp(-INFINITY), 0.0);
    /* The upper limit, which no non-positive argument reaches. */
    EXPECT_EQ(vfpExp(1021.5 / vfpInvLn2), INFINITY);
    EXPECT_EQ(vfpExp(2000.0), INFINITY);
    EXPECT_TRUE(std::isnan(vfpExp(NAN)));
}

TEST(VfpExponential, BlockWithAValueOutOfRangeGivesTheSameValues)
{
    const double blocks[][8] = {
        {-0.5, -1.0, -2.0, -3.0, -4.0, -5.0, -6.0, -7.0},
        {-0.5, -800.0, -2.0, -3.0, -4.0, -5.0, -6.0, -708.5},
        {-710.0, -720.0, -730.0, -1e5, -709.0, -708.1, -750.0, -1e300},
        {-707.0, -1.0, -708.1, -0.0, -1e-20, -650.0, -2.0, -3.0},
    };
    for (const auto& block : blocks) {
        double e4[4], e8[8];
        vfpExpBlock<4>(block, e4);
        vfpExpBlock<4>(block + 4, e8 + 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(e4[k], vfpExp(block[k]));
        for (int k = 4; k < 8; ++k)
            EXPECT_EQ(e8[k], vfpExp(block[k]));
        vfpExpBlock<8>(block, e8);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(e8[k], vfpExp(block[k]));
    }
}

/* ---- The integer kernel's arithmetic ---- */

TEST(NoVfpArithmetic, ConversionsFollowTheBitPatterns)
{
    IntFp one = novfpFromDouble(1.0);
    EXPECT_EQ(mantissaOf(one), UINT64_C(0x8000000000000000));
    EXPECT_EQ(one.exponent, 0);
    EXPECT_EQ(one.sign, 0);
    IntFp m = novfpFromDouble(-0.75);
    EXPECT_EQ(mantissaOf(m), UINT64_C(0xC000000000000000));
    EXPECT_EQ(m.exponent, -1);
    EXPECT_EQ(m.sign, 0xFFFF);
    IntFp z = novfpFromDouble(-0.0);
    EXPECT_TRUE(isIntFpZero(z));
    EXPECT_EQ(z.sign, 0xFFFF);
    EXPECT_TRUE(std::signbit(novfpToDouble(z)));

    const double values[] = {1.0, -1.0, 0.1, 3.141592653589793, 1e-300, -2.5e300, DBL_MIN, 8.5, 1.7976931348623157e308 / 2};
    for (double v : values) {
        EXPECT_EQ(novfpToDouble(novfpFromDouble(v)), v) << v;
        IntFp own = novfpFromDouble(v), engine = toIntFp(v);
        EXPECT_EQ(memcmp(&own, &engine, sizeof(IntFp)), 0) << v;
    }

    /* Rounding at half of the lowest kept bit goes up; all ones carries into
     * the next binade. */
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0x8000000000000400), 0, 0)), 1.0 + DBL_EPSILON);
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0x80000000000003FF), 0, 0)), 1.0);
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0xFFFFFFFFFFFFFFFF), 3, 0xFFFF)), -16.0);
    /* Exponent limits. */
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0x8000000000000000), 1023, 0)), INFINITY);
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0xFFFFFFFFFFFFFFFF), 1022, 0xFFFF)), -INFINITY);
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0x8000000000000000), 1022, 0)), ldexp(1.0, 1022));
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0xC000000000000000), -1023, 0)), 0.0);
    EXPECT_EQ(novfpToDouble(intFpParts(UINT64_C(0x8000000000000000), -1022, 0)), DBL_MIN);
}

TEST(NoVfpArithmetic, ProductAndSum)
{
    struct Case {
        double a, b, product, sum;
    };
    const Case cases[] = {
        {1.5, 1.5, 2.25, 3.0},        /* product needs no shift; the sum carries */
        {1.0, 1.0, 1.0, 2.0},         /* product normalised by one shift */
        {3.0, -1.0, -3.0, 2.0},       /* subtraction normalised to the left */
        {-2.0, 1.0, -2.0, -1.0},      /* the larger magnitude's sign */
        {1.5, -1.5, -2.25, 0.0},      /* exact cancellation gives +0 */
        {0.0, 7.25, 0.0, 7.25},       /* zero */
        {-0.375, -12.0, 4.5, -12.375},
    };
    for (const Case& c : cases) {
        IntFp a = novfpFromDouble(c.a), b = novfpFromDouble(c.b);
        EXPECT_EQ(novfpToDouble(novfpMul(a, b)), c.product) << c.a << " * " << c.b;
        EXPECT_EQ(novfpToDouble(novfpMul(b, a)), c.product) << c.b << " * " << c.a;
        IntFp s = novfpAdd(a, b);
        EXPECT_EQ(novfpToDouble(s), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(novfpToDouble(novfpAdd(b, a)), c.sum) << c.b << " + " << c.a;
        if (c.sum == 0.0) {
            EXPECT_TRUE(isIntFpZero(s));
            EXPECT_EQ(s.sign, 0);
        }
    }
    EXPECT_TRUE(isIntFpZero(novfpMul(novfpFromDouble(0.0), novfpFromDouble(-3.0))));

    /* The product of the two low halves is not formed: all ones squared is
     * 2^128 - 2^65 + 1, whose upper half 2^64 - 2 the three high partial
     * products miss by one (worked by hand: (2^64 - 2^33 + 1)
     * + (2^32 - 4) + 2^32, the carry of the two cross products). */
    IntFp ones = intFpParts(~UINT64_C(0), 0, 0);
    IntFp onesSquared = novfpMul(ones, ones);
    EXPECT_EQ(mantissaOf(onesSquared), UINT64_C(0xFFFFFFFFFFFFFFFD));
    EXPECT_EQ(onesSquared.exponent, 1);
    EXPECT_EQ(mantissaOf(novfpSquare(ones)), UINT64_C(0xFFFFFFFFFFFFFFFD));

    /* Bits shifted out of the smaller operand are dropped. */
    IntFp one = intFpParts(UINT64_C(0x8000000000000000), 0, 0);
    EXPECT_EQ(mantissaOf(novfpAdd(one, intFpParts(UINT64_C(0x8000000000000000), -63, 0))),
              UINT64_C(0x8000000000000001));
    EXPECT_EQ(mantissaOf(novfpAdd(one, intFpParts(UINT64_C(0xFFFFFFFFFFFFFFFF), -64, 0))),
              UINT64_C(0x8000000000000000));
    IntFp carry = novfpAdd(intFpParts(UINT64_C(0xFFFFFFFFFFFFFFFF), 0, 0), intFpParts(UINT64_C(0x8000000000000001), 0, 0));
    EXPECT_EQ(mantissaOf(carry), UINT64_C(0xC000000000000000));
    EXPECT_EQ(carry.exponent, 1);

    /* Random operands: the product misses at most the dropped partial
     * product and the truncation, two units of the 64-bit mantissa. */
    std::mt19937_64 gen(8);
    long double worstProduct = 0.0L, worstSum = 0.0L;
    for (int i = 0; i < 20000; ++i) {
        IntFp a = intFpParts(gen() | (UINT64_C(1) << 63), (int)(gen() % 200) - 100, (gen() & 1) ? 0xFFFF : 0);
        IntFp b = intFpParts(gen() | (UINT64_C(1) << 63), (int)(gen() % 200) - 100, a.sign);
        worstProduct = fmaxl(worstProduct, relativeError(intFpValue(novfpMul(a, b)), intFpValue(a) * intFpValue(b)));
        worstSum = fmaxl(worstSum, relativeError(intFpValue(novfpAdd(a, b)), intFpValue(a) + intFpValue(b)));
    }
    EXPECT_LE(worstProduct, tolerance(ldexpl(2.0L, -63)));
    EXPECT_LE(worstSum, tolerance(ldexpl(2.0L, -63)));
}

TEST(NoVfpArithmetic, SquareRootOverAllSegments)
{
    IntFp z = novfpSqrt(novfpFromDouble(0.0));
    EXPECT_TRUE(isIntFpZero(z));
    EXPECT_EQ(novfpToDouble(novfpSqrt(novfpFromDouble(4.0))), 2.0);
    EXPECT_EQ(novfpToDouble(novfpSqrt(novfpFromDouble(2.25))), 1.5);
    EXPECT_EQ(novfpToDouble(novfpSqrt(novfpFromDouble(0.0625))), 0.25);

    long double worst = 0.0L;
    const int exponents[] = {-1075, -201, -2, -1, 0, 1, 2, 7, 100, 1023};
    for (int e : exponents) {
        const int n = 4096;
        for (int i = 0; i <= n; ++i) {
            /* Mantissas from 1 to just below 2, both ends included. */
            uint64_t m = i == n ? ~UINT64_C(0) : (UINT64_C(1) << 63) + (uint64_t)(ldexp((double)i / n, 63));
            IntFp v = intFpParts(m, e, 0);
            IntFp r = novfpSqrt(v);
            ASSERT_TRUE(mantissaOf(r) >> 63) << "not normalised: e " << e << " i " << i;
            EXPECT_EQ(r.sign, 0);
            /* Compared at a common scale: where long double is double
             * (32-bit ARM), 2^-1075 and 2^1024 lie outside its range. */
            const int half = e >> 1;
            worst = fmaxl(worst, relativeError(intFpValueScaled(r, half), sqrtl(intFpValueScaled(v, 2 * half))));
        }
    }
    /* The tables themselves are good to about 2^-55.6 (segment 0 gives
     * 1 + 166 * 2^-63 at m = 1). */
    EXPECT_LE(worst, tolerance(ldexpl(1.0L, -55)));
}

TEST(NoVfpArithmetic, ReciprocalOverTheMantissaRange)
{
    EXPECT_EQ(novfpToDouble(novfpReciprocal(novfpFromDouble(2.0))), 0.5);
    EXPECT_EQ(novfpToDouble(novfpReciprocal(novfpFromDouble(-0.125))), -8.0);
    long double worst = 0.0L;
    const int n = 1 << 15;
    for (int i = 0; i <= n; ++i) {
        uint64_t m = i == n ? ~UINT64_C(0) : (UINT64_C(1) << 63) + (uint64_t)(ldexp((double)i / n, 63)) + (uint64_t)i * 977;
        for (int e : {-700, -3, 0, 5, 900}) {
            IntFp d = intFpParts(m, e, 0);
            IntFp y = novfpReciprocal(d);
            ASSERT_TRUE(mantissaOf(y) >> 63);
            worst = fmaxl(worst, relativeError(intFpValue(y), 1.0L / intFpValue(d)));
        }
    }
    EXPECT_LE(worst, tolerance(ldexpl(1.0L, -60)));
}

TEST(NoVfpArithmetic, ExponentialOverItsRange)
{
    EXPECT_EQ(novfpToDouble(novfpExpNeg(novfpFromDouble(0.0))), 1.0);
    long double worst = 0.0L;
    const int n = 40000;
    for (int i = 0; i <= n; ++i) {
        double s = 709.7 * i / n + (i % 7) * 1e-9;
        IntFp e = novfpExpNeg(novfpFromDouble(s));
        ASSERT_TRUE(mantissaOf(e) >> 63) << s;
        /* The error of u = s log2 e grows with s. */
        worst = fmaxl(worst, relativeError(intFpValue(e), expl(-(long double)s)) / (1.0L + s));
    }
    /* The table's own error: segment 0 gives 1 + 29 * 2^-63 at f = 0. */
    EXPECT_LE(worst, tolerance(ldexpl(1.0L, -57)));

    const double small[] = {1e-30, 1e-19, 1e-10, 0.1732867951399863}; /* the last is ln 2 / 4 */
    for (double s : small)
        EXPECT_LE(relativeError(intFpValue(novfpExpNeg(novfpFromDouble(s))), expl(-(long double)s)), tolerance(ldexpl(1.0L, -57)));

    /* u = s log2 e reaches 1024 at s = 709.782712893384. */
    IntFp below = novfpExpNeg(novfpFromDouble(709.7827));
    EXPECT_EQ(below.exponent, -1024);
    EXPECT_LE(relativeError(intFpValue(below), expl(-(long double)709.7827)), tolerance(ldexpl(1.0L, -50)));
    EXPECT_TRUE(isIntFpZero(novfpExpNeg(novfpFromDouble(709.7828))));
    EXPECT_TRUE(isIntFpZero(novfpExpNeg(novfpFromDouble(1e10))));
}

/* ---- The kernels ---- */

struct StreamSetup {
    double centreDistance; /* where on the line of sight the centre lies */
    double offset[3];      /* the centre's offset from there */
    double axis[3];        /* not normalised */
    double sigma;
};

struct KernelCase {
    std::string name;
    uint32_t convolve;
    int aux;
    std::vector<StreamSetup> streams;
    double rMin, rMax;
    double l, b; /* degrees */
};

struct KernelInputs {
    AstronomyParameters ap;
    std::vector<StreamConstants> sc;
    std::vector<StreamConstantsIntFp> scFp;
    std::vector<double> dx, distances, weights;
    std::vector<IntFp> dxFp, distancesFp, weightsFp;
    LineOfSight los;
    LineOfSightIntFp losFp;
    double gMid, multiplier;
};

KernelInputs makeInputs(const KernelCase& c)
{
    KernelInputs in;
    memset(&in.ap, 0, sizeof(in.ap));
    AstronomyParameters& ap = in.ap;
    ap.m_sun_r0 = -8.5;
    ap.q_inv_sqr = 1.0 / (0.7 * 0.7);
    ap.r0 = 6.5;
    ap.convolve = c.convolve;
    ap.number_streams = (uint32_t)c.streams.size();
    ap.fast_h_prob = 1;
    ap.aux_bg_profile = c.aux;
    ap.bg_a = 3.0e-7;
    ap.bg_b = 2.0e-6;
    ap.bg_c = 1.5e-5;
    ap.m_sun_r0_fp = toIntFp(ap.m_sun_r0);
    ap.q_inv_sqr_fp = toIntFp(ap.q_inv_sqr);
    ap.r0_fp = toIntFp(ap.r0);
    ap.bg_a_fp = toIntFp(ap.bg_a);
    ap.bg_b_fp = toIntFp(ap.bg_b);
    ap.bg_c_fp = toIntFp(ap.bg_c);

    double l = c.l * M_PI / 180.0, b = c.b * M_PI / 180.0;
    in.los = {cos(l) * cos(b), sin(l) * cos(b), sin(b), 0.0};
    in.losFp = {toIntFp(in.los.x), toIntFp(in.los.y), toIntFp(in.los.z)};
    in.gMid = 20.25;
    in.multiplier = 0.3712;

    for (uint32_t i = 0; i < c.convolve; ++i) {
        double f = (i + 0.5) / c.convolve;
        in.distances.push_back(c.rMin + (c.rMax - c.rMin) * f);
        in.weights.push_back(0.1 + 0.9 * fmod(i * 0.6180339887, 1.0));
        in.dx.push_back(-1.8 + 3.6 * f);
    }
    for (const StreamSetup& s : c.streams) {
        StreamConstants k;
        memset(&k, 0, sizeof(k));
        double n = sqrt(s.axis[0] * s.axis[0] + s.axis[1] * s.axis[1] + s.axis[2] * s.axis[2]);
        for (int d = 0; d < 3; ++d)
            k.a[d] = s.axis[d] / n;
        k.c[0] = ap.m_sun_r0 + s.centreDistance * in.los.x + s.offset[0];
        k.c[1] = s.centreDistance * in.los.y + s.offset[1];
        k.c[2] = s.centreDistance * in.los.z + s.offset[2];
        k.sigma_sq2_inv = 1.0 / (2.0 * s.sigma * s.sigma);
        in.sc.push_back(k);

        StreamConstantsIntFp kf;
        memset(&kf, 0, sizeof(kf));
        for (int d = 0; d < 4; ++d) {
            kf.a_fp[d] = toIntFp(k.a[d]);
            kf.neg_c_fp[d] = toIntFp(-k.c[d]);
        }
        kf.sigma_sq2_inv_fp = toIntFp(k.sigma_sq2_inv);
        in.scFp.push_back(kf);
    }
    for (double v : in.dx)
        in.dxFp.push_back(toIntFp(v));
    for (double v : in.distances)
        in.distancesFp.push_back(toIntFp(v));
    for (double v : in.weights)
        in.weightsFp.push_back(toIntFp(v));
    return in;
}

struct Sums {
    long double bg;
    std::vector<long double> streams;
};

/* The sums the kernels compute, in long double with the library's
 * exponential and square root. */
Sums referenceSums(const KernelInputs& in)
{
    const AstronomyParameters& ap = in.ap;
    Sums s;
    s.bg = 0.0L;
    s.streams.assign(ap.number_streams, 0.0L);
    for (uint32_t i = 0; i < ap.convolve; ++i) {
        long double r = in.distances[i], w = in.weights[i];
        long double x = ap.m_sun_r0 + r * in.los.x, y = r * in.los.y, z = r * in.los.z;
        long double rg = sqrtl(x * x + y * y + z * z * ap.q_inv_sqr);
        long double rs = rg + ap.r0;
        s.bg += w / (rg * rs * rs * rs);
        if (ap.aux_bg_profile) {
            long double h = in.gMid + (long double)in.dx[i];
            s.bg += w * (ap.bg_a * h * h + ap.bg_b * h + ap.bg_c);
        }
        for (uint32_t j = 0; j < ap.number_streams; ++j) {
            const StreamConstants& k = in.sc[j];
            long double d[3] = {x - k.c[0], y - k.c[1], z - k.c[2]};
            long double t = d[0] * k.a[0] + d[1] * k.a[1] + d[2] * k.a[2];
            long double len = 0.0L;
            for (int c = 0; c < 3; ++c) {
                long double e = d[c] - t * k.a[c];
                len += e * e;
            }
            s.streams[j] += w * expl(-len * k.sigma_sq2_inv);
        }
    }
    s.bg *= in.multiplier;
    for (long double& v : s.streams)
        v *= in.multiplier;
    return s;
}

enum KernelId { kVfp, kVfpv3, kNoVfp, kPortable };

const char* kernelName(KernelId k)
{
    return k == kVfp ? "prob_arm_vfp" : k == kVfpv3 ? "prob_arm_vfpv3" : k == kNoVfp ? "prob_arm_novfp"
                                                                                    : "probabilities_fast_hprob";
}

/* Runs a kernel; streamTmps starts filled with a marker so that untouched
 * entries show. dx is passed only with the auxiliary profile. */
double runKernel(KernelId k, const KernelInputs& in, std::vector<double>& streamTmps, size_t extra = 2)
{
    const AstronomyParameters& ap = in.ap;
    streamTmps.assign(ap.number_streams + extra, -12345.0);
    std::vector<IntFp> scratch(ap.number_streams + 1);
    const double* dx = ap.aux_bg_profile ? in.dx.data() : nullptr;
    const IntFp* dxFp = ap.aux_bg_profile ? in.dxFp.data() : nullptr;
    const StreamConstants* sc = in.sc.empty() ? nullptr : in.sc.data();
    const StreamConstantsIntFp* scFp = in.scFp.empty() ? nullptr : in.scFp.data();
    switch (k) {
    case kVfp:
        return prob_arm_vfp(&ap, sc, dx, in.distances.data(), in.weights.data(), in.los, in.gMid, in.multiplier,
                            streamTmps.data());
    case kVfpv3:
        return prob_arm_vfpv3(&ap, sc, dx, in.distances.data(), in.weights.data(), in.los, in.gMid, in.multiplier,
                              streamTmps.data());
    case kNoVfp:
        return prob_arm_novfp(&ap, scFp, dxFp, in.distancesFp.data(), in.weightsFp.data(), &in.losFp, in.gMid,
                              in.multiplier, streamTmps.data(), scratch.data());
    case kPortable:
        return probabilities_fast_hprob(&ap, sc, dx, in.distances.data(), in.weights.data(), in.los, in.gMid,
                                        in.multiplier, streamTmps.data());
    }
    return NAN;
}

bool kernelRunsHere(KernelId k)
{
    return k == kNoVfp || k == kPortable || kernelRunsHere(k == kVfp ? 1 : 2);
}

const StreamSetup nearStream = {14.0, {0.3, -0.2, 0.5}, {1.0, 2.0, -0.5}, 2.5};
const StreamSetup crossingStream = {9.0, {-1.0, 0.5, 0.0}, {0.2, -0.3, 1.0}, 4.0};
const StreamSetup narrowStream = {15.0, {0.0, 0.0, 0.8}, {-1.0, 0.4, 0.3}, 1.2};

std::vector<KernelCase> tableCases()
{
    std::vector<KernelCase> cases;
    const uint32_t convolves[] = {2, 4, 6, 8, 120};
    const std::vector<StreamSetup> streamSets[] = {
        {}, {nearStream}, {nearStream, crossingStream}, {nearStream, crossingStream, narrowStream}};
    for (uint32_t n : convolves)
        for (int s = 0; s < 4; ++s)
            for (int aux = 0; aux < 2; ++aux) {
                KernelCase c;
                c.name = "convolve " + std::to_string(n) + ", " + std::to_string(s) + " streams, aux " +
                         std::to_string(aux);
                c.convolve = n;
                c.aux = aux;
                c.streams = streamSets[s];
                c.rMin = n <= 8 ? 12.0 : 4.0;
                c.rMax = n <= 8 ? 16.0 : 34.0;
                c.l = 38.5;
                c.b = 21.25;
                cases.push_back(c);
            }
    return cases;
}

/* Every kernel against the portable kernel on the same arguments, and all
 * of them against the long double sums. */
void expectMatchesReference(const KernelCase& c, long double tol)
{
    KernelInputs in = makeInputs(c);
    Sums want = referenceSums(in);
    std::vector<double> portableTmps;
    double portableBg = runKernel(kPortable, in, portableTmps);
    for (KernelId k : {kVfp, kVfpv3, kNoVfp, kPortable}) {
        if (!kernelRunsHere(k))
            continue;
        std::vector<double> streamTmps;
        double bg = runKernel(k, in, streamTmps);
        EXPECT_LE(relativeError(bg, portableBg), tolerance(tol)) << kernelName(k) << ", " << c.name << ": background";
        EXPECT_LE(relativeError(bg, want.bg), tolerance(tol)) << kernelName(k) << ", " << c.name << ": background";
        for (uint32_t j = 0; j < in.ap.number_streams; ++j) {
            EXPECT_LE(relativeError(streamTmps[j], portableTmps[j]), tolerance(tol))
                << kernelName(k) << ", " << c.name << ": stream " << j;
            EXPECT_LE(relativeError(streamTmps[j], want.streams[j]), tolerance(tol))
                << kernelName(k) << ", " << c.name << ": stream " << j;
        }
        for (size_t j = in.ap.number_streams; j < streamTmps.size(); ++j)
            EXPECT_EQ(streamTmps[j], -12345.0) << kernelName(k) << ", " << c.name << ": wrote past the streams";
    }
}

TEST(ArmKernels, MatchTheSumsOverConvolveStreamsAndProfile)
{
    for (const KernelCase& c : tableCases())
        expectMatchesReference(c, 1e-15L);
}

TEST(ArmKernels, NoPointsGiveZeros)
{
    KernelCase c = tableCases()[0];
    c.streams = {nearStream, crossingStream};
    for (uint32_t n : {0u, 0x80000000u}) { /* a count that is negative as a signed value has no points */
        c.convolve = 0;
        KernelInputs in = makeInputs(c);
        in.ap.convolve = n;
        for (KernelId k : {kVfp, kVfpv3, kNoVfp, kPortable}) {
            if (!kernelRunsHere(k))
                continue;
            std::vector<double> streamTmps;
            EXPECT_EQ(runKernel(k, in, streamTmps), 0.0) << kernelName(k);
            EXPECT_EQ(streamTmps[0], 0.0) << kernelName(k);
            EXPECT_EQ(streamTmps[1], 0.0) << kernelName(k);
            EXPECT_EQ(streamTmps[2], -12345.0) << kernelName(k);
        }
    }
}

/* A stream far from most points: beyond the cut-off (s above about 708 in
 * the VFP exponential, u >= 1024 in the integer kernel) its terms are
 * exactly zero, whether or not the rest of the block is in range. */
TEST(ArmKernels, StreamTermsPastTheCutOff)
{
    /* Stream axis along z through (x0, 0): the squared distance from the
     * axis is (x - x0)^2 + y^2; the line of sight runs along +x in the plane
     * z = 0 (l = 0, b = 0). */
    auto caseWithSigma = [](uint32_t convolve, double sigma, double rMin, double rMax) {
        KernelCase c;
        c.name = "cut-off, convolve " + std::to_string(convolve) + ", sigma " + std::to_string(sigma);
        c.convolve = convolve;
        c.aux = 0;
        c.rMin = rMin;
        c.rMax = rMax;
        c.l = 0.0;
        c.b = 0.0;
        c.streams = {{0.0, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, sigma}};
        return c;
    };

    /* Every point beyond the cut-off: the stream sum is exactly zero. The
     * squared distance from the axis is r^2, so s = r^2 / (2 sigma^2). */
    for (uint32_t n : {4u, 8u, 12u, 13u}) {
        KernelCase c = caseWithSigma(n, 0.25, 9.5, 20.0); /* s from 722 to 3200 */
        KernelInputs in = makeInputs(c);
        for (KernelId k : {kVfp, kVfpv3, kNoVfp, kPortable}) {
            if (!kernelRunsHere(k))
                continue;
            std::vector<double> streamTmps;
            double bg = runKernel(k, in, streamTmps);
            EXPECT_EQ(streamTmps[0], 0.0) << kernelName(k) << ", " << c.name;
            EXPECT_LE(relativeError(bg, referenceSums(in).bg), tolerance(1e-15L)) << kernelName(k);
        }
    }

    /* Mixed blocks: the near points dominate, the far ones (s well past
     * 710) add exactly nothing; the block goes through the slow path. */
    for (uint32_t n : {8u, 16u, 20u}) {
        KernelCase c = caseWithSigma(n, 1.0, 0.5, 80.0); /* s from 0.1 to 3200 */
        expectMatchesReference(c, 1e-15L);
    }

    /* Terms just inside the cut-off, around s = 700: tiny but normal. The
     * double kernels share the portable kernel's argument, whose own
     * rounding is magnified by s against the long double sums; the integer
     * kernel forms s with 64-bit mantissas. */
    KernelCase c = caseWithSigma(8, 0.2675, 7.06, 7.08); /* s from 696.4 to 700.4 */
    KernelInputs in = makeInputs(c);
    Sums want = referenceSums(in);
    ASSERT_GT(want.streams[0], 0.0L);
    std::vector<double> portableTmps;
    runKernel(kPortable, in, portableTmps);
    EXPECT_LE(relativeError(portableTmps[0], want.streams[0]), tolerance(700 * 4 * DBL_EPSILON));
    for (KernelId k : {kVfp, kVfpv3, kNoVfp}) {
        if (!kernelRunsHere(k))
            continue;
        std::vector<double> streamTmps;
        runKernel(k, in, streamTmps);
        if (k == kNoVfp)
            EXPECT_LE(relativeError(streamTmps[0], want.streams[0]), tolerance(1e-15L)) << kernelName(k);
        else
            EXPECT_LE(relativeError(streamTmps[0], portableTmps[0]), tolerance(1e-15L)) << kernelName(k);
    }
}

/* A point exactly at the Galactic centre (x = y = z = 0): the background
 * term has no finite value; every kernel reports +infinity for the
 * background and computes the streams as usual. */
TEST(ArmKernels, PointAtTheGalacticCentre)
{
    KernelCase c;
    c.name = "Galactic centre";
    c.convolve = 5;
    c.aux = 1;
    c.rMin = 8.5 - 2 * 0.85;
    c.rMax = 8.5 + 2 * 0.85; /* the middle point lies at 8.5 kpc along +x */
    c.l = 0.0;
    c.b = 0.0;
    c.streams = {{8.0, {0.5, 0.5, 0.5}, {1.0, 1.0, 1.0}, 3.0}};
    KernelInputs in = makeInputs(c);
    in.distances[2] = 8.5;
    in.distancesFp[2] = toIntFp(8.5);
    Sums want = referenceSums(in);
    for (KernelId k : {kVfp, kVfpv3, kNoVfp, kPortable}) {
        if (!kernelRunsHere(k))
            continue;
        std::vector<double> streamTmps;
        EXPECT_EQ(runKernel(k, in, streamTmps), INFINITY) << kernelName(k);
        EXPECT_LE(relativeError(streamTmps[0], want.streams[0]), tolerance(1e-15L)) << kernelName(k);
    }
}

/* The integer kernel against its earlier form, whose 64-bit high products
 * came from 32 x 32-bit partial products on every host and whose stream
 * sums went through memory: the same bits for the background, every stream
 * and the IntFp sums, including more streams than one pass over the points
 * handles. */
std::vector<KernelCase> earlierFormCases()
{
    const StreamSetup farStream = {30.0, {2.0, -1.5, 0.2}, {0.5, 0.5, 1.0}, 0.9};
    const StreamSetup wideStream = {20.0, {-0.4, 0.1, -0.3}, {1.0, -1.0, 0.2}, 7.5};
    std::vector<KernelCase> cases = tableCases();
    for (uint32_t n : {1u, 7u, 120u})
        for (int aux = 0; aux < 2; ++aux) {
            KernelCase c;
            c.name = "convolve " + std::to_string(n) + ", 6 streams, aux " + std::to_string(aux);
            c.convolve = n;
            c.aux = aux;
            c.streams = {nearStream, crossingStream, narrowStream, farStream, wideStream, nearStream};
            c.rMin = 4.0;
            c.rMax = 34.0;
            c.l = 201.0;
            c.b = -48.5;
            cases.push_back(c);
            c.streams.pop_back();
            c.name = "convolve " + std::to_string(n) + ", 5 streams, aux " + std::to_string(aux);
            cases.push_back(c);
        }
    KernelCase centre = cases[0];
    centre.name = "a point at the Galactic centre"; /* centreName */
    centre.convolve = 5;
    centre.rMin = 8.5 - 2 * 0.85;
    centre.rMax = 8.5 + 2 * 0.85;
    centre.l = 0.0;
    centre.b = 0.0;
    centre.streams = {nearStream, narrowStream};
    cases.push_back(centre);
    return cases;
}

const char* const centreName = "a point at the Galactic centre";

TEST(ArmKernels, NoVfpKeepsTheBitsOfItsEarlierForm)
{
    for (const KernelCase& c : earlierFormCases()) {
        KernelInputs in = makeInputs(c);
        if (c.name == centreName)
            in.distancesFp[2] = toIntFp(8.5);
        const AstronomyParameters& ap = in.ap;
        const uint32_t n = ap.number_streams;
        const IntFp* dxFp = ap.aux_bg_profile ? in.dxFp.data() : nullptr;
        const StreamConstantsIntFp* scFp = in.scFp.empty() ? nullptr : in.scFp.data();
        std::vector<double> tmps(n + 1, -1.0), frozenTmps(n + 1, -1.0);
        std::vector<IntFp> tmpsFp(n + 1), frozenTmpsFp(n + 1);
        memset(tmpsFp.data(), 0x5A, tmpsFp.size() * sizeof(IntFp));
        memset(frozenTmpsFp.data(), 0x5A, frozenTmpsFp.size() * sizeof(IntFp));
        double bg = prob_arm_novfp(&ap, scFp, dxFp, in.distancesFp.data(), in.weightsFp.data(), &in.losFp, in.gMid,
                                   in.multiplier, tmps.data(), tmpsFp.data());
        double frozenBg = frozen_novfp::frozen_prob_arm_novfp(&ap, scFp, dxFp, in.distancesFp.data(),
                                                              in.weightsFp.data(), &in.losFp, in.gMid,
                                                              in.multiplier, frozenTmps.data(), frozenTmpsFp.data());
        EXPECT_EQ(doubleBits(bg), doubleBits(frozenBg)) << c.name << ": background";
        for (uint32_t j = 0; j <= n; ++j) {
            EXPECT_EQ(doubleBits(tmps[j]), doubleBits(frozenTmps[j])) << c.name << ": stream " << j;
            EXPECT_EQ(memcmp(&tmpsFp[j], &frozenTmpsFp[j], sizeof(IntFp)), 0) << c.name << ": IntFp sum " << j;
        }
    }
}

/* The portable kernels against their earlier form, whose sums went through
 * streamTmps and whose constants were read at every point: the same bits,
 * with and without the auxiliary profile, with the general powers and at
 * alpha = delta = 1. */
/* Each portable kernel on every case against its earlier form: fast at
 * alpha = delta = 1, slow with the general powers; tag names the form. */
void expectTheEarlierFormsBits(const std::vector<KernelCase>& cases, const std::string& tag)
{
    for (const KernelCase& c : cases) {
        KernelInputs in = makeInputs(c);
        if (c.name == centreName)
            in.distances[2] = 8.5;
        for (int general = 0; general < 2; ++general) {
            AstronomyParameters ap = in.ap;
            ap.alpha = general ? 0.8 : 1.0;
            ap.alpha_delta = general ? 2.3 : 3.0;
            const uint32_t n = ap.number_streams;
            const double* dx = ap.aux_bg_profile ? in.dx.data() : nullptr;
            const StreamConstants* sc = in.sc.empty() ? nullptr : in.sc.data();
            std::vector<double> tmps(n + 1, -1.0), frozenTmps(n + 1, -1.0);
            const ProbabilityKernel k = general ? probabilities_slow_hprob : probabilities_fast_hprob;
            const ProbabilityKernel frozen = general ? frozen_portable::frozen_probabilities_slow_hprob
                                                     : frozen_portable::frozen_probabilities_fast_hprob;
            const double bg =
                k(&ap, sc, dx, in.distances.data(), in.weights.data(), in.los, in.gMid, in.multiplier, tmps.data());
            const double frozenBg = frozen(&ap, sc, dx, in.distances.data(), in.weights.data(), in.los, in.gMid,
                                           in.multiplier, frozenTmps.data());
            const std::string what = std::string(general ? "probabilities_slow_hprob" : "probabilities_fast_hprob") +
                                     tag + ", " + c.name;
            EXPECT_EQ(doubleBits(bg), doubleBits(frozenBg)) << what << ": background";
            for (uint32_t j = 0; j <= n; ++j)
                EXPECT_EQ(doubleBits(tmps[j]), doubleBits(frozenTmps[j])) << what << ": stream " << j;
        }
    }
}

TEST(PortableKernels, KeepTheBitsOfTheirEarlierForm)
{
    expectTheEarlierFormsBits(earlierFormCases(), "");
}

} // namespace

/* ---- The integer kernel's vector forms ---- */

/* The forms other than the portable one this processor runs; the portable
 * form is the one the tests above hold to the long double sums. */
std::vector<NovfpForm> vectorFormsHere()
{
    std::vector<NovfpForm> forms;
    for (int f = NOVFP_FORM_PORTABLE + 1; f < NOVFP_FORMS; ++f)
        if (novfpFormAvailable((NovfpForm)f))
            forms.push_back((NovfpForm)f);
    return forms;
}

/* Restores the form the program started with. */
struct FormGuard {
    NovfpForm saved = novfpActiveForm();
    ~FormGuard() { novfpUseForm(saved); }
};

/* Operands at the edges of every selection the arithmetic makes: zero,
 * mantissas at 1 and just below 2, the square root's segment bounds and the
 * reciprocal's seed bounds, exponents at their 16-bit limits, around the
 * exponential's cut-off (u = s log2 e from 1 to 1024) and where an addend
 * is shifted out (64 places). */
std::vector<IntFp> edgeOperands()
{
    std::vector<uint64_t> mantissas = {UINT64_C(1) << 63, (UINT64_C(1) << 63) + 1, ~UINT64_C(0),
                                       ~UINT64_C(0) - 1, UINT64_C(0xB504F333F9DE6484), UINT64_C(0xB8AA3B295C17F0BB),
                                       UINT64_C(0xC000000000000000)};
    for (uint32_t bound : {0x1837F051u, 0x3504F333u, 0x5744FCCAu})
        for (int d = -1; d <= 1; ++d)
            mantissas.push_back((UINT64_C(1) << 63) | ((uint64_t)(bound + d) << 32) | 0xFFFFFFFFu);
    for (uint64_t k = 1; k < 16; ++k) {
        mantissas.push_back((UINT64_C(1) << 63) | (k << 59));
        mantissas.push_back(((UINT64_C(1) << 63) | (k << 59)) - 1);
    }
    const int exponents[] = {-32768, -32767, -16385, -1100, -66, -65, -64, -63, -62, -2, -1, 0, 1, 2,
                             8, 9, 10, 11, 62, 63, 64, 65, 1023, 16383, 16384, 32766, 32767};
    std::vector<IntFp> v;
    for (uint64_t m : mantissas)
        for (int e : exponents)
            for (uint16_t s : {(uint16_t)0, (uint16_t)0xFFFF})
                v.push_back(intFpParts(m, e, s));
    v.push_back(intFpParts(0, -32768, 0));
    v.push_back(intFpParts(0, -32768, 0xFFFF));
    return v;
}

TEST(NoVfpForms, ArithmeticMatchesThePortableFormBitForBit)
{
    const std::vector<NovfpForm> forms = vectorFormsHere();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";

    /* Every pair of edge operands, then random ones: exponents near each
     * other (sums that carry, cancel or shift out) and across the range. */
    const std::vector<IntFp> edges = edgeOperands();
    std::vector<IntFp> a, b;
    for (const IntFp& x : edges)
        for (const IntFp& y : edges) {
            a.push_back(x);
            b.push_back(y);
        }
    std::mt19937_64 gen(27);
    const size_t randomCount = 1000000;
    for (size_t i = 0; i < randomCount; ++i) {
        const uint64_t m = gen() | (UINT64_C(1) << 63);
        const int e = (i & 1) ? (int)(gen() % 64) - 32 : (int)(gen() % 65536) - 32768;
        const int spread = (i & 2) ? (int)(gen() % 5) - 2 : (int)(gen() % 140) - 70;
        const uint16_t s = (gen() & 1) ? 0xFFFF : 0;
        a.push_back(intFpParts(m, e, s));
        /* half of the pairs share their upper bits: cancellation */
        const uint64_t mb = (i & 4) ? (m ^ (gen() >> (gen() % 64))) | (UINT64_C(1) << 63) : gen() | (UINT64_C(1) << 63);
        b.push_back(intFpParts(mb, (int16_t)(e + spread), (gen() & 1) ? 0xFFFF : 0));
    }
    /* The exponential's arguments: s >= 0 from tiny to past the cut-off. */
    std::vector<IntFp> s;
    for (size_t i = 0; i < randomCount; ++i)
        s.push_back(intFpParts(gen() | (UINT64_C(1) << 63), (int)(gen() % 80) - 70, 0));
    for (const IntFp& x : edges)
        s.push_back(intFpParts(mantissaOf(x), x.exponent, 0));
    for (double v : {0.0, 0.5, 1.0, 0.6931471805599453, 2.0, 700.0, 709.7827, 709.7828, 1e10})
        s.push_back(novfpFromDouble(v));

    struct Op {
        NovfpOp op;
        const char* name;
        const std::vector<IntFp>* a;
        const std::vector<IntFp>* b;
    };
    const Op ops[] = {{NOVFP_OP_MUL, "product", &a, &b},
                      {NOVFP_OP_ADD, "sum", &a, &b},
                      {NOVFP_OP_POINT_SUM, "sum over the points", &a, &b},
                      {NOVFP_OP_SQRT, "square root", &a, nullptr},
                      {NOVFP_OP_RECIPROCAL, "reciprocal", &a, nullptr},
                      {NOVFP_OP_EXP_NEG, "exponential", &s, nullptr}};
    for (const Op& op : ops) {
        const size_t n = op.a->size();
        std::vector<IntFp> sqrtArgs;
        const IntFp* x = op.a->data();
        if (op.op == NOVFP_OP_SQRT) { /* a square root of v >= 0 */
            sqrtArgs = *op.a;
            for (IntFp& v : sqrtArgs)
                v.sign = 0;
            x = sqrtArgs.data();
        }
        std::vector<IntFp> want(n);
        ASSERT_EQ(novfpApply(NOVFP_FORM_PORTABLE, op.op, x, op.b ? op.b->data() : nullptr, want.data(), n), 0);
        for (NovfpForm f : forms) {
            std::vector<IntFp> got(n);
            ASSERT_EQ(novfpApply(f, op.op, x, op.b ? op.b->data() : nullptr, got.data(), n), 0);
            size_t mismatches = 0;
            for (size_t i = 0; i < n; ++i)
                if (memcmp(&got[i], &want[i], sizeof(IntFp)) != 0 && ++mismatches <= 3)
                    ADD_FAILURE() << novfpFormName(f) << ", " << op.name << " of " << std::hex << mantissaOf(x[i])
                                  << " e " << std::dec << x[i].exponent << " s " << x[i].sign << " (operand "
                                  << i << "): " << std::hex << mantissaOf(got[i]) << " e " << std::dec
                                  << got[i].exponent << " instead of " << std::hex << mantissaOf(want[i]) << " e "
                                  << std::dec << want[i].exponent;
            EXPECT_EQ(mismatches, 0u) << novfpFormName(f) << ", " << op.name;
        }
    }
}

/* Every form of the whole kernel gives the portable form's bits: every
 * convolve from 1 to 20 (blocks with unused lanes), 0 to 6 streams (more
 * than one pass), both profiles and the point at the Galactic centre. */
TEST(NoVfpForms, KernelMatchesThePortableFormBitForBit)
{
    const std::vector<NovfpForm> forms = vectorFormsHere();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    std::vector<KernelCase> cases = earlierFormCases();
    const StreamSetup farStream = {30.0, {2.0, -1.5, 0.2}, {0.5, 0.5, 1.0}, 0.9};
    for (uint32_t n = 1; n <= 20; ++n) {
        KernelCase c;
        c.name = "convolve " + std::to_string(n) + ", 3 streams";
        c.convolve = n;
        c.aux = (int)(n & 1);
        c.streams = {nearStream, crossingStream, farStream};
        c.rMin = 4.0;
        c.rMax = 34.0;
        c.l = 12.0;
        c.b = 61.0;
        cases.push_back(c);
    }
    FormGuard guard;
    for (const KernelCase& c : cases) {
        KernelInputs in = makeInputs(c);
        if (c.name == centreName)
            in.distancesFp[2] = toIntFp(8.5);
        const AstronomyParameters& ap = in.ap;
        const uint32_t n = ap.number_streams;
        const IntFp* dxFp = ap.aux_bg_profile ? in.dxFp.data() : nullptr;
        const StreamConstantsIntFp* scFp = in.scFp.empty() ? nullptr : in.scFp.data();
        auto run = [&](NovfpForm f, std::vector<double>& tmps, std::vector<IntFp>& tmpsFp) {
            EXPECT_EQ(novfpUseForm(f), 0);
            tmps.assign(n + 1, -1.0);
            tmpsFp.resize(n + 1);
            memset(tmpsFp.data(), 0x5A, tmpsFp.size() * sizeof(IntFp));
            return prob_arm_novfp(&ap, scFp, dxFp, in.distancesFp.data(), in.weightsFp.data(), &in.losFp, in.gMid,
                                  in.multiplier, tmps.data(), tmpsFp.data());
        };
        std::vector<double> want, got;
        std::vector<IntFp> wantFp, gotFp;
        const double wantBg = run(NOVFP_FORM_PORTABLE, want, wantFp);
        for (NovfpForm f : forms) {
            const double bg = run(f, got, gotFp);
            EXPECT_EQ(doubleBits(bg), doubleBits(wantBg)) << novfpFormName(f) << ", " << c.name << ": background";
            for (uint32_t j = 0; j <= n; ++j) {
                EXPECT_EQ(doubleBits(got[j]), doubleBits(want[j])) << novfpFormName(f) << ", " << c.name << ": stream " << j;
                EXPECT_EQ(memcmp(&gotFp[j], &wantFp[j], sizeof(IntFp)), 0)
                    << novfpFormName(f) << ", " << c.name << ": IntFp sum " << j;
            }
        }
    }
}

/* The same-sign sum, which the kernel's sums over the points take where
 * every term is positive: for operands of equal sign it gives the general
 * sum's bits in every form, zeros included. By hand: the table; then every
 * pair of edge operands of equal sign and random pairs against the portable
 * form's general sum. */
TEST(NoVfpForms, SameSignSumIsTheSumForOperandsOfEqualSign)
{
    std::vector<NovfpForm> forms = vectorFormsHere();
    forms.insert(forms.begin(), NOVFP_FORM_PORTABLE);
    const uint64_t one = UINT64_C(1) << 63;
    struct Case {
        const char* what;
        IntFp a, b, sum;
    };
    const IntFp zero = intFpParts(0, -32768, 0), negZero = intFpParts(0, -32768, 0xFFFF);
    const Case cases[] = {
        {"the +0 a sum starts from, twice", zero, zero, zero},
        {"-0 twice", negZero, negZero, negZero},
        {"+0 and 1", zero, intFpParts(one, 0, 0), intFpParts(one, 0, 0)},
        {"1 and +0", intFpParts(one, 0, 0), zero, intFpParts(one, 0, 0)},
        {"an underflowed term (+0) and a sum near the zero's exponent", intFpParts(one | 5, -32704, 0), zero,
         intFpParts(one | 5, -32704, 0)},
        {"+0 and a value at the zero's exponent", zero, intFpParts(one | 3, -32768, 0), intFpParts(one | 3, -32768, 0)},
        {"shifted by 63: the last bit", intFpParts(one, 0, 0), intFpParts(one, -63, 0), intFpParts(one | 1, 0, 0)},
        {"shifted by 64: dropped", intFpParts(one, 0, 0), intFpParts(~UINT64_C(0), -64, 0), intFpParts(one, 0, 0)},
        {"the smaller first", intFpParts(one, -64, 0), intFpParts(one, 0, 0), intFpParts(one, 0, 0)},
        /* (2^64 - 1) + (2^63 + 1) = 2^64 + 2^63: the carry shifted in */
        {"a carry", intFpParts(~UINT64_C(0), 0, 0), intFpParts(one | 1, 0, 0), intFpParts(UINT64_C(3) << 62, 1, 0)},
        {"-1.5 and -1.5", intFpParts(UINT64_C(3) << 62, 0, 0xFFFF), intFpParts(UINT64_C(3) << 62, 0, 0xFFFF),
         intFpParts(UINT64_C(3) << 62, 1, 0xFFFF)},
        {"a carry at the largest exponent wraps", intFpParts(one, 32767, 0), intFpParts(one, 32767, 0),
         intFpParts(one, -32768, 0)},
    };
    for (const Case& c : cases)
        for (NovfpForm f : forms)
            for (NovfpOp op : {NOVFP_OP_ADD, NOVFP_OP_ADD_SAME_SIGN, NOVFP_OP_POINT_SUM, NOVFP_OP_POINT_SUM_SAME_SIGN}) {
                IntFp got;
                ASSERT_EQ(novfpApply(f, op, &c.a, &c.b, &got, 1), 0);
                EXPECT_EQ(mantissaOf(got), mantissaOf(c.sum)) << novfpFormName(f) << ", op " << op << ": " << c.what;
                EXPECT_EQ(got.exponent, c.sum.exponent) << novfpFormName(f) << ", op " << op << ": " << c.what;
                EXPECT_EQ(got.sign, c.sum.sign) << novfpFormName(f) << ", op " << op << ": " << c.what;
            }

    const std::vector<IntFp> edges = edgeOperands();
    std::vector<IntFp> a, b;
    for (const IntFp& x : edges)
        for (const IntFp& y : edges)
            if (x.sign == y.sign) {
                a.push_back(x);
                b.push_back(y);
            }
    std::mt19937_64 gen(2727);
    for (int i = 0; i < 1000000; ++i) {
        const uint16_t s = (gen() & 1) ? 0xFFFF : 0;
        const int e = (i & 1) ? (int)(gen() % 64) - 32 : (int)(gen() % 65536) - 32768;
        a.push_back(intFpParts(gen() | one, e, s));
        b.push_back((i & 6) == 6 ? intFpParts(0, -32768, s)
                                 : intFpParts(gen() | one, (int16_t)(e + (int)(gen() % 140) - 70), s));
    }
    const size_t n = a.size();
    std::vector<IntFp> want(n), got(n);
    ASSERT_EQ(novfpApply(NOVFP_FORM_PORTABLE, NOVFP_OP_ADD, a.data(), b.data(), want.data(), n), 0);
    for (NovfpForm f : forms)
        for (NovfpOp op : {NOVFP_OP_ADD_SAME_SIGN, NOVFP_OP_POINT_SUM_SAME_SIGN}) {
            ASSERT_EQ(novfpApply(f, op, a.data(), b.data(), got.data(), n), 0);
            size_t mismatches = 0;
            for (size_t i = 0; i < n; ++i)
                if (memcmp(&got[i], &want[i], sizeof(IntFp)) != 0 && ++mismatches <= 3)
                    ADD_FAILURE() << novfpFormName(f) << ", op " << op << ": " << std::hex << mantissaOf(a[i])
                                  << " e " << std::dec << a[i].exponent << " + " << std::hex << mantissaOf(b[i]) << " e " << std::dec
                                  << b[i].exponent << " s " << a[i].sign << ": " << std::hex << mantissaOf(got[i])
                                  << " e " << std::dec << got[i].exponent << " instead of " << std::hex
                                  << mantissaOf(want[i]) << " e " << std::dec << want[i].exponent;
            EXPECT_EQ(mismatches, 0u) << novfpFormName(f) << ", op " << op;
        }
}

/* The kernel's sums take the same-sign sum only where the call's weights,
 * r0 and qInvSqr are +0 or positive and finite; a call with a negative,
 * -0, infinite or NaN weight (0 * inf gives -NaN), r0 = -0 or a negative
 * qInvSqr keeps the general sums. Every form against the earlier form of
 * 89e9c29 (general sums throughout), bit for bit, with positive weights as
 * the control. */
TEST(NoVfpForms, HostileWeightsKeepTheBitsOfTheGeneralSums)
{
    std::vector<NovfpForm> forms = vectorFormsHere();
    forms.insert(forms.begin(), NOVFP_FORM_PORTABLE);
    struct Change {
        const char* what;
        int weight; /* the weight changed, or -1 */
        double value;
    };
    const Change changes[] = {
        {"positive weights", -1, 0.0},      {"a negative weight", 3, -0.4},   {"a -0 weight", 0, -0.0},
        {"a +0 weight", 5, 0.0},            {"an infinite weight", 2, INFINITY}, {"a NaN weight", 6, NAN},
        {"a -NaN weight", 1, -NAN},         {"r0 = -0", -2, -0.0},             {"r0 = NaN", -2, NAN},
        {"a negative r0", -2, -3.0},        {"a negative qInvSqr", -3, -2.0},
    };
    std::vector<KernelCase> bases;
    for (const KernelCase& c : earlierFormCases())
        if (c.convolve >= 7 && c.streams.size() >= 2)
            bases.push_back(c);
    FormGuard guard;
    for (const KernelCase& base : bases)
        for (const Change& change : changes) {
            KernelInputs in = makeInputs(base);
            if (change.weight >= 0)
                in.weightsFp[change.weight] = toIntFp(change.value);
            else if (change.weight == -2)
                in.ap.r0_fp = toIntFp(change.value);
            else if (change.weight == -3)
                in.ap.q_inv_sqr_fp = toIntFp(change.value);
            const AstronomyParameters& ap = in.ap;
            const uint32_t n = ap.number_streams;
            const IntFp* dxFp = ap.aux_bg_profile ? in.dxFp.data() : nullptr;
            const std::string what = base.name + ", " + change.what;
            std::vector<double> want(n + 1, -1.0), got;
            std::vector<IntFp> wantFp(n + 1), gotFp;
            memset(wantFp.data(), 0x5A, wantFp.size() * sizeof(IntFp));
            const double wantBg =
                frozen_novfp::frozen_prob_arm_novfp(&ap, in.scFp.data(), dxFp, in.distancesFp.data(), in.weightsFp.data(),
                                                    &in.losFp, in.gMid, in.multiplier, want.data(), wantFp.data());
            for (NovfpForm f : forms) {
                ASSERT_EQ(novfpUseForm(f), 0);
                got.assign(n + 1, -1.0);
                gotFp.resize(n + 1);
                memset(gotFp.data(), 0x5A, gotFp.size() * sizeof(IntFp));
                const double bg = prob_arm_novfp(&ap, in.scFp.data(), dxFp, in.distancesFp.data(), in.weightsFp.data(),
                                                 &in.losFp, in.gMid, in.multiplier, got.data(), gotFp.data());
                EXPECT_EQ(doubleBits(bg), doubleBits(wantBg)) << novfpFormName(f) << ", " << what << ": background";
                for (uint32_t j = 0; j <= n; ++j) {
                    EXPECT_EQ(doubleBits(got[j]), doubleBits(want[j])) << novfpFormName(f) << ", " << what << ": stream " << j;
                    EXPECT_EQ(memcmp(&gotFp[j], &wantFp[j], sizeof(IntFp)), 0)
                        << novfpFormName(f) << ", " << what << ": IntFp sum " << j;
                }
            }
        }
}

TEST(NoVfpForms, ChoiceOfTheForm)
{
    FormGuard guard;
    EXPECT_TRUE(novfpFormAvailable(NOVFP_FORM_PORTABLE));
    EXPECT_TRUE(novfpFormAvailable(novfpActiveForm()));
    EXPECT_EQ(novfpUseForm(NOVFP_FORM_PORTABLE), 0);
    EXPECT_EQ(novfpActiveForm(), NOVFP_FORM_PORTABLE);
    EXPECT_EQ(novfpUseForm(NOVFP_FORMS), 1);
    EXPECT_EQ(novfpActiveForm(), NOVFP_FORM_PORTABLE);
    EXPECT_STREQ(novfpFormName(NOVFP_FORM_AVX512), "avx512");
    EXPECT_STREQ(novfpFormName(NOVFP_FORM_ARM), "arm");
#if !defined(__x86_64__)
    EXPECT_FALSE(novfpFormAvailable(NOVFP_FORM_AVX2));
    EXPECT_FALSE(novfpFormAvailable(NOVFP_FORM_AVX512));
#endif
    /* every 32-bit ARM processor in ARM state has the ARM form, and no other
     * host */
#if defined(__arm__) && !defined(__thumb__)
    EXPECT_TRUE(novfpFormAvailable(NOVFP_FORM_ARM));
#else
    EXPECT_FALSE(novfpFormAvailable(NOVFP_FORM_ARM));
#endif
}

/* The earlier-form cases and blocks around the kernels' blocks of points:
 * every convolve from 1 to 20 with three streams (six where sixStreams is
 * set: passes of four and two), both profiles, and blocks with a term past
 * the exponential's cut-off or in range. */
std::vector<KernelCase> blockCases(bool sixStreams)
{
    std::vector<KernelCase> cases = earlierFormCases();
    const StreamSetup farStream = {30.0, {2.0, -1.5, 0.2}, {0.5, 0.5, 1.0}, 0.9};
    for (uint32_t n = 1; n <= 20; ++n) {
        KernelCase c;
        c.name = "convolve " + std::to_string(n) + ", 3 streams";
        c.convolve = n;
        c.aux = (int)(n & 1);
        c.streams = {nearStream, crossingStream, farStream};
        if (sixStreams) {
            c.name += " and 3 more";
            c.streams.insert(c.streams.end(), {farStream, nearStream, crossingStream});
        }
        c.rMin = 4.0;
        c.rMax = 34.0;
        c.l = 12.0;
        c.b = 61.0;
        cases.push_back(c);
    }
    for (uint32_t n : {8u, 16u, 20u}) { /* s from 0.1 to 3200: some blocks past the cut-off */
        KernelCase c;
        c.name = "cut-off, convolve " + std::to_string(n);
        c.convolve = n;
        c.aux = 0;
        c.rMin = 0.5;
        c.rMax = 80.0;
        c.l = 0.0;
        c.b = 0.0;
        c.streams = {{0.0, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 1.0}};
        cases.push_back(c);
    }
    return cases;
}

/* The VFP kernels in lanes, where the processor has them, give the bits of
 * their blocks: every convolve from 1 to 20, up to six streams, both
 * profiles, the Galactic centre, and blocks with a term past the
 * exponential's cut-off (the value-by-value path) or in range. */
TEST(VfpWide, MatchesTheBlockKernelsBitForBit)
{
    const int saved = vfpWideActive();
    if (vfpUseWide(1) != 0)
        GTEST_SKIP() << "no wide form on this processor";
    const std::vector<KernelCase> cases = blockCases(false);
    for (const KernelCase& c : cases) {
        KernelInputs in = makeInputs(c);
        if (c.name == centreName)
            in.distances[2] = 8.5;
        for (auto k : {kVfp, kVfpv3}) {
            std::vector<double> want, got;
            vfpUseWide(0);
            const double wantBg = runKernel(k, in, want);
            vfpUseWide(1);
            const double bg = runKernel(k, in, got);
            EXPECT_EQ(doubleBits(bg), doubleBits(wantBg)) << kernelName(k) << ", " << c.name << ": background";
            for (size_t j = 0; j < want.size(); ++j)
                EXPECT_EQ(doubleBits(got[j]), doubleBits(want[j])) << kernelName(k) << ", " << c.name << ": stream " << j;
        }
    }
    vfpUseWide(saved);
}

/* The portable kernels in lanes (fpExpBlock's exponentials, and the fast
 * kernel's geometry for whole blocks of eight points) and one point at a
 * time give the bits of their earlier form, which called fpExp point by
 * point: the block cases with six streams, both profiles, the general
 * powers and alpha = delta = 1. */
TEST(PortableKernels, LanesKeepTheBitsOfTheEarlierForm)
{
    const int saved = fpExpLanesActive();
    for (int lanes = 0; lanes < 2; ++lanes)
        if (fpExpUseLanes(lanes) == 0) /* without lanes on this processor: point by point only */
            expectTheEarlierFormsBits(blockCases(true), lanes ? " (lanes)" : " (point by point)");
    fpExpUseLanes(saved);
}
