/* The arithmetic shared by the two VFP kernels (prob_arm_vfp, blocks of 4
 * points, and prob_arm_vfpv3, blocks of 8): their exponential, the geometry
 * of one point and the loop over the points.
 *
 * On ARM the two kernels are compiled for different floating-point units
 * (vfp and vfpv3). Everything here therefore has internal linkage: each
 * kernel gets its own copy, compiled for its own unit, and the linker never
 * merges an out-of-line copy built for the larger register set into the
 * kernel meant for the smaller one. */
#ifndef PROBABILITIES_ARM_VFP_COMMON_H
#define PROBABILITIES_ARM_VFP_COMMON_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "probabilities.h"

namespace {

/* Constants of the kernels' own exponential. */
const double vfpInvLn2 = 1.4426950408889634;
const double vfpLn2High = 0.693145751953125;
const double vfpLn2Low = 1.4286068203094173e-06;

/* Polynomial coefficients, c0 first; evaluated from c11 down. */
const double vfpExpCoeff[12] = {
    1.0,
    1.0,
    0.5000000000000019,
    0.1666666666666668,
    0.0416666666664881,
    0.008333333333319601,
    0.0013888888952314775,
    0.00019841269890047113,
    2.4801485482328494e-05,
    2.755724091857897e-06,
    2.763263963904103e-07,
    2.5110037605963777e-08,
};

/* n must lie strictly between these; at or below the lower one the result is
 * 0.0, at or above the upper one +infinity. */
const double vfpExpLowerLimit = -1022.0;
const double vfpExpUpperLimit = 1022.0;

/* 1.5 * 2^52: adding and subtracting it rounds any |v| < 2^51 to an integer
 * under the unit's rounding mode, which the program sets to round-to-nearest
 * (ties to even) before any kernel runs. No library call, no dependence on
 * how the compiler lowers a conversion. */
const double vfpRoundingShifter = 6755399441055744.0;

/* v rounded to an integer, nearest with ties to even, for |v| < 2^51 (a
 * larger |v| comes back as a value of about the same size). */
inline double vfpRoundToNearestEven(double v)
{
    double shifted = v + vfpRoundingShifter;
    return shifted - vfpRoundingShifter;
}

/* The exponential's integer part n of x * (1/ln 2), as a double (exact). */
inline double vfpExpIntegerPart(double x)
{
    return vfpRoundToNearestEven(x * vfpInvLn2);
}

inline bool vfpExpInRange(double n)
{
    return n > vfpExpLowerLimit && n < vfpExpUpperLimit;
}

/* p * 2^n for a p near 1 and an in-range n: n * 2^20 added to the upper
 * word of p. */
inline double vfpScaleByPowerOfTwo(double p, int32_t n)
{
    uint64_t bits;
    memcpy(&bits, &p, sizeof(bits));
    uint32_t upper = (uint32_t)(bits >> 32);
    uint32_t lower = (uint32_t)bits;
    upper += (uint32_t)n << 20;
    bits = ((uint64_t)upper << 32) | lower;
    double result;
    memcpy(&result, &bits, sizeof(result));
    return result;
}

/* e^x for an n already known to be in range. */
inline double vfpExpReduced(double x, double n)
{
    double r = (x - n * vfpLn2High) - n * vfpLn2Low;
    double p = vfpExpCoeff[11];
    for (int k = 10; k >= 0; --k)
        p = vfpExpCoeff[k] + p * r;
    return vfpScaleByPowerOfTwo(p, (int32_t)n);
}

/* e^x for one value on its own, with the limits of n applied. */
inline double vfpExp(double x)
{
    double n = vfpExpIntegerPart(x);
    if (n <= vfpExpLowerLimit)
        return 0.0;
    if (n >= vfpExpUpperLimit)
        return HUGE_VAL;
    if (n != n)
        return x; /* NaN in, NaN out */
    return vfpExpReduced(x, n);
}

/* The exponentials of a whole block with a single range test; a block with
 * any n out of range is handed to the value-by-value path. */
template <int Block>
inline void vfpExpBlock(const double* x, double* e)
{
    double n[Block];
    bool inRange = true;
    for (int k = 0; k < Block; ++k) {
        n[k] = vfpExpIntegerPart(x[k]);
        inRange = inRange & vfpExpInRange(n[k]);
    }
    if (inRange) {
        for (int k = 0; k < Block; ++k)
            e[k] = vfpExpReduced(x[k], n[k]);
    } else {
        for (int k = 0; k < Block; ++k)
            e[k] = vfpExp(x[k]);
    }
}

/* The unit's square root instruction. Without it (other hosts, or a build
 * that does not target the unit) the library's square root, which is the
 * same correctly rounded operation. */
inline double vfpSqrt(double v)
{
#if defined(__arm__) && defined(__ARM_FP) && (__ARM_FP & 8)
    double r;
    __asm__("vsqrt.f64 %P0, %P1" : "=w"(r) : "w"(v));
    return r;
#else
    return sqrt(v);
#endif
}

/* One point's position (x, y, z) and background term t. */
struct VfpPoint {
    double x, y, z, t;
};

template <bool Aux>
inline VfpPoint vfpPoint(const AstronomyParameters* ap, const LineOfSight& los, double r, double w,
                         const double* dx, int i, double g_mid)
{
    VfpPoint p;
    p.x = ap->m_sun_r0 + r * los.x;
    p.y = r * los.y;
    p.z = r * los.z;
    double rg = vfpSqrt((p.x * p.x + p.y * p.y) + (p.z * p.z) * ap->q_inv_sqr);
    double rs = rg + ap->r0;
    p.t = w / (((rs * rs) * rs) * rg);
    if (Aux) {
        double h = dx[i] + g_mid;
        p.t = p.t + (ap->bg_c + h * (ap->bg_b + h * ap->bg_a)) * w;
    }
    return p;
}

/* The argument of stream j's exponential at (x, y, z): minus the squared
 * distance from the stream axis times sigma_sq2_inv. */
inline double vfpStreamArgument(const StreamConstants& sc, double x, double y, double z)
{
    double dx = x - sc.c[0];
    double dy = y - sc.c[1];
    double dz = z - sc.c[2];
    double s = (sc.a[0] * dx + sc.a[1] * dy) + sc.a[2] * dz;
    dx = dx - s * sc.a[0];
    dy = dy - s * sc.a[1];
    dz = dz - s * sc.a[2];
    return -((dx * dx + dy * dy) + dz * dz) * sc.sigma_sq2_inv;
}

/* A kernel's end: the points from i on one at a time, their terms added to
 * bg and to the streams' sums in streamTmps, then the scaling by the
 * multiplier; returns the background's result. */
template <bool Aux>
inline double vfpKernelTail(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                            const double* distances, const double* weights, const LineOfSight& los, double g_mid,
                            double multiplier, double* streamTmps, int32_t i, double bg)
{
    const uint32_t nStreams = ap->number_streams;
    const int32_t convolve = (int32_t)ap->convolve;
    for (; i < convolve; ++i) {
        VfpPoint p = vfpPoint<Aux>(ap, los, distances[i], weights[i], dx, i, g_mid);
        bg = bg + p.t;
        for (uint32_t j = 0; j < nStreams; ++j)
            streamTmps[j] = streamTmps[j] + weights[i] * vfpExp(vfpStreamArgument(sc[j], p.x, p.y, p.z));
    }

    for (uint32_t j = 0; j < nStreams; ++j)
        streamTmps[j] = streamTmps[j] * multiplier;
    return bg * multiplier;
}

/* The kernel: blocks of Block points while at least Block remain, then one
 * point at a time. Sums run in point order for the background and for every
 * stream; the streams' sums live in streamTmps until the final scaling. */
template <int Block, bool Aux>
inline double vfpKernel(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                        const double* distances, const double* weights, const LineOfSight& los,
                        double g_mid, double multiplier, double* streamTmps)
{
    const uint32_t nStreams = ap->number_streams;
    const int32_t convolve = (int32_t)ap->convolve; /* a negative count has no points */
    double bg = 0.0;

    for (uint32_t j = 0; j < nStreams; ++j)
        streamTmps[j] = 0.0;

    int32_t i = 0;
    for (; convolve - i >= Block; i += Block) {
        VfpPoint p[Block];
        /* Geometry in interleaved pairs. */
        for (int k = 0; k < Block; k += 2) {
            p[k] = vfpPoint<Aux>(ap, los, distances[i + k], weights[i + k], dx, i + k, g_mid);
            p[k + 1] = vfpPoint<Aux>(ap, los, distances[i + k + 1], weights[i + k + 1], dx, i + k + 1, g_mid);
        }
        for (int k = 0; k < Block; ++k)
            bg = bg + p[k].t;

        for (uint32_t j = 0; j < nStreams; ++j) {
            double arg[Block];
            double e[Block];
            for (int k = 0; k < Block; ++k)
                arg[k] = vfpStreamArgument(sc[j], p[k].x, p[k].y, p[k].z);
            vfpExpBlock<Block>(arg, e);
            double sum = streamTmps[j];
            for (int k = 0; k < Block; ++k)
                sum = sum + weights[i + k] * e[k];
            streamTmps[j] = sum;
        }
    }

    return vfpKernelTail<Aux>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps, i, bg);
}

/* The auxiliary-profile test, made once per call. */
template <int Block>
inline double vfpKernelEntry(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                             const double* distances, const double* weights, const LineOfSight& los,
                             double g_mid, double multiplier, double* streamTmps)
{
    if (ap->aux_bg_profile)
        return vfpKernel<Block, true>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
    return vfpKernel<Block, false>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
}

} // namespace

#endif
