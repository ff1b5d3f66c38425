/* Kernel calls per second of the three processor-specific kernels beside
 * the portable probabilities_fast_hprob, at convolve 120 with one to three
 * streams, on the tables a real cut builds, and of the frozen copy of the
 * integer-only kernel of commit 89e9c29. Natively the VFP kernels run as
 * portable code; on ARM they need their unit. */
#include <string.h>

#include <benchmark/benchmark.h>

#include "frozen_novfp_kernel.h"
#include "kernel_inputs.h"

namespace {

template <typename Call>
void runRow(benchmark::State& state, Call call)
{
    KernelInputs in((uint32_t) state.range(0), 1.0, 1.0);
    double streamTmps[3];
    IntFp streamTmpsIntFp[3];
    uint32_t i = 0;
    for (auto _ : state) {
        double r = call(in, (size_t) i * in.ap.convolve, in.rsteps[i], streamTmps, streamTmpsIntFp);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(streamTmps);
        i = (i + 1) % in.rSteps;
    }
    state.counters["calls/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
}

void runDouble(benchmark::State& state, ProbabilityKernel kernel)
{
    runRow(state, [kernel](const KernelInputs& in, size_t offset, const RStepConstants& rs, double* tmps, IntFp*) {
        return kernel(&in.ap, in.sc, in.sg.dx, in.distances + offset, in.weights + offset, in.los, rs.g_mid,
                      rs.volume_weight, tmps);
    });
}

void BM_probabilities_fast_hprob(benchmark::State& state)
{
    runDouble(state, probabilities_fast_hprob);
}

void BM_prob_arm_vfp(benchmark::State& state)
{
    runDouble(state, prob_arm_vfp);
}

void BM_prob_arm_vfpv3(benchmark::State& state)
{
    runDouble(state, prob_arm_vfpv3);
}

void BM_prob_arm_novfp(benchmark::State& state)
{
    runRow(state, [](const KernelInputs& in, size_t offset, const RStepConstants& rs, double* tmps, IntFp* tmpsFp) {
        return prob_arm_novfp(&in.ap, in.scFp, in.sg.dx_fp, in.distancesFp + offset, in.weightsFp + offset,
                              &in.losFp, rs.g_mid, rs.volume_weight, tmps, tmpsFp);
    });
}

void BM_prob_arm_novfp_89e9c29(benchmark::State& state)
{
    runRow(state, [](const KernelInputs& in, size_t offset, const RStepConstants& rs, double* tmps, IntFp* tmpsFp) {
        return frozen_novfp::frozen_prob_arm_novfp(&in.ap, in.scFp, in.sg.dx_fp, in.distancesFp + offset,
                                                   in.weightsFp + offset, &in.losFp, rs.g_mid, rs.volume_weight,
                                                   tmps, tmpsFp);
    });
}

} // namespace

BENCHMARK(BM_probabilities_fast_hprob)->DenseRange(1, 3);
BENCHMARK(BM_prob_arm_vfp)->DenseRange(1, 3);
BENCHMARK(BM_prob_arm_vfpv3)->DenseRange(1, 3);
BENCHMARK(BM_prob_arm_novfp)->DenseRange(1, 3);
BENCHMARK(BM_prob_arm_novfp_89e9c29)->DenseRange(1, 3);
