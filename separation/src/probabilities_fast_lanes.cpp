/* The fast kernel's geometry in AVX-512 lanes (see probabilities_fast_lanes.h). */
#include "probabilities_fast_lanes.h"

#if defined(HALCYRA_FAST_LANES)

#include <string.h>

#include <immintrin.h>

namespace {

typedef double D8 __attribute__((vector_size(64)));

// Enables AVX-512 function by function, so the rest of the program keeps its baseline
// instructions. The helpers carry it too, as they pass 64-byte vectors and are inlined into the
// kernel. The caller has to know that the processor has the unit.
#define FAST_LANES __attribute__((target("avx512f")))

FAST_LANES inline D8 splat(double v)
{
    D8 r = {v, v, v, v, v, v, v, v};
    return r;
}

FAST_LANES inline D8 load8(const double* p)
{
    D8 r;
    memcpy(&r, p, sizeof(r));
    return r;
}

FAST_LANES inline void store8(double* p, D8 v)
{
    memcpy(p, &v, sizeof(v));
}

} // namespace

FAST_LANES void fastBlockLanes(const FastBlockConstants* k, const double* r, const double* w, const double* dx,
                               const StreamLocal* streams, uint32_t count, double* h, double* args)
{
    const D8 rv = load8(r);
    const D8 x = rv * splat(k->los_x) + splat(k->m_sun_r0);
    const D8 y = rv * splat(k->los_y);
    const D8 z = rv * splat(k->los_z);
    // With h null the background is skipped, and neither w nor dx is read.
    if (h) {
        const D8 wv = load8(w);
        const D8 s = (x * x + y * y) + (z * z) * splat(k->q_inv_sqr);
        /* the masked form with every lane set: no undefined vector to start from */
        const D8 rg = (D8)_mm512_mask_sqrt_pd((__m512d)s, 0xFF, (__m512d)s);
        const D8 rs = rg + splat(k->r0);
        // The grouping fixes the rounding of each product, so it must stay as written to keep the
        // lanes equal to the scalar kernel.
        D8 t = wv / (rg * (rs * (rs * rs)));
        if (k->aux) {
            const D8 g = splat(k->g_mid) + load8(dx);
            t = t + wv * (((g * g) * splat(k->bg_a) + g * splat(k->bg_b)) + splat(k->bg_c));
        }
        store8(h, t);
    }
    for (uint32_t j = 0; j < count; ++j) {
        const StreamLocal& st = streams[j];
        const D8 ddx = x - splat(st.c0);
        const D8 ddy = y - splat(st.c1);
        const D8 ddz = z - splat(st.c2);
        const D8 t = (ddx * splat(st.a0) + ddy * splat(st.a1)) + ddz * splat(st.a2);
        // Removes the component along the stream's axis, which leaves the perpendicular offset
        // when (a0, a1, a2) has unit length.
        const D8 ex = ddx - splat(st.a0) * t;
        const D8 ey = ddy - splat(st.a1) * t;
        const D8 ez = ddz - splat(st.a2) * t;
        const D8 s2 = (ex * ex + ey * ey) + ez * ez;
        // Stores only the argument; the exponential is left to the caller. Each stream fills its
        // own row of eight, so args needs room for 8 * count doubles, and point 3 of stream 2 goes
        // to args[19].
        store8(args + 8 * j, (-s2) * splat(st.sigma_sq2_inv));
    }
}

#endif
