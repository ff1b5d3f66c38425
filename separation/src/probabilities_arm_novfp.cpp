/* prob_arm_novfp: the fast-profile kernel for processors without a
 * floating-point unit. Every intermediate is an IntFp value handled with
 * integer instructions only (64-bit mantissas); doubles appear only as bit
 * patterns, except the two final multiplications by the multiplier. The
 * kernel calls none of the IntFp engine's routines: its product, sum, square
 * root, reciprocal and exponential are its own
 * (probabilities_arm_novfp_arith.h). This file has the kernel's portable
 * form, the choice of the form that runs and the arithmetic's entry points
 * for the tests. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probabilities.h"
#include "probabilities_arm_novfp.h"
#include "probabilities_arm_novfp_arith.h"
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

/* One stream's constants, unpacked once per call. */
struct StreamFp {
    Fp64 a0, a1, a2;
    Fp64 negC0, negC1, negC2;
    Fp64 sigmaSq2Inv;
};

inline StreamFp unpackStream(const StreamConstantsIntFp& s)
{
    StreamFp r;
    r.a0 = unpack(s.a_fp[0]);
    r.a1 = unpack(s.a_fp[1]);
    r.a2 = unpack(s.a_fp[2]);
    r.negC0 = unpack(s.neg_c_fp[0]);
    r.negC1 = unpack(s.neg_c_fp[1]);
    r.negC2 = unpack(s.neg_c_fp[2]);
    r.sigmaSq2Inv = unpack(s.sigma_sq2_inv_fp);
    return r;
}

/* w e^(-|d|^2 sigma_sq2_inv) for the points (x, y, z) of a block, d the
 * offset from the stream's axis. */
template <int Points>
inline void streamTerms(const StreamFp& s, const Fp64* x, const Fp64* y, const Fp64* z, const Fp64* w,
                        Fp64* out)
{
    Fp64 scaled[Points];
    for (int k = 0; k < Points; ++k) {
        Fp64 dxs = addFp(x[k], s.negC0);
        Fp64 dys = addFp(y[k], s.negC1);
        Fp64 dzs = addFp(z[k], s.negC2);
        Fp64 proj = addFp(addFp(mulFp(s.a0, dxs), mulFp(s.a1, dys)), mulFp(s.a2, dzs));
        proj.s ^= negativeSign;
        dxs = addFp(dxs, mulFp(proj, s.a0));
        dys = addFp(dys, mulFp(proj, s.a1));
        dzs = addFp(dzs, mulFp(proj, s.a2));
        Fp64 len = addFp(addFp(squareFp(dxs), squareFp(dys)), squareFp(dzs));
        scaled[k] = mulFp(len, s.sigmaSq2Inv);
    }
    Fp64 e[Points];
    expNegBlock<Points>(scaled, e);
    for (int k = 0; k < Points; ++k)
        out[k] = mulFp(w[k], e[k]);
}

/* Streams handled per pass over the points: their constants and sums stay
 * in locals, which nothing else can alias. More streams take more passes;
 * each stream's sum still runs in point order, and the background is summed
 * in the first pass only. */
const uint32_t streamsPerPass = 4;

/* The constants of one call, unpacked. */
struct KernelFp {
    Fp64 gMid, losX, losY, losZ, mSunR0, qInvSqr, r0, bgA, bgB, bgC;
    bool aux;
};

/* The points i ... i + Points - 1: their background terms added to *bg
 * (when background is set) and their stream terms to sums, in point
 * order. */
