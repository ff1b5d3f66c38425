/* The portable kernels probabilities_slow_hprob and probabilities_fast_hprob
 * exactly as they were at commit 89e9c29, before their sums and constants
 * moved into locals: the straight-line reference the benchmarks time the
 * kernels against, and whose results they must equal bit for bit. Do not
 * edit. */
#ifndef BENCH_FROZEN_PORTABLE_KERNELS_H
#define BENCH_FROZEN_PORTABLE_KERNELS_H

#include <math.h>

#include "intfp.h"
#include "probabilities.h"

namespace frozen_portable {

/* A convolution point r kpc along the line of sight: galactocentric
 * position, flattened halo radius and radius plus core. */
typedef struct {
    double x, y, z;
    double rg, rs;
} PointPosition;

inline PointPosition pointPosition(const AstronomyParameters* ap, LineOfSight los, double r)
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
inline void addStreamTerms(const AstronomyParameters* ap, const StreamConstants* sc, double x, double y,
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

inline double scaleResults(const AstronomyParameters* ap, double bg, double multiplier, double* streamTmps)
{
    const double result = bg * multiplier;
    if (ap->number_streams > 0) {
        for (uint32_t j = 0; j < ap->number_streams; ++j)
            streamTmps[j] = streamTmps[j] * multiplier;
    }
    return result;
}

inline double frozen_probabilities_slow_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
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

inline double frozen_probabilities_fast_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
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

} // namespace frozen_portable

#endif
