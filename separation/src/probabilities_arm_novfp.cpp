/* prob_arm_novfp: the fast-profile kernel for processors without a
 * floating-point unit. Every intermediate is an IntFp value handled with
 * integer instructions only (64-bit mantissas); doubles appear only as bit
 * patterns, except the two final multiplications by the multiplier. The
 * kernel calls none of the IntFp engine's routines: its product, sum, square
 * root, reciprocal and exponential are its own
 * (probabilities_arm_novfp_arith.h). This file has the kernel written once
 * over its arithmetic, as the portable form and, on 32-bit ARM, the ARM form
 * (probabilities_arm_novfp_arm.h), the choice of the form that runs and the
 * arithmetic's entry points for the tests. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probabilities.h"
#include "probabilities_arm_novfp.h"
#include "probabilities_arm_novfp_arith.h"
#include "probabilities_arm_novfp_arm.h"
#include "probabilities_arm_novfp_forms.h"

IntFp novfpMul(IntFp a, IntFp b)
{
    return pack(mulFp(unpack(a), unpack(b)));
}

IntFp novfpSquare(IntFp a)
{
    return pack(squareFp(unpack(a)));
}

IntFp novfpAdd(IntFp a, IntFp b)
{
    return pack(addFp(unpack(a), unpack(b)));
}

IntFp novfpSqrt(IntFp v)
{
    return pack(sqrtFp(unpack(v)));
}

IntFp novfpReciprocal(IntFp d)
{
    return pack(reciprocalFp(unpack(d)));
}

IntFp novfpExpNeg(IntFp s)
{
    return pack(expNegFp(unpack(s)));
}

IntFp novfpFromDouble(double x)
{
    return pack(fpFromDoubleBits(x));
}

double novfpToDouble(IntFp x)
{
    return fpToDoubleBits(unpack(x));
}

namespace {

/* The kernel takes its points in blocks of Points: each step of the
 * arithmetic (a Horner step, a Newton step, a product) runs for every point
 * of the block before the next, so the independent points' dependent
 * chains overlap in the processor; the sums then take the block's terms in
 * point order. Every point's arithmetic is the one above, so the bits do
 * not depend on the block size. 32-bit ARM processors run one point at a
 * time (their registers hold one point's values). */
#if defined(__arm__)
const int pointsPerBlock = 1;
#else
const int pointsPerBlock = 4;
#endif

template <int Points>
inline void sqrtBlock(const Fp64* v, Fp64* out)
{
    const uint64_t* c[Points];
    uint64_t t[Points], acc[Points];
    for (int k = 0; k < Points; ++k) {
        c[k] = sqrtTable[sqrtSegment(v[k])];
        t[k] = v[k].m & ~topBit;
        acc[k] = c[k][0];
    }
    for (int j = 1; j <= 9; ++j)
        for (int k = 0; k < Points; ++k)
            acc[k] = c[k][j] - (mulHigh(t[k], acc[k]) << 1);
    for (int k = 0; k < Points; ++k)
        out[k] = sqrtResult(v[k], c[k][10] + (mulHigh(t[k], acc[k]) << 1));
}

template <int Points>
inline void reciprocalBlock(const Fp64* d, Fp64* out)
{
    uint64_t y[Points], t[Points];
    for (int k = 0; k < Points; ++k) {
        y[k] = reciprocalSeeds[(d[k].m >> 59) & 0xF];
        t[k] = d[k].m << 1;
    }
    for (int step = 0; step < 4; ++step)
        for (int k = 0; k < Points; ++k) {
            uint64_t yt = mulHigh(y[k], t[k]);
            uint64_t ym = yt + y[k];
            uint64_t eps = ((uint64_t)0 - ym) & ((uint64_t)(ym < yt) - 1);
            y[k] = y[k] + mulHigh(y[k], eps);
        }
    for (int k = 0; k < Points; ++k)
        out[k] = makeFp(y[k], -1 - d[k].e, d[k].s);
}

