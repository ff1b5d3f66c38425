/* The portable fast kernel's geometry for a block of eight points in
 * AVX-512 lanes (x86-64 processors with the unit, while fpExpBlock's lanes
 * are on): each lane one point with the operations of
 * probabilities_fast_hprob in their order (products, sums, the square root
 * and the quotient, none fused), so the same values. */
#ifndef PROBABILITIES_FAST_LANES_H
#define PROBABILITIES_FAST_LANES_H

#include <stdint.h>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HALCYRA_FAST_LANES 1
#endif

/* One stream's constants as the kernels read them. */
typedef struct {
    double a0, a1, a2;
    double c0, c1, c2;
    double sigma_sq2_inv;
} StreamLocal;

/* What the block's background terms read. */
typedef struct {
    double los_x, los_y, los_z;
    double m_sun_r0, q_inv_sqr, r0;
    double g_mid, bg_a, bg_b, bg_c;
    int aux;
} FastBlockConstants;

#if defined(HALCYRA_FAST_LANES)
/* For the eight points at r, w (and dx where k->aux is set): each point's
 * background term in h when h is not null, and stream j's exponential
 * argument of point p in args[j * 8 + p] for j < count. */
void fastBlockLanes(const FastBlockConstants* k, const double* r, const double* w, const double* dx,
                    const StreamLocal* streams, uint32_t count, double* h, double* args);
#endif

#endif
