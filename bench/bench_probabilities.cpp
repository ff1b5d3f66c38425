/* Kernel calls per second of the portable kernels at convolve 120 with one
 * to three streams, on the tables a real cut builds. */
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "model_constants.h"
#include "probabilities.h"
#include "separation_types.h"

namespace {

struct KernelInputs {
    AstronomyParameters ap;
    StreamConstants* sc;
    StreamGauss sg;
    ConvolutionPoint* points;
    RStepConstants* rsteps;
    double* distances;
    double* weights;
    uint32_t rSteps;

    KernelInputs(uint32_t streams, double alpha, double delta)
    {
        memset(&ap, 0, sizeof(ap));
        BackgroundParameters bg = defaultBackgroundParameters;
        bg.alpha = alpha;
        bg.delta = delta;
        bg.q = 0.7;
        bg.r0 = 12.0;
        ap.convolve = 120;
        ap.wedge = 82;
        ap.number_streams = streams;
        deriveModelConstants(ap, bg);

        StreamParameters params[3] = {
            { -1.0, 31.0, 29.0, 1.5, 0.4, 2.5, 0.0 },
            { -1.2, 25.0, 20.0, 0.3, 2.0, 4.0, 0.0 },
            { -2.0, 40.0, 35.0, 2.2, -1.0, 6.0, 0.0 },
        };
        Streams s = { params, 0.0, streams };
        setStreamExpWeights(ap, s);
        sc = buildStreamConstants(ap, s);
        sg = buildStreamGauss(ap.convolve);

        IntegralArea area;
        memset(&area, 0, sizeof(area));
        area.r_min = 16.0;
        area.r_max = 22.5;
        area.r_steps = rSteps = 32;
        area.mu_min = 20.0;
        area.mu_max = 40.0;
        area.mu_steps = 1;
        area.nu_min = -1.25;
        area.nu_max = 1.25;
        area.nu_steps = 1;
        calcIntegralStepSizes(&area);
        points = buildRStepTables(ap, area, sg, &rsteps, 0);
        distances = (double*) malloc(sizeof(double) * rSteps * ap.convolve);
        weights = (double*) malloc(sizeof(double) * rSteps * ap.convolve);
        for (uint32_t k = 0; k < rSteps * ap.convolve; ++k) {
            distances[k] = points[k].distance;
            weights[k] = points[k].weight;
        }
    }

    ~KernelInputs()
    {
        free(sc);
        freeStreamGauss(&sg);
        free(points);
        free(rsteps);
        free(distances);
        free(weights);
    }
};

void runKernel(benchmark::State& state, ProbabilityKernel kernel, double alpha, double delta)
{
    KernelInputs in((uint32_t) state.range(0), alpha, delta);
    const double l = 157.0 * M_PI / 180.0, b = -58.0 * M_PI / 180.0;
    const LineOfSight los = { cos(l) * cos(b), sin(l) * cos(b), sin(b), 0.0 };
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