/* expNegFp for each point of the block */
template <int Points>
inline void expNegBlock(const Fp64* s, Fp64* out)
{
    ExpNegReduction r[Points];
    uint64_t acc[Points];
    for (int k = 0; k < Points; ++k) {
        r[k] = expNegReduce(s[k]);
        acc[k] = r[k].c[0];
    }
    for (int j = 1; j <= 8; ++j)
        for (int k = 0; k < Points; ++k)
            acc[k] = r[k].c[j] + mulHigh(r[k].fr, acc[k]);
    for (int k = 0; k < Points; ++k) {
        const uint64_t keep = (uint64_t)r[k].zero - 1;
        const int32_t keepE = (int32_t)(uint32_t)keep;
        out[k] = makeFp(acc[k] & keep, (r[k].n & keepE) | (zeroExponent & ~keepE), 0);
    }
}

/* The kernel's arithmetic, for the kernel below: the portable form's on
 * Fp64 values, in blocks of pointsPerBlock points. */
struct PortableArith {
    typedef Fp64 F;
    enum { points = pointsPerBlock };
    static F load(const IntFp& x) { return unpack(x); }
    static IntFp store(const F& x) { return pack(x); }
    static F fromDouble(double x) { return fpFromDoubleBits(x); }
    static double toDouble(const F& x) { return fpToDoubleBits(x); }
    static F zero() { return zeroFp(0); }
    static F mul(const F& a, const F& b) { return mulFp(a, b); }
    static F square(const F& a) { return squareFp(a); }
    static F add(const F& a, const F& b) { return addFp(a, b); }
    static F addSameSign(const F& a, const F& b) { return addSameSignFp(a, b); }
    static F negate(F a)
    {
        a.s ^= negativeSign;
        return a;
    }
    static bool isZero(const F& a) { return a.m == 0; }
    /* +0 where zero is set, else a */
    static F zeroWhere(bool zero, const F& a)
    {
        const uint32_t keep = (uint32_t)zero - 1;
        const uint64_t keep64 = ((uint64_t)keep << 32) | keep;
        return makeFp(a.m & keep64, (int32_t)(((uint32_t)a.e & keep) | ((uint32_t)(int32_t)zeroExponent & ~keep)),
                      a.s & keep);
    }
    template <int P> static void sqrt(const F* v, F* out) { sqrtBlock<P>(v, out); }
    template <int P> static void reciprocal(const F* d, F* out) { reciprocalBlock<P>(d, out); }
    template <int P> static void expNeg(const F* s, F* out) { expNegBlock<P>(s, out); }
};

#if defined(HALCYRA_NOVFP_ARM_FORM)
/* The ARM form's, one point at a time. */
struct ArmArith {
    typedef ArmFp F;
    enum { points = 1 };
    static F load(const IntFp& x) { return armUnpack(x); }
    static IntFp store(const F& x) { return armPack(x); }
    static F fromDouble(double x) { return armFromFp64(fpFromDoubleBits(x)); }
    static double toDouble(const F& x) { return fpToDoubleBits(armToFp64(x)); }
    static F zero() { return armFromFp64(zeroFp(0)); }
    static F mul(const F& a, const F& b) { return armMul(a, b); }
    static F square(const F& a) { return armSquare(a); }
    static F add(const F& a, const F& b) { return armAdd(a, b); }
    static F addSameSign(const F& a, const F& b) { return armAddSameSign(a, b); }
    static F negate(F a)
    {
        a.s = ~a.s;
        return a;
    }
    static bool isZero(const F& a) { return (a.lo | a.hi) == 0; }
    static F zeroWhere(bool zero, const F& a)
    {
        const uint32_t keep = (uint32_t)zero - 1;
        F r;
        r.lo = a.lo & keep;
        r.hi = a.hi & keep;
        r.e = (int32_t)(((uint32_t)a.e & keep) | (0x80000000u & ~keep));
        r.s = (int32_t)((uint32_t)a.s & keep);
        return r;
    }
    template <int P> static void sqrt(const F* v, F* out) { out[0] = armSqrt(v[0]); }
    template <int P> static void reciprocal(const F* d, F* out) { out[0] = armReciprocal(d[0]); }
    template <int P> static void expNeg(const F* s, F* out) { out[0] = armExpNeg(s[0]); }
};
#endif

