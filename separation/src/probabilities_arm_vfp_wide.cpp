/* The VFP kernels in AVX-512 lanes (see probabilities_arm_vfp_wide.h). */
#include "probabilities_arm_vfp_wide.h"

#if defined(HALCYRA_VFP_WIDE)

#include <immintrin.h>

#include "probabilities_arm_vfp_common.h"

namespace {

int hostHasWide()
{
    __builtin_cpu_init(); /* also before the other files' constructors */
    return __builtin_cpu_supports("avx512f");
}

/* Chosen before main runs. */
int wideActive = hostHasWide();

} // namespace

// Asks the processor again instead of reading wideActive, since an earlier call may have turned
// the flag off on a host that has the unit. A refused request returns before the assignment, so
// the previous choice stands.
int vfpUseWide(int on)
{
    if (on && !hostHasWide())
        return 1;
    wideActive = on != 0;
    return 0;
}

int vfpWideActive(void)
{
    return wideActive;
}

#pragma GCC push_options
#pragma GCC target("avx512f")
/* GCC 12's AVX-512 intrinsics start some results from an undefined vector
 * initialised from itself, which its flow analysis reports. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

typedef double D8 __attribute__((vector_size(64)));
typedef int64_t I8 __attribute__((vector_size(64)));
typedef uint64_t U8 __attribute__((vector_size(64)));

inline D8 splat(double v)
{
    D8 r = {v, v, v, v, v, v, v, v};
    return r;
}

// The copy through memcpy sets no alignment on p, so a block may start at any element of the
// arrays.
inline D8 load8(const double* p)
{
    D8 r;
    memcpy(&r, p, sizeof(r));
    return r;
}

inline D8 sqrt8(D8 v)
{
    return (D8)_mm512_sqrt_pd((__m512d)v);
}

/* vfpExpReduced in every lane (every n in range). */
inline D8 expReduced8(D8 x, D8 n)
{
    // Takes n times ln 2 off in two parts, the high one first, so that the low part can restore
    // digits a single rounded constant would lose. Folding the two subtractions into one changes
    // the result bits.
    D8 r = (x - n * splat(vfpLn2High)) - n * splat(vfpLn2Low);
    D8 p = splat(vfpExpCoeff[11]);
    for (int k = 10; k >= 0; --k)
        p = splat(vfpExpCoeff[k]) + p * r;
    /* n * 2^20 added to the upper word of p: n * 2^52 added to the bits */
    const U8 scale = (U8)__builtin_convertvector(n, I8) << 52;
    // The sum is done on integers so that n lands in the exponent field: n = -3 lowers it by 3 and
    // divides p by 8. This holds only while the exponent stays within the normal range, so the
    // caller tests every lane first.
    U8 bits;
    memcpy(&bits, &p, sizeof(bits));
    bits = bits + scale;
    D8 out;
    memcpy(&out, &bits, sizeof(out));
    return out;
}

template <bool Aux>
double kernel(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx, const double* distances,
              const double* weights, const LineOfSight& los, double g_mid, double multiplier, double* streamTmps)
{
    const uint32_t nStreams = ap->number_streams;
    const int32_t convolve = (int32_t)ap->convolve; /* a negative count has no points */
    double bg = 0.0;
    for (uint32_t j = 0; j < nStreams; ++j)
        streamTmps[j] = 0.0;

    int32_t i = 0;
    // Only full blocks run here. With convolve = 20 the blocks start at 0 and 8, and i = 16 leaves
    // four points to the tail; a negative count skips the loop.
    for (; convolve - i >= 8; i += 8) {
        const D8 r = load8(distances + i), w = load8(weights + i);
        const D8 x = splat(ap->m_sun_r0) + r * splat(los.x);
        const D8 y = r * splat(los.y);
        const D8 z = r * splat(los.z);
        const D8 rg = sqrt8((x * x + y * y) + (z * z) * splat(ap->q_inv_sqr));
        const D8 rs = rg + splat(ap->r0);
        D8 t = w / (((rs * rs) * rs) * rg);
        // Aux is a template constant, so the test costs nothing per block, and this loop reads dx
        // only when it is set.
        if (Aux) {
            const D8 h = load8(dx + i) + splat(g_mid);
            t = t + (splat(ap->bg_c) + h * (splat(ap->bg_b) + h * splat(ap->bg_a))) * w;
        }
        // Lanes are added one at a time in point order, because floating-point addition is not
        // associative and a pairwise sum across the vector could round differently.
        for (int k = 0; k < 8; ++k)
            bg = bg + t[k];

        for (uint32_t j = 0; j < nStreams; ++j) {
            const StreamConstants& s = sc[j];
            D8 ddx = x - splat(s.c[0]);
            D8 ddy = y - splat(s.c[1]);
            D8 ddz = z - splat(s.c[2]);
            // Length of the offset along the stream's axis a. Taking proj * a away leaves the part
            // perpendicular to the axis, provided a has unit length.
            const D8 proj = (splat(s.a[0]) * ddx + splat(s.a[1]) * ddy) + splat(s.a[2]) * ddz;
            ddx = ddx - proj * splat(s.a[0]);
            ddy = ddy - proj * splat(s.a[1]);
            ddz = ddz - proj * splat(s.a[2]);
            const D8 arg = -((ddx * ddx + ddy * ddy) + ddz * ddz) * splat(s.sigma_sq2_inv);
            // Adding the shifter rounds away the fraction bits and subtracting it gives back a
            // whole number: arg = -2 gives about -2.885, hence n = -3. The parentheses matter, as
            // a build that reassociates the sum would cancel the shifter and lose the rounding.
            const D8 n = (arg * splat(vfpInvLn2) + splat(vfpRoundingShifter)) - splat(vfpRoundingShifter);
            // Each lane becomes all ones or zero. A NaN compares false, so it counts as out of
            // range, and a single such lane sends the whole block through vfpExp.
            const I8 inRange = (n > splat(vfpExpLowerLimit)) & (n < splat(vfpExpUpperLimit));
            D8 e;
            bool all = true;
            for (int k = 0; k < 8; ++k)
                all = all && inRange[k] != 0;
            if (all) {
                e = expReduced8(arg, n);
            } else {
                for (int k = 0; k < 8; ++k)
                    e[k] = vfpExp(arg[k]);
            }
            const D8 terms = w * e;
            double sum = streamTmps[j];
            for (int k = 0; k < 8; ++k)
                sum = sum + terms[k];
            streamTmps[j] = sum;
        }
    }

    // The tail goes on from point i with the sums so far in bg and streamTmps. The multiplier has
    // not been applied to either of them yet.
    return vfpKernelTail<Aux>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps, i, bg);
}

} // namespace

// Call this only while vfpWideActive() is nonzero: the function is compiled for AVX-512 and does
// not test the processor itself.
double probVfpWide(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                   const double* distances, const double* weights, LineOfSight los, double g_mid,
                   double multiplier, double* streamTmps)
{
    if (ap->aux_bg_profile)
        return kernel<true>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
    return kernel<false>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

#else

// With no wide form in the build, only a request to switch it on fails; switching it off is
// already the case.
int vfpUseWide(int on)
{
    return on ? 1 : 0;
}

int vfpWideActive(void)
{
    return 0;
}

#endif
