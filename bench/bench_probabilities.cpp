/* Kernel calls per second of the portable kernels at convolve 120 with one
 * to three streams, on the tables a real cut builds. */
#include <benchmark/benchmark.h>

#include "kernel_inputs.h"

namespace {

void runKernel(benchmark::State& state, ProbabilityKernel kernel, double alpha, double delta)
{
    KernelInputs in((uint32_t) state.range(0), alpha, delta);
    const LineOfSight los = in.los;
    double streamTmps[3];
    uint32_t i = 0;
    for (auto _ : state) {
        const size_t offset = (size_t) i * in.ap.convolve;
        double r = kernel(&in.ap, in.sc, in.sg.dx, in.distances + offset, in.weights + offset, los,
                          in.rsteps[i].g_mid, in.rsteps[i].volume_weight, streamTmps);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(streamTmps);
        i = (i + 1) % in.rSteps;
    }
    state.counters["calls/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
}

void BM_probabilities_slow_hprob(benchmark::State& state)
{
    runKernel(state, probabilities_slow_hprob, 0.8, 1.3);
}

void BM_probabilities_fast_hprob(benchmark::State& state)
{
    runKernel(state, probabilities_fast_hprob, 1.0, 1.0);
}

} // namespace

BENCHMARK(BM_probabilities_slow_hprob)->DenseRange(1, 3);
BENCHMARK(BM_probabilities_fast_hprob)->DenseRange(1, 3);