/* The kernel over the arithmetic A: its values A::F, its blocks of
 * A::points points. */
template <class A>
struct Kernel {
    typedef typename A::F F;

    /* One stream's constants, unpacked once per call. */
    struct Stream {
        F a0, a1, a2;
        F negC0, negC1, negC2;
        F sigmaSq2Inv;
    };

    static Stream unpackStream(const StreamConstantsIntFp& s)
    {
        Stream r;
        r.a0 = A::load(s.a_fp[0]);
        r.a1 = A::load(s.a_fp[1]);
        r.a2 = A::load(s.a_fp[2]);
        r.negC0 = A::load(s.neg_c_fp[0]);
        r.negC1 = A::load(s.neg_c_fp[1]);
        r.negC2 = A::load(s.neg_c_fp[2]);
        r.sigmaSq2Inv = A::load(s.sigma_sq2_inv_fp);
        return r;
    }

    /* w e^(-|d|^2 sigma_sq2_inv) for the points (x, y, z) of a block, d the
     * offset from the stream's axis. */
    template <int Points>
    static void streamTerms(const Stream& s, const F* x, const F* y, const F* z, const F* w, F* out)
    {
        F scaled[Points];
        for (int k = 0; k < Points; ++k) {
            F dxs = A::add(x[k], s.negC0);
            F dys = A::add(y[k], s.negC1);
            F dzs = A::add(z[k], s.negC2);
            F proj = A::negate(A::add(A::add(A::mul(s.a0, dxs), A::mul(s.a1, dys)), A::mul(s.a2, dzs)));
            dxs = A::add(dxs, A::mul(proj, s.a0));
            dys = A::add(dys, A::mul(proj, s.a1));
            dzs = A::add(dzs, A::mul(proj, s.a2));
            /* squares are never negative */
            F len = A::addSameSign(A::addSameSign(A::square(dxs), A::square(dys)), A::square(dzs));
            scaled[k] = A::mul(len, s.sigmaSq2Inv);
        }
        F e[Points];
        A::template expNeg<Points>(scaled, e);
        for (int k = 0; k < Points; ++k)
            out[k] = A::mul(w[k], e[k]);
    }

    /* The constants of one call, unpacked. */
    struct Constants {
        F gMid, losX, losY, losZ, mSunR0, qInvSqr, r0, bgA, bgB, bgC;
        bool aux;
    };

    /* a + b; the same-sign sum where Positive says both are positive */
    template <bool Positive>
    static F sum(const F& a, const F& b)
    {
        return Positive ? A::addSameSign(a, b) : A::add(a, b);
    }

