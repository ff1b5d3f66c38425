/* The portable probability kernels and the choice of the kernel in use.
 *
 * For one line of sight the kernels sum, over the convolution points, the
 * background density and every stream's density, then scale both by the
 * caller's multiplier. The order of every sum and product is part of the
 * result. */
#include "probabilities.h"
#include "probabilities_fast_lanes.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* The kernels read their arguments into locals first: the stream sums and
 * the stream and model constants then stay in registers, since nothing the
 * loop writes can alias them, and each pass is compiled for its stream
 * count. Streams are taken in passes of at most streamsPerPass; each
 * stream's sum still runs in point order, and the background is summed in
 * the first pass only. Every value is computed by the same operations in
 * the same order as the plain loop. */
static const uint32_t streamsPerPass = 4;

/* The argument of stream j's Gaussian tube density at (x, y, z); the
 * density is fpExp of it, weighted. */
static inline double streamArgument(const StreamLocal& s, double x, double y, double z)
{
    const double dx = x - s.c0;
    const double dy = y - s.c1;
    const double dz = z - s.c2;
    const double t = (dx * s.a0 + dy * s.a1) + dz * s.a2;
    const double ex = dx - s.a0 * t;
    const double ey = dy - s.a1 * t;
    const double ez = dz - s.a2 * t;
    const double s2 = (ex * ex + ey * ey) + ez * ez;
    return (-s2) * s.sigma_sq2_inv;
}

/* Points a block: their geometry (for the fast profile in lanes where
 * fpExpBlock has them, probabilities_fast_lanes.h), then their
 * exponentials together (fpExpBlock), then every term added in point
 * order. */
static const int blockPoints = 8;

/* One pass over the points for Count streams (a constant, so that the
 * sums stay in registers); the background is summed when background is
 * set. fast: alpha = 1 and alpha_delta = 3, 1 / (rg rs^3) without pow and
 * the auxiliary term added to it before the sum; otherwise the general
 * powers, each term added to the sum in turn. */
template <bool fast, uint32_t Count>
static inline void pass(const AstronomyParameters* __restrict ap, const StreamLocal* __restrict streams,
                        bool background, const double* __restrict dx, const double* __restrict distances,
                        const double* __restrict weights, const LineOfSight& los, double g_mid, double* bgSum,
                        double* __restrict out)
{
    const int convolve = (int) ap->convolve;
    const int aux = ap->aux_bg_profile;
    const double m_sun_r0 = ap->m_sun_r0, q_inv_sqr = ap->q_inv_sqr, r0 = ap->r0;
    const double alpha = ap->alpha, alpha_delta = ap->alpha_delta;
    const double bg_a = ap->bg_a, bg_b = ap->bg_b, bg_c = ap->bg_c;
    double bg = *bgSum;
    double sums[Count > 0 ? Count : 1];
    for (uint32_t j = 0; j < Count; ++j)
        sums[j] = 0.0;

#if defined(HALCYRA_FAST_LANES)
    const FastBlockConstants lanes = { los.x, los.y, los.z, m_sun_r0, q_inv_sqr, r0, g_mid, bg_a, bg_b, bg_c, aux };
    const bool inLanes = fast && fpExpLanesActive();
#endif
    for (int first = 0; first < convolve; first += blockPoints) {
        const int points = convolve - first < blockPoints ? convolve - first : blockPoints;
        double args[(Count > 0 ? Count : 1) * blockPoints]; /* stream j's at [j * blockPoints + point] */
        double densities[(Count > 0 ? Count : 1) * blockPoints];
#if defined(HALCYRA_FAST_LANES)
        if (inLanes && points == blockPoints) {
            double h[blockPoints];
            fastBlockLanes(&lanes, distances + first, weights + first, aux ? dx + first : NULL, streams, Count,
                           background ? h : NULL, args);
            if (background)
                for (int k = 0; k < blockPoints; ++k)
                    bg = bg + h[k];
        } else
#endif
        for (int k = 0; k < points; ++k) {
            const int i = first + k;
            const double w = weights[i];
            const double r = distances[i];
            const double x = r * los.x + m_sun_r0;
            const double y = r * los.y;
            const double z = r * los.z;

            if (background) {
                const double rg = sqrt((x * x + y * y) + (z * z) * q_inv_sqr);
                const double rs = rg + r0;
                if (fast) {
                    double h = w / (rg * (rs * (rs * rs)));
                    if (aux) {
                        const double g = g_mid + dx[i];
                        h = h + w * (((g * g) * bg_a + g * bg_b) + bg_c);
                    }
                    bg = bg + h;
                } else {
                    bg = bg + w / (pow(rg, alpha) * pow(rs, alpha_delta));
                    if (aux) {
                        const double g = g_mid + dx[i];
                        bg = bg + w * (((g * g) * bg_a + g * bg_b) + bg_c);
                    }
                }
            }

            for (uint32_t j = 0; j < Count; ++j)
                args[j * blockPoints + k] = streamArgument(streams[j], x, y, z);
        }
        if (Count == 0)
            continue;
        if (points == blockPoints)
            fpExpBlock(args, densities, (int) Count * blockPoints);
        else
            for (uint32_t j = 0; j < Count; ++j)
                fpExpBlock(args + j * blockPoints, densities + j * blockPoints, points);
        for (int k = 0; k < points; ++k) {
            const double w = weights[first + k];
            for (uint32_t j = 0; j < Count; ++j)
                sums[j] = sums[j] + densities[j * blockPoints + k] * w;
        }
    }

    for (uint32_t j = 0; j < Count; ++j)
        out[j] = sums[j];
    *bgSum = bg;
}