template <int Points>
inline void pointBlock(const KernelFp& kf, const StreamFp* streams, uint32_t count, bool background,
                       const IntFp* dx, const IntFp* distances, const IntFp* weights, int32_t i, Fp64* bg,
                       bool* bgInfinite, Fp64* sums)
{
    Fp64 x[Points], y[Points], z[Points], w[Points];
    for (int k = 0; k < Points; ++k) {
        const Fp64 r = unpack(distances[i + k]);
        w[k] = unpack(weights[i + k]);
        z[k] = mulFp(r, kf.losZ);
        y[k] = mulFp(r, kf.losY);
        x[k] = addFp(kf.mSunR0, mulFp(r, kf.losX));
    }

    if (background) {
        Fp64 v[Points], rg[Points];
        for (int k = 0; k < Points; ++k) {
            Fp64 xy = addFp(squareFp(x[k]), squareFp(y[k]));
            Fp64 zq = mulFp(squareFp(z[k]), kf.qInvSqr);
            v[k] = addFp(xy, zq);
        }
        sqrtBlock<Points>(v, rg);
        Fp64 denominator[Points], inverse[Points];
        for (int k = 0; k < Points; ++k) {
            Fp64 rs = addFp(rg[k], kf.r0);
            denominator[k] = mulFp(mulFp(squareFp(rs), rs), rg[k]);
        }
        reciprocalBlock<Points>(denominator, inverse);
        for (int k = 0; k < Points; ++k) {
            const bool infinite = denominator[k].m == 0;
            *bgInfinite = *bgInfinite || infinite;
            Fp64 t = mulFp(w[k], inverse[k]);
            if (infinite)
                t = zeroFp(0);
            if (kf.aux) {
                Fp64 h = addFp(kf.gMid, unpack(dx[i + k]));
                Fp64 q = addFp(mulFp(addFp(mulFp(h, kf.bgA), kf.bgB), h), kf.bgC);
                t = addFp(t, mulFp(q, w[k]));
            }
            *bg = addFp(*bg, t);
        }
    }

    for (uint32_t j = 0; j < count; ++j) {
        Fp64 terms[Points];
        streamTerms<Points>(streams[j], x, y, z, w, terms);
        for (int k = 0; k < Points; ++k)
            sums[j] = addFp(sums[j], terms[k]);
    }
}

} // namespace

/* A point exactly at the Galactic centre (rg = 0, so rs^3 * rg = 0) has no
 * finite background term: 1 / (rg * rs^3) grows without bound there. The
 * kernel then returns +infinity times the multiplier as its background
 * result, which is what the double kernels give (w / 0 = +infinity); the
 * streams' sums are computed as everywhere else. */
static double probArmNovfpPortable(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                      const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                      double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
{
    const uint32_t nStreams = ap->number_streams;
    const int32_t convolve = (int32_t)ap->convolve; /* a negative count has no points */
    KernelFp kf;
    kf.aux = ap->aux_bg_profile != 0;
    kf.gMid = fpFromDoubleBits(g_mid);
    kf.losX = unpack(los->x);
    kf.losY = unpack(los->y);
    kf.losZ = unpack(los->z);
    kf.mSunR0 = unpack(ap->m_sun_r0_fp);
    kf.qInvSqr = unpack(ap->q_inv_sqr_fp);
    kf.r0 = unpack(ap->r0_fp);
    kf.bgA = unpack(ap->bg_a_fp);
    kf.bgB = unpack(ap->bg_b_fp);
    kf.bgC = unpack(ap->bg_c_fp);
    Fp64 bg = zeroFp(0);
    bool bgInfinite = false;

    uint32_t first = 0;
    do {
        const uint32_t count = nStreams - first < streamsPerPass ? nStreams - first : streamsPerPass;
        const bool background = first == 0;
        StreamFp streams[streamsPerPass];
        Fp64 sums[streamsPerPass];
        for (uint32_t j = 0; j < count; ++j) {
            streams[j] = unpackStream(sc[first + j]);
            sums[j] = zeroFp(0);
        }

        int32_t i = 0;
        for (; i + pointsPerBlock <= convolve; i += pointsPerBlock)
            pointBlock<pointsPerBlock>(kf, streams, count, background, dx, distances, weights, i, &bg,
                                       &bgInfinite, sums);
        for (; i < convolve; ++i)
            pointBlock<1>(kf, streams, count, background, dx, distances, weights, i, &bg, &bgInfinite, sums);

        for (uint32_t j = 0; j < count; ++j) {
            streamTmpsIntFp[first + j] = pack(sums[j]);
            streamTmps[first + j] = fpToDoubleBits(sums[j]) * multiplier;
        }
        first += count;
    } while (first < nStreams);

    double bgValue = bgInfinite ? doubleFromBits(doubleInfinityBits) : fpToDoubleBits(bg);
    return bgValue * multiplier;
}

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
    static const char* const names[NOVFP_FORMS] = {"portable", "avx2", "avx512"};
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
    for (size_t i = 0; i < n; ++i) {
        switch (op) {
        case NOVFP_OP_MUL: out[i] = novfpMul(a[i], b[i]); break;
        case NOVFP_OP_ADD: out[i] = novfpAdd(a[i], b[i]); break;
        case NOVFP_OP_SQRT: out[i] = novfpSqrt(a[i]); break;
        case NOVFP_OP_RECIPROCAL: out[i] = novfpReciprocal(a[i]); break;
        default: out[i] = novfpExpNeg(a[i]); break;
        }
    }
    return 0;
}