    /* The points i ... i + Points - 1: their background terms added to *bg
     * (when background is set) and their stream terms to sums, in point
     * order. Positive: the call's weights, r0 and qInvSqr are positive (see
     * run). */
    template <int Points, bool Positive>
    static void pointBlock(const Constants& kf, const Stream* streams, uint32_t count, bool background,
                           const IntFp* dx, const IntFp* distances, const IntFp* weights, int32_t i, F* bg,
                           bool* bgInfinite, F* sums)
    {
        F x[Points], y[Points], z[Points], w[Points];
        for (int k = 0; k < Points; ++k) {
            const F r = A::load(distances[i + k]);
            w[k] = A::load(weights[i + k]);
            z[k] = A::mul(r, kf.losZ);
            y[k] = A::mul(r, kf.losY);
            x[k] = A::add(kf.mSunR0, A::mul(r, kf.losX));
        }

        if (background) {
            F v[Points], rg[Points];
            for (int k = 0; k < Points; ++k) {
                F xy = A::addSameSign(A::square(x[k]), A::square(y[k]));
                F zq = A::mul(A::square(z[k]), kf.qInvSqr);
                v[k] = sum<Positive>(xy, zq);
            }
            A::template sqrt<Points>(v, rg);
            F denominator[Points], inverse[Points];
            for (int k = 0; k < Points; ++k) {
                F rs = sum<Positive>(rg[k], kf.r0);
                denominator[k] = A::mul(A::mul(A::square(rs), rs), rg[k]);
            }
            A::template reciprocal<Points>(denominator, inverse);
            for (int k = 0; k < Points; ++k) {
                const bool infinite = A::isZero(denominator[k]);
                *bgInfinite = *bgInfinite || infinite;
                F t = A::zeroWhere(infinite, A::mul(w[k], inverse[k]));
                if (kf.aux) {
                    F h = A::add(kf.gMid, A::load(dx[i + k]));
                    F q = A::add(A::mul(A::add(A::mul(h, kf.bgA), kf.bgB), h), kf.bgC);
                    t = A::add(t, A::mul(q, w[k])); /* q may be negative */
                    *bg = A::add(*bg, t);
                } else {
                    *bg = sum<Positive>(*bg, t);
                }
            }
        }

        for (uint32_t j = 0; j < count; ++j) {
            F terms[Points];
            streamTerms<Points>(streams[j], x, y, z, w, terms);
            for (int k = 0; k < Points; ++k)
                sums[j] = sum<Positive>(sums[j], terms[k]);
        }
    }

    /* Every point of a pass, in blocks of A::points. */
    template <bool Positive>
    static void pass(const Constants& kf, const Stream* streams, uint32_t count, bool background, const IntFp* dx,
                     const IntFp* distances, const IntFp* weights, int32_t convolve, F* bg, bool* bgInfinite,
                     F* sums)
    {
        int32_t i = 0;
        for (; i + A::points <= convolve; i += A::points)
            pointBlock<A::points, Positive>(kf, streams, count, background, dx, distances, weights, i, bg,
                                            bgInfinite, sums);
        for (; i < convolve; ++i)
            pointBlock<1, Positive>(kf, streams, count, background, dx, distances, weights, i, bg, bgInfinite, sums);
    }

    /* Streams handled per pass over the points: their constants and sums
     * stay in locals, which nothing else can alias. More streams take more
     * passes; each stream's sum still runs in point order, and the
     * background is summed in the first pass only. */
    static const uint32_t streamsPerPass = 4;

