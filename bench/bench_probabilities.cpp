/* Kernel calls per second of the portable kernels at convolve 120 with one
 * to three streams, on the tables a real cut builds, beside two references:
 * a straight-line loop with the same operations and engine calls in the
 * same order (fixed stream count, every sum and constant in a local), and
 * the kernels as they were at commit 89e9c29. scripts/bench-table.sh forms
 * the ratios. */
#include <math.h>

#include <benchmark/benchmark.h>

#include "frozen_portable_kernels.h"
#include "kernel_inputs.h"

namespace {

/* probabilities_fast_hprob for exactly N streams, written out. */
template <int N>
double straightLineFast(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                        const double* distances, const double* weights, LineOfSight los, double g_mid,
                        double multiplier, double* streamTmps)
{
    // Constants and running sums are held in locals and streamTmps is written only after the loop,
    // so no store inside the loop can alias an input and force it to be reloaded.
    double a[N][3], c[N][3], k[N], sums[N];
    for (int j = 0; j < N; ++j) {
        for (int d = 0; d < 3; ++d) {
            a[j][d] = sc[j].a[d];
            c[j][d] = sc[j].c[d];
        }
        k[j] = sc[j].sigma_sq2_inv;
        sums[j] = 0.0;
    }
    const double m_sun_r0 = ap->m_sun_r0, q_inv_sqr = ap->q_inv_sqr, r0 = ap->r0;
    const double bg_a = ap->bg_a, bg_b = ap->bg_b, bg_c = ap->bg_c;
    const bool aux = ap->aux_bg_profile != 0;
    const int convolve = (int) ap->convolve;
    double bg = 0.0;
    for (int i = 0; i < convolve; ++i) {
        const double w = weights[i], r = distances[i];
        const double x = r * los.x + m_sun_r0, y = r * los.y, z = r * los.z;
        const double rg = sqrt((x * x + y * y) + (z * z) * q_inv_sqr);
        const double rs = rg + r0;
        // 1 / (rg rs^3) replaces the general powers only for alpha = 1 and alpha_delta = 3.
        double h = w / (rg * (rs * (rs * rs)));
        if (aux) {
            const double g = g_mid + dx[i];
            // The auxiliary term joins h before h joins bg, as in the frozen fast kernel. The
            // frozen slow kernel adds the two to bg one after the other, which can round
            // differently.
            h = h + w * (((g * g) * bg_a + g * bg_b) + bg_c);
        }
        bg = bg + h;
        for (int j = 0; j < N; ++j) {
            const double ddx = x - c[j][0], ddy = y - c[j][1], ddz = z - c[j][2];
            // t is the component of the offset along the stream's axis a. Taking a t away leaves
            // the part across the axis, so s2 is the squared distance from it, provided that a has
            // unit length. With a = (0, 0, 1) and the offset (3, 4, 5), t is 5 and s2 is 9 + 16 =
            // 25.
            const double t = (ddx * a[j][0] + ddy * a[j][1]) + ddz * a[j][2];
            const double ex = ddx - a[j][0] * t, ey = ddy - a[j][1] * t, ez = ddz - a[j][2] * t;
            const double s2 = (ex * ex + ey * ey) + ez * ez;
            sums[j] = sums[j] + fpExp((-s2) * k[j]) * w;
        }
    }
    for (int j = 0; j < N; ++j)
        streamTmps[j] = sums[j] * multiplier;
    return bg * multiplier;
}

// Turns the run-time stream count into the template argument, behind the signature runKernel
// expects. A count other than 1 or 2 is computed as three streams, so callers must keep to 1 to 3.
double straightLine(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                    const double* distances, const double* weights, LineOfSight los, double g_mid, double multiplier,
                    double* streamTmps)
{
    switch (ap->number_streams) {
    case 1: return straightLineFast<1>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
    case 2: return straightLineFast<2>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
    default: return straightLineFast<3>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
    }
}

// The tables are built before the loop, so only kernel calls are timed. Successive iterations walk
// through the r steps and start over after the last, so the rate averages over the whole row
// instead of one step's data.
void runKernel(benchmark::State& state, ProbabilityKernel kernel, double alpha, double delta)
{
    KernelInputs in((uint32_t) state.range(0), alpha, delta);
    const LineOfSight los = in.los;
    double streamTmps[3];
    uint32_t i = 0;
    for (auto _ : state) {
        // Each r step owns convolve consecutive points: step 2 starts at 2 * 120 = 240.
        const size_t offset = (size_t) i * in.ap.convolve;
        double r = kernel(&in.ap, in.sc, in.sg.dx, in.distances + offset, in.weights + offset, los,
                          in.rsteps[i].g_mid, in.rsteps[i].volume_weight, streamTmps);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(streamTmps);
        i = (i + 1) % in.rSteps;
    }
    state.counters["calls/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
}

// An alpha of 0.8 needs the general powers; the fast rows pass 1.0 and 1.0 because their formula
// holds only there.
void BM_probabilities_slow_hprob(benchmark::State& state)
{
    runKernel(state, probabilities_slow_hprob, 0.8, 1.3);
}

void BM_probabilities_slow_hprob_89e9c29(benchmark::State& state)
{
    runKernel(state, frozen_portable::frozen_probabilities_slow_hprob, 0.8, 1.3);
}

void BM_probabilities_fast_hprob(benchmark::State& state)
{
    runKernel(state, probabilities_fast_hprob, 1.0, 1.0);
}

void BM_probabilities_fast_hprob_89e9c29(benchmark::State& state)
{
    runKernel(state, frozen_portable::frozen_probabilities_fast_hprob, 1.0, 1.0);
}

void BM_straight_line_fast(benchmark::State& state)
{
    runKernel(state, straightLine, 1.0, 1.0);
}

} // namespace

// The argument is the stream count. It may not exceed 3, the length of streamTmps in runKernel.
BENCHMARK(BM_probabilities_slow_hprob)->DenseRange(1, 3);
BENCHMARK(BM_probabilities_slow_hprob_89e9c29)->DenseRange(1, 3);
BENCHMARK(BM_probabilities_fast_hprob)->DenseRange(1, 3);
BENCHMARK(BM_probabilities_fast_hprob_89e9c29)->DenseRange(1, 3);
BENCHMARK(BM_straight_line_fast)->DenseRange(1, 3);