template <bool fast>
static inline double kernel(const AstronomyParameters* __restrict ap, const StreamConstants* __restrict sc,
                            const double* __restrict dx, const double* __restrict distances,
                            const double* __restrict weights, LineOfSight los, double g_mid, double multiplier,
                            double* __restrict streamTmps)
{
    const uint32_t nStreams = ap->number_streams;
    double bg = 0.0;

    uint32_t first = 0;
    do {
        const uint32_t count = nStreams - first < streamsPerPass ? nStreams - first : streamsPerPass;
        const bool background = first == 0;
        StreamLocal streams[streamsPerPass];
        double sums[streamsPerPass];
        for (uint32_t j = 0; j < count; ++j) {
            const StreamConstants& k = sc[first + j];
            streams[j] = { k.a[0], k.a[1], k.a[2], k.c[0], k.c[1], k.c[2], k.sigma_sq2_inv };
        }
        switch (count) {
        case 0: pass<fast, 0>(ap, streams, background, dx, distances, weights, los, g_mid, &bg, sums); break;
        case 1: pass<fast, 1>(ap, streams, background, dx, distances, weights, los, g_mid, &bg, sums); break;
        case 2: pass<fast, 2>(ap, streams, background, dx, distances, weights, los, g_mid, &bg, sums); break;
        case 3: pass<fast, 3>(ap, streams, background, dx, distances, weights, los, g_mid, &bg, sums); break;
        default: pass<fast, 4>(ap, streams, background, dx, distances, weights, los, g_mid, &bg, sums); break;
        }

        for (uint32_t j = 0; j < count; ++j)
            streamTmps[first + j] = sums[j] * multiplier;
        first += count;
    } while (first < nStreams);

    return bg * multiplier;
}

double probabilities_slow_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
                                const double* dx, const double* distances, const double* weights,
                                LineOfSight los, double g_mid, double multiplier, double* streamTmps)
{
    return kernel<false>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
}

double probabilities_fast_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
                                const double* dx, const double* distances, const double* weights,
                                LineOfSight los, double g_mid, double multiplier, double* streamTmps)
{
    return kernel<true>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
}

static KernelChoice doubleKernel(KernelId id, ProbabilityKernel k)
{
    KernelChoice c = { id, KERNEL_LAYOUT_DOUBLE, k, NULL };
    return c;
}

static KernelChoice intFpKernel(KernelId id, ProbabilityKernelIntFp k)
{
    KernelChoice c = { id, KERNEL_LAYOUT_INTFP, NULL, k };
    return c;
}

int selectProbabilityKernel(KernelChoice* choice, int fastHProb, int vfpLevel)
{
    if (!fastHProb) {
        *choice = doubleKernel(KERNEL_SLOW, probabilities_slow_hprob);
        return 0;
    }

    switch (vfpLevel) {
    case 0:
        *choice = intFpKernel(KERNEL_NOVFP, prob_arm_novfp);
        return 0;
    case 1:
        *choice = doubleKernel(KERNEL_VFP, prob_arm_vfp);
        return 0;
    case 2:
        *choice = doubleKernel(KERNEL_VFPV3, prob_arm_vfpv3);
        return 0;
    default:
        return 1;
    }
}

int kernelVfpLevelNeeded(KernelId id)
{
#if defined(__arm__)
    if (id == KERNEL_VFP)
        return 1;
    if (id == KERNEL_VFPV3)
        return 2;
#else
    (void) id;
#endif
    return 0;
}