    /* A point exactly at the Galactic centre (rg = 0, so rs^3 * rg = 0) has
     * no finite background term: 1 / (rg * rs^3) grows without bound
     * there. The kernel then returns +infinity times the multiplier as its
     * background result, which is what the double kernels give (w / 0 =
     * +infinity); the streams' sums are computed as everywhere else.
     *
     * Where the weights are +0 or positive (positiveFinite), every stream
     * term w e^(...) has the sign 0 (the exponential's is 0, a product's
     * the operands' signs combined), and so has every background term when
     * r0 is positive too (rg is a square root, of the sign 0, so rs =
     * rg + r0, rs^3 rg and its reciprocal all have the sign 0), except with
     * the auxiliary profile, whose quadratic term may be negative; each sum
     * over the points starts at +0, and a sum of two values of the sign 0
     * has the sign 0. The same-sign sum of two operands of equal sign is
     * the general sum's result itself, for every mantissa and exponent,
     * zeros included (addSameSignFp; the ARM form's two sums agree for the
     * operands of the IntFp contract, which every value of the kernel is
     * when its inputs are: armAddSameSign). So these sums, and rg + r0 and
     * the sum of the squares and of the scaled z^2 (qInvSqr positive too),
     * take the same-sign sum, with the same bits. Otherwise (hostile input:
     * a negative, infinite or NaN weight, r0 = -0) every sum takes the
     * general sum, as before. */
    static double run(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                      const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los, double g_mid,
                      double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
    {
        const uint32_t nStreams = ap->number_streams;
        const int32_t convolve = (int32_t)ap->convolve; /* a negative count has no points */
        Constants kf;
        kf.aux = ap->aux_bg_profile != 0;
        kf.gMid = A::fromDouble(g_mid);
        kf.losX = A::load(los->x);
        kf.losY = A::load(los->y);
        kf.losZ = A::load(los->z);
        kf.mSunR0 = A::load(ap->m_sun_r0_fp);
        kf.qInvSqr = A::load(ap->q_inv_sqr_fp);
        kf.r0 = A::load(ap->r0_fp);
        kf.bgA = A::load(ap->bg_a_fp);
        kf.bgB = A::load(ap->bg_b_fp);
        kf.bgC = A::load(ap->bg_c_fp);
        F bg = A::zero();
        bool bgInfinite = false;
        const bool positive = sameSignSumsHold(weights, convolve, ap->r0_fp, ap->q_inv_sqr_fp);

        uint32_t first = 0;
        do {
            const uint32_t count = nStreams - first < streamsPerPass ? nStreams - first : streamsPerPass;
            const bool background = first == 0;
            Stream streams[streamsPerPass];
            F sums[streamsPerPass];
            for (uint32_t j = 0; j < count; ++j) {
                streams[j] = unpackStream(sc[first + j]);
                sums[j] = A::zero();
            }

            if (positive)
                pass<true>(kf, streams, count, background, dx, distances, weights, convolve, &bg, &bgInfinite, sums);
            else
                pass<false>(kf, streams, count, background, dx, distances, weights, convolve, &bg, &bgInfinite, sums);

            for (uint32_t j = 0; j < count; ++j) {
                streamTmpsIntFp[first + j] = A::store(sums[j]);
                streamTmps[first + j] = A::toDouble(sums[j]) * multiplier;
            }
            first += count;
        } while (first < nStreams);

        double bgValue = bgInfinite ? doubleFromBits(doubleInfinityBits) : A::toDouble(bg);
        return bgValue * multiplier;
    }
};

double probArmNovfpPortable(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                            const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                            double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    return Kernel<PortableArith>::run(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps,
                                      streamTmpsIntFp);
}

#if defined(HALCYRA_NOVFP_ARM_FORM)
double probArmNovfpArm(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                       const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los, double g_mid,
                       double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    return Kernel<ArmArith>::run(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps,
                                 streamTmpsIntFp);
}

/* novfpApply's ARM form */
void novfpApplyArm(NovfpOp op, const IntFp* a, const IntFp* b, IntFp* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const ArmFp x = armUnpack(a[i]);
        ArmFp r;
        switch (op) {
        case NOVFP_OP_MUL: r = armMul(x, armUnpack(b[i])); break;
        case NOVFP_OP_ADD:
        case NOVFP_OP_POINT_SUM: r = armAdd(x, armUnpack(b[i])); break;
        case NOVFP_OP_ADD_SAME_SIGN:
        case NOVFP_OP_POINT_SUM_SAME_SIGN: r = armAddSameSign(x, armUnpack(b[i])); break;
        case NOVFP_OP_SQRT: r = armSqrt(x); break;
        case NOVFP_OP_RECIPROCAL: r = armReciprocal(x); break;
        default: r = armExpNeg(x); break;
        }
        out[i] = armPack(r);
    }
}
#endif

} // namespace

/* ---- The forms and the one that runs ---- */

