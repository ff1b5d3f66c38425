/* The portable probability kernels and the choice of the kernel in use.
 *
 * For one line of sight the kernels sum, over the convolution points, the
 * background density and every stream's density, then scale both by the
 * caller's multiplier. The order of every sum and product is part of the
 * result. */
#include "probabilities.h"

#include <math.h>
#include <string.h>

/* A convolution point r kpc along the line of sight: galactocentric
 * position, flattened halo radius and radius plus core. */
typedef struct {
    double x, y, z;
    double rg, rs;
} PointPosition;

static inline PointPosition pointPosition(const AstronomyParameters* ap, LineOfSight los, double r)
{
    PointPosition p;
    p.x = r * los.x + ap->m_sun_r0;
    p.y = r * los.y;
    p.z = r * los.z;
    p.rg = sqrt((p.x * p.x + p.y * p.y) + (p.z * p.z) * ap->q_inv_sqr);
    p.rs = p.rg + ap->r0;
    return p;
}

/* Sum of stream j's Gaussian tube density at (x, y, z), weighted, added
 * into streamTmps for every stream in index order. */
static inline void addStreamTerms(const AstronomyParameters* ap, const StreamConstants* sc, double x, double y,
                                  double z, double w, double* streamTmps)
{
    for (uint32_t j = 0; j < ap->number_streams; ++j) {
        const double* a = sc[j].a;
        const double* c = sc[j].c;
        const double dx = x - c[0];
        const double dy = y - c[1];
        const double dz = z - c[2];
        const double t = (dx * a[0] + dy * a[1]) + dz * a[2];
        const double ex = dx - a[0] * t;
        const double ey = dy - a[1] * t;
        const double ez = dz - a[2] * t;
        const double s2 = (ex * ex + ey * ey) + ez * ez;
        streamTmps[j] = streamTmps[j] + fpExp((-s2) * sc[j].sigma_sq2_inv) * w;
    }
}

static inline double scaleResults(const AstronomyParameters* ap, double bg, double multiplier, double* streamTmps)
{
    const double result = bg * multiplier;
    if (ap->number_streams > 0) {
        for (uint32_t j = 0; j < ap->number_streams; ++j)
            streamTmps[j] = streamTmps[j] * multiplier;
    }
    return result;
}

double probabilities_slow_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
                                const double* dx, const double* distances, const double* weights,
                                LineOfSight los, double g_mid, double multiplier, double* streamTmps)
{
    for (uint32_t j = 0; j < ap->number_streams; ++j)
        streamTmps[j] = 0.0;
    double bg = 0.0;

    const int convolve = (int) ap->convolve;
    for (int i = 0; i < convolve; ++i) {
        const double w = weights[i];
        const PointPosition p = pointPosition(ap, los, distances[i]);

        bg = bg + w / (pow(p.rg, ap->alpha) * pow(p.rs, ap->alpha_delta));
        if (ap->aux_bg_profile) {
            const double g = g_mid + dx[i];
            bg = bg + w * (((g * g) * ap->bg_a + g * ap->bg_b) + ap->bg_c);
        }

        addStreamTerms(ap, sc, p.x, p.y, p.z, w, streamTmps);
    }

    return scaleResults(ap, bg, multiplier, streamTmps);
}

double probabilities_fast_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
                                const double* dx, const double* distances, const double* weights,
                                LineOfSight los, double g_mid, double multiplier, double* streamTmps)
{
    for (uint32_t j = 0; j < ap->number_streams; ++j)
        streamTmps[j] = 0.0;
    double bg = 0.0;

    const int convolve = (int) ap->convolve;
    for (int i = 0; i < convolve; ++i) {
        const double w = weights[i];
        const PointPosition p = pointPosition(ap, los, distances[i]);

        /* alpha = 1, alpha_delta = 3: 1 / (rg rs^3) without pow. */
        double h = w / (p.rg * (p.rs * (p.rs * p.rs)));
        if (ap->aux_bg_profile) {
            const double g = g_mid + dx[i];
            h = h + w * (((g * g) * ap->bg_a + g * ap->bg_b) + ap->bg_c);
        }
        bg = bg + h;

        addStreamTerms(ap, sc, p.x, p.y, p.z, w, streamTmps);
    }

    return scaleResults(ap, bg, multiplier, streamTmps);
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

int forceProbabilityKernel(KernelChoice* choice, KernelId id, int fastHProb, int vfpLevel, FILE* messages)
{
    if (id != KERNEL_SLOW && !fastHProb) {
        fprintf(messages, "Kernel '%s' needs the fast background profile (alpha = delta = 1)\n", kernelName(id));
        return 1;
    }
    if (vfpLevel < kernelVfpLevelNeeded(id)) {
        fprintf(messages, "Kernel '%s' needs a %s unit, which this processor does not have\n", kernelName(id),
                id == KERNEL_VFPV3 ? "VFPv3" : "VFP");
        return 1;
    }

    switch (id) {
    case KERNEL_SLOW:
        *choice = doubleKernel(id, probabilities_slow_hprob);
        return 0;
    case KERNEL_FAST:
        *choice = doubleKernel(id, probabilities_fast_hprob);
        return 0;
    case KERNEL_VFP:
        *choice = doubleKernel(id, prob_arm_vfp);
        return 0;
    case KERNEL_VFPV3:
        *choice = doubleKernel(id, prob_arm_vfpv3);
        return 0;
    case KERNEL_NOVFP:
        *choice = intFpKernel(id, prob_arm_novfp);
        return 0;
    default:
        fprintf(messages, "No kernel to force\n");
        return 1;
    }
}

static const char* const kernelNames[] = { "automatic", "slow", "fast", "vfp", "vfpv3", "novfp" };

const char* kernelName(KernelId id)
{
    const unsigned i = (unsigned) id;
    return i < sizeof(kernelNames) / sizeof(kernelNames[0]) ? kernelNames[i] : "unknown";
}

int kernelFromName(const char* name, KernelId* id)
{
    for (unsigned i = 0; i < sizeof(kernelNames) / sizeof(kernelNames[0]); ++i) {
        if (strcmp(name, kernelNames[i]) == 0) {
            *id = (KernelId) i;
            return 0;
        }
    }
    return 1;
}
