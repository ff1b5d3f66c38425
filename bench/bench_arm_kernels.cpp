/* Kernel calls per second of the three processor-specific kernels beside
 * the portable probabilities_fast_hprob, and of the frozen copy of the
 * integer-only kernel of commit 89e9c29, at convolve 120 with one to three
 * streams, on two kinds of rows: the synthetic rows of a real cut and rows
 * of the example workunit (one or two streams, its own model). The
 * integer-only kernel runs in each of its forms this processor has
 * (prob_arm_novfp_<form>; prob_arm_novfp is the one the program chooses),
 * and the VFP kernels in their blocks beside the lanes the program runs
 * them in where the processor has AVX-512 (prob_arm_vfp_blocks), the
 * portable kernel point by point (its geometry and fpExp one value at a
 * time) beside its lanes (probabilities_fast_hprob_one_by_one).
 * Natively the VFP kernels run as portable code; on ARM they need their
 * unit. */
#include <string.h>

#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "frozen_novfp_kernel.h"
#include "kernel_inputs.h"
#include "probabilities_arm_novfp.h"
#include "probabilities_arm_vfp_wide.h"

namespace {

std::unique_ptr<KernelInputs> inputsFor(bool example, uint32_t streams)
{
    if (example)
        return std::unique_ptr<KernelInputs>(new KernelInputs(KernelInputs::Example{streams}));
    return std::unique_ptr<KernelInputs>(new KernelInputs(streams, 1.0, 1.0));
}

template <typename Call>
void runRow(benchmark::State& state, bool example, Call call)
{
    std::unique_ptr<KernelInputs> in = inputsFor(example, (uint32_t) state.range(0));
    double streamTmps[3];
    IntFp streamTmpsIntFp[3];
    uint64_t k = 0;
    for (auto _ : state) {
        double r = call(*in, k, streamTmps, streamTmpsIntFp);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(streamTmps);
        ++k;
    }
    state.counters["calls/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ns/point"] = benchmark::Counter((double) state.iterations() * in->ap.convolve,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runDouble(benchmark::State& state, bool example, ProbabilityKernel kernel)
{
    runRow(state, example, [kernel](const KernelInputs& in, uint64_t k, double* tmps, IntFp*) {
        const size_t offset = in.offsetOf(k);
        return kernel(&in.ap, in.sc, in.sg.dx, in.distances + offset, in.weights + offset, in.losOf(k),
                      in.rsteps[k % in.rSteps].g_mid, in.multiplierOf(k), tmps);
    });
}

void runNoVfp(benchmark::State& state, bool example, ProbabilityKernelIntFp kernel)
{
    runRow(state, example, [kernel](const KernelInputs& in, uint64_t k, double* tmps, IntFp* tmpsFp) {
        const size_t offset = in.offsetOf(k);
        return kernel(&in.ap, in.scFp, in.sg.dx_fp, in.distancesFp + offset, in.weightsFp + offset,
                      &in.losFpOf(k), in.rsteps[k % in.rSteps].g_mid, in.multiplierOf(k), tmps, tmpsFp);
    });
}

void runNoVfpForm(benchmark::State& state, bool example, NovfpForm form)
{
    const NovfpForm saved = novfpActiveForm();
    if (novfpUseForm(form)) {
        state.SkipWithError("this processor does not have the form");
        return;
    }
    runNoVfp(state, example, prob_arm_novfp);
    novfpUseForm(saved);
}

/* The VFP kernel in its blocks, not in lanes. */
void runBlocks(benchmark::State& state, bool example, ProbabilityKernel kernel)
{
    const int saved = vfpWideActive();
    vfpUseWide(0);
    runDouble(state, example, kernel);
    vfpUseWide(saved);
}

/* The portable kernel point by point, not in lanes. */
void runOneByOne(benchmark::State& state, bool example)
{
    const int saved = fpExpLanesActive();
    fpExpUseLanes(0);
    runDouble(state, example, probabilities_fast_hprob);
    fpExpUseLanes(saved);
}

void registerAll()
{
    for (int example = 0; example < 2; ++example) {
        const std::string rows = example ? "_example" : "";
        const int maxStreams = example ? 2 : 3;
        auto add = [&](const std::string& name, std::function<void(benchmark::State&)> f) {
            benchmark::RegisterBenchmark((name + rows).c_str(), f)->DenseRange(1, maxStreams);
        };
        const bool ex = example != 0;
        add("BM_probabilities_fast_hprob", [ex](benchmark::State& s) { runDouble(s, ex, probabilities_fast_hprob); });
        add("BM_probabilities_fast_hprob_one_by_one", [ex](benchmark::State& s) { runOneByOne(s, ex); });
        add("BM_prob_arm_vfp", [ex](benchmark::State& s) { runDouble(s, ex, prob_arm_vfp); });
        add("BM_prob_arm_vfpv3", [ex](benchmark::State& s) { runDouble(s, ex, prob_arm_vfpv3); });
        add("BM_prob_arm_vfp_blocks", [ex](benchmark::State& s) { runBlocks(s, ex, prob_arm_vfp); });
        add("BM_prob_arm_vfpv3_blocks", [ex](benchmark::State& s) { runBlocks(s, ex, prob_arm_vfpv3); });
        add("BM_prob_arm_novfp", [ex](benchmark::State& s) { runNoVfp(s, ex, prob_arm_novfp); });
        for (int f = 0; f < NOVFP_FORMS; ++f) {
            const NovfpForm form = (NovfpForm) f;
            if (novfpFormAvailable(form))
                add(std::string("BM_prob_arm_novfp_") + novfpFormName(form),
                    [ex, form](benchmark::State& s) { runNoVfpForm(s, ex, form); });
        }
        add("BM_prob_arm_novfp_89e9c29",
            [ex](benchmark::State& s) { runNoVfp(s, ex, frozen_novfp::frozen_prob_arm_novfp); });
    }
}

const int registered = (registerAll(), 0);

} // namespace
