/* Nanoseconds per call of the IntFp engine's double functions beside the
 * math library's on the same arguments: fpExp / std::exp, fpExp10 /
 * std::pow(10, x), fpLog / std::log, fpLog10 / std::log10. Each iteration
 * is one call; the arguments cycle through a fixed table. The calls are
 * independent (a throughput loop), except in the *Latency benchmarks,
 * where the next argument's index depends on the last result (each call
 * waits for the last; the dependency costs the engine and the library the
 * same two integer operations). BM_fpExpBlockWeights takes the kernels'
 * range 64 values a call of fpExpBlock; BM_fpLogIntegerPath forces fpLog's
 * integer path, the BM_fpExpWeights*IntegerPath benchmarks fpExp's (the
 * AVX-512 lanes off). */
#include <string.h>
#include <math.h>
#include <stdint.h>

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "intfp.h"

namespace {

// A power of two, so that run can wrap its index with a mask: (4095 + 1) & 4095 is 0.
const size_t kCount = 4096;

// The generator starts from a fixed state, so repeated runs time the same arguments. u lies in [0,
// 1): u = 0.5 gives -10 for the range -20 to 0, and on the log scale with -300 to 300 it gives
// 10^0 = 1.
std::vector<double> makeArguments(double lo, double hi, bool logScale)
{
    std::vector<double> v(kCount);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (double& x : v) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double u = (double)(state >> 11) * 0x1p-53;
        x = logScale ? std::pow(10.0, lo + (hi - lo) * u) : lo + (hi - lo) * u;
    }
    return v;
}

// Beyond about 708.4 in magnitude fpExp leaves its fast path on hosts with a 128-bit multiply, so
// roughly one argument in 38 times the step-by-step path.
const std::vector<double>& expArguments()
{
    static const std::vector<double> v = makeArguments(-745.0, 710.0, false);
    return v;
}

const std::vector<double>& weightArguments() /* the kernels' range */
{
    static const std::vector<double> v = makeArguments(-20.0, 0.0, false);
    return v;
}

const std::vector<double>& exp10Arguments()
{
    static const std::vector<double> v = makeArguments(-300.0, 300.0, false);
    return v;
}

// Spread evenly over the exponents, so only about one argument in 1000 falls in [0.5, 2), which
// fastLog hands to a separate function.
const std::vector<double>& logArguments()
{
    static const std::vector<double> v = makeArguments(-300.0, 300.0, true);
    return v;
}

// No argument depends on an earlier result, so calls may overlap in the processor and the figure
// is throughput rather than latency.
template <typename F>
void run(benchmark::State& state, const std::vector<double>& args, F f)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(args[i]));
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

/* Each call's argument is read at an index formed from the last result: its
 * sign bit, always clear for these results, added to the next index. */
template <typename F>
void runLatency(benchmark::State& state, const std::vector<double>& args, F f)
{
    size_t i = 0;
    double r = 0.0;
    for (auto _ : state) {
        uint64_t bits;
        memcpy(&bits, &r, sizeof(bits));
        i = (i + 1 + (size_t)(bits >> 63)) & (kCount - 1);
        r = f(args[i]);
    }
    benchmark::DoNotOptimize(r);
    state.SetItemsProcessed(state.iterations());
}

void BM_fpExp(benchmark::State& s) { run(s, expArguments(), fpExp); }
void BM_stdExp(benchmark::State& s) { run(s, expArguments(), [](double x) { return std::exp(x); }); }
void BM_fpExpWeights(benchmark::State& s) { run(s, weightArguments(), fpExp); }
void BM_stdExpWeights(benchmark::State& s) { run(s, weightArguments(), [](double x) { return std::exp(x); }); }
void BM_fpExp10(benchmark::State& s) { run(s, exp10Arguments(), fpExp10); }
void BM_stdPow10(benchmark::State& s) { run(s, exp10Arguments(), [](double x) { return std::pow(10.0, x); }); }
void BM_fpLog10(benchmark::State& s) { run(s, logArguments(), fpLog10); }
void BM_stdLog10(benchmark::State& s) { run(s, logArguments(), [](double x) { return std::log10(x); }); }
void BM_fpLog(benchmark::State& s) { run(s, logArguments(), fpLog); }
/* fpLog's integer path forced where the floating-point one is the default */
void BM_fpLogIntegerPath(benchmark::State& s)
{
    const int active = fpLogFloatActive();
    fpLogUseFloat(0);
    run(s, logArguments(), fpLog);
    fpLogUseFloat(active);
}
void BM_stdLog(benchmark::State& s) { run(s, logArguments(), [](double x) { return std::log(x); }); }
/* fpExpBlock on the table's arguments 64 at a time (the lanes where the
 * processor has them); items are values. */
void BM_fpExpBlockWeights(benchmark::State& state)
{
    const std::vector<double>& args = weightArguments();
    double out[64];
    size_t i = 0;
    for (auto _ : state) {
        fpExpBlock(&args[i], out, 64);
        benchmark::DoNotOptimize(out);
        i = (i + 64) & (kCount - 1);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
void BM_fpExpWeightsLatency(benchmark::State& s) { runLatency(s, weightArguments(), fpExp); }
/* fpExp on its integer path (the lanes off), as on hosts without AVX-512. */
template <typename Loop>
void withoutLanes(benchmark::State& s, Loop loop)
{
    const int saved = fpExpLanesActive();
    fpExpUseLanes(0);
    loop(s, weightArguments(), fpExp);
    fpExpUseLanes(saved);
}
void BM_fpExpWeightsIntegerPath(benchmark::State& s) { withoutLanes(s, run<double (*)(double)>); }
void BM_fpExpWeightsLatencyIntegerPath(benchmark::State& s) { withoutLanes(s, runLatency<double (*)(double)>); }
void BM_stdExpWeightsLatency(benchmark::State& s)
{
    runLatency(s, weightArguments(), [](double x) { return std::exp(x); });
}
/* The logarithm's results are negative for half the arguments: its latency
 * loop takes |log x|, which keeps the sign bit clear. */
void BM_fpLogLatency(benchmark::State& s) { runLatency(s, logArguments(), [](double x) { return fabs(fpLog(x)); }); }
void BM_stdLogLatency(benchmark::State& s)
{
    runLatency(s, logArguments(), [](double x) { return fabs(std::log(x)); });
}

} // namespace

BENCHMARK(BM_fpExp);
BENCHMARK(BM_stdExp);
BENCHMARK(BM_fpExpWeights);
BENCHMARK(BM_stdExpWeights);
BENCHMARK(BM_fpExpBlockWeights);
BENCHMARK(BM_fpExp10);
BENCHMARK(BM_stdPow10);
BENCHMARK(BM_fpLog10);
BENCHMARK(BM_stdLog10);
BENCHMARK(BM_fpLog);
BENCHMARK(BM_fpLogIntegerPath);
BENCHMARK(BM_stdLog);
BENCHMARK(BM_fpExpWeightsLatency);
BENCHMARK(BM_stdExpWeightsLatency);
BENCHMARK(BM_fpExpWeightsIntegerPath);
BENCHMARK(BM_fpExpWeightsLatencyIntegerPath);
BENCHMARK(BM_fpLogLatency);
BENCHMARK(BM_stdLogLatency);