/* Why the kernel id cannot run a model of this profile on a processor of
 * this VFP level, written into why (size bytes): 0 when it can, else 1. */
static int kernelRefusal(KernelId id, int fastHProb, int vfpLevel, char* why, size_t size)
{
    if (id != KERNEL_SLOW && !fastHProb) {
        snprintf(why, size, "Kernel '%s' needs the fast background profile (alpha = delta = 1)", kernelName(id));
        return 1;
    }
    if (vfpLevel < kernelVfpLevelNeeded(id)) {
        snprintf(why, size, "Kernel '%s' needs a %s unit, which this processor does not have", kernelName(id),
                 id == KERNEL_VFPV3 ? "VFPv3" : "VFP");
        return 1;
    }
    if (id < KERNEL_SLOW || id > KERNEL_NOVFP) {
        snprintf(why, size, "No kernel to force");
        return 1;
    }
    return 0;
}

int forceProbabilityKernel(KernelChoice* choice, KernelId id, int fastHProb, int vfpLevel, FILE* messages)
{
    char why[160];
    if (kernelRefusal(id, fastHProb, vfpLevel, why, sizeof(why))) {
        fprintf(messages, "%s\n", why);
        return 1;
    }

    switch (id) {
    case KERNEL_SLOW:
        *choice = doubleKernel(id, probabilities_slow_hprob);
        break;
    case KERNEL_FAST:
        *choice = doubleKernel(id, probabilities_fast_hprob);
        break;
    case KERNEL_VFP:
        *choice = doubleKernel(id, prob_arm_vfp);
        break;
    case KERNEL_VFPV3:
        *choice = doubleKernel(id, prob_arm_vfpv3);
        break;
    default:
        *choice = intFpKernel(id, prob_arm_novfp);
        break;
    }
    return 0;
}

int chooseModelKernel(KernelId requested, double alpha, double delta, int vfpLevel, KernelId* chosen,
                      std::string* why)
{
    const int fast = isFastProfile(alpha, delta);
    char buf[512];
    if (requested == KERNEL_AUTOMATIC) {
        KernelChoice choice;
        if (selectProbabilityKernel(&choice, fast, vfpLevel) == 0) {
            *chosen = choice.id;
            return 0;
        }
        snprintf(buf, sizeof(buf), "no kernel for the VFP level %d of this processor", vfpLevel);
        *why = buf;
        return 1;
    }
    if (requested != KERNEL_SLOW && !fast) {
        snprintf(buf, sizeof(buf),
                 "kernel '%s' needs the fast background profile (alpha = 1 and delta = 1); "
                 "the model has alpha = %.17g and delta = %.17g",
                 kernelShortName(requested), alpha, delta);
        *why = buf;
        return 1;
    }
    char refusal[160];
    if (kernelRefusal(requested, fast, vfpLevel, refusal, sizeof(refusal))) {
        *why = std::string("kernel '") + kernelShortName(requested) + "' cannot run here: " + refusal;
        return 1;
    }
    *chosen = requested;
    return 0;
}

int isFastProfile(double alpha, double delta)
{
    return alpha == 1.0 && delta == 1.0;
}

/* The one table of kernel names, in id order; the automatic choice has a
 * short spelling too. */
static const char* const kernelNames[] = { "automatic", "slow", "fast", "vfp", "vfpv3", "novfp" };
static const unsigned kernelCount = sizeof(kernelNames) / sizeof(kernelNames[0]);
static const char automaticShortName[] = "auto";

const char* kernelName(KernelId id)
{
    const unsigned i = (unsigned) id;
    return i < kernelCount ? kernelNames[i] : "unknown";
}

const char* kernelShortName(KernelId id)
{
    return id == KERNEL_AUTOMATIC ? automaticShortName : kernelName(id);
}

int kernelFromName(const char* name, KernelId* id)
{
    for (unsigned i = 0; i < kernelCount; ++i) {
        if (strcmp(name, kernelNames[i]) == 0 || (i == KERNEL_AUTOMATIC && strcmp(name, automaticShortName) == 0)) {
            *id = (KernelId) i;
            return 0;
        }
    }
    return 1;
}

std::string kernelNameList(int shortNames, const char* between, const char* last)
{
    std::string list;
    for (unsigned i = 0; i < kernelCount; ++i) {
        if (i)
            list += i + 1 == kernelCount ? last : between;
        list += shortNames ? kernelShortName((KernelId) i) : kernelName((KernelId) i);
    }
    return list;
}