namespace {

int hostHasForm(NovfpForm form)
{
#if defined(HALCYRA_NOVFP_X86_FORMS)
    __builtin_cpu_init(); /* also where another file's constructor asks first */
#endif
    switch (form) {
    case NOVFP_FORM_PORTABLE:
        return 1;
#if defined(HALCYRA_NOVFP_X86_FORMS)
    case NOVFP_FORM_AVX2:
        return __builtin_cpu_supports("avx2");
    case NOVFP_FORM_AVX512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd");
#endif
#if defined(HALCYRA_NOVFP_ARM_FORM)
    case NOVFP_FORM_ARM:
        return 1;
#endif
    default:
        return 0;
    }
}

ProbabilityKernelIntFp formKernel(NovfpForm form)
{
    switch (form) {
#if defined(HALCYRA_NOVFP_X86_FORMS)
    case NOVFP_FORM_AVX2:
        return prob_arm_novfp_avx2;
    case NOVFP_FORM_AVX512:
        return prob_arm_novfp_avx512;
#endif
#if defined(HALCYRA_NOVFP_ARM_FORM)
    case NOVFP_FORM_ARM:
        return probArmNovfpArm;
#endif
    default:
        return probArmNovfpPortable;
    }
}

#if defined(HALCYRA_NOVFP_FORM)
/* A test build: the form the switch names, which this processor must have. */
#define HALCYRA_NOVFP_FORM_NAME_(x) #x
#define HALCYRA_NOVFP_FORM_NAME(x) HALCYRA_NOVFP_FORM_NAME_(x)
NovfpForm startingForm()
{
    const char* name = HALCYRA_NOVFP_FORM_NAME(HALCYRA_NOVFP_FORM);
    for (int f = 0; f < NOVFP_FORMS; ++f)
        if (strcmp(name, novfpFormName((NovfpForm)f)) == 0 && hostHasForm((NovfpForm)f))
            return (NovfpForm)f;
    fprintf(stderr, "This build runs the integer-only kernel's form '%s' only, which this processor cannot run\n",
            name);
    abort();
}
#else
NovfpForm startingForm()
{
    for (int f = NOVFP_FORMS - 1; f > 0; --f)
        if (hostHasForm((NovfpForm)f))
            return (NovfpForm)f;
    return NOVFP_FORM_PORTABLE;
}
#endif

/* Chosen before main runs, read by every call. */
NovfpForm activeForm = startingForm();
ProbabilityKernelIntFp activeKernel = formKernel(activeForm);

} // namespace

double prob_arm_novfp(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                      const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                      double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    return activeKernel(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps, streamTmpsIntFp);
}

int novfpFormAvailable(NovfpForm form)
{
    return hostHasForm(form);
}

NovfpForm novfpActiveForm(void)
{
    return activeForm;
}

int novfpUseForm(NovfpForm form)
{
    if (!hostHasForm(form))
        return 1;
    activeForm = form;
    activeKernel = formKernel(form);
    return 0;
}

const char* novfpFormName(NovfpForm form)
{
    static const char* const names[NOVFP_FORMS] = {"portable", "avx2", "avx512", "arm"};
    return (unsigned)form < NOVFP_FORMS ? names[form] : "unknown";
}

int novfpApply(NovfpForm form, NovfpOp op, const IntFp* a, const IntFp* b, IntFp* out, size_t n)
{
    if (!hostHasForm(form))
        return 1;
#if defined(HALCYRA_NOVFP_X86_FORMS)
    if (form == NOVFP_FORM_AVX2) {
        novfpApplyAvx2(op, a, b, out, n);
        return 0;
    }
    if (form == NOVFP_FORM_AVX512) {
        novfpApplyAvx512(op, a, b, out, n);
        return 0;
    }
#endif
#if defined(HALCYRA_NOVFP_ARM_FORM)
    if (form == NOVFP_FORM_ARM) {
        novfpApplyArm(op, a, b, out, n);
        return 0;
    }
#endif
    for (size_t i = 0; i < n; ++i) {
        switch (op) {
        case NOVFP_OP_MUL: out[i] = novfpMul(a[i], b[i]); break;
        case NOVFP_OP_ADD:
        case NOVFP_OP_POINT_SUM: out[i] = novfpAdd(a[i], b[i]); break;
        case NOVFP_OP_ADD_SAME_SIGN:
        case NOVFP_OP_POINT_SUM_SAME_SIGN: out[i] = pack(addSameSignFp(unpack(a[i]), unpack(b[i]))); break;
        case NOVFP_OP_SQRT: out[i] = novfpSqrt(a[i]); break;
        case NOVFP_OP_RECIPROCAL: out[i] = novfpReciprocal(a[i]); break;
        default: out[i] = novfpExpNeg(a[i]); break;
        }
    }
    return 0;
}
