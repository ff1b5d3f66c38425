/* The integration sweep over one cut: nu rows, mu steps inside them and one
 * kernel call per r step, accumulated with compensated sums into the
 * EvaluationState. The loop position lives in the state, so a sweep
 * restarted from a checkpoint continues at the mu step where it was taken.
 *
 * The double and the IntFp layouts share the loop; they differ only in how
 * the kernel's arguments are prepared. */
#include "integrals.h"

#include <math.h>
#include <stdlib.h>

#include "halcyra_boinc_util.h"
#include "halcyra_invariant.h"
#include "halcyra_util.h"

/* The q = 0 case: report and store the negative number of grid points. */
static int rejectZeroQ(const IntegralArea& area, EvaluationState& es, FILE* messages)
{
    fprintf(messages, "q is 0.0\n");
    es.cut->bgIntegral = ((-(double) area.nu_steps) * (double) area.mu_steps) * (double) area.r_steps;
    return 1;
}

/* Once per mu step, before any of its r steps: a checkpoint if the host
 * asks for one (the host's critical section lasts until it is reported
 * complete), then the progress up to this position. 0, or HC_END_RUN(1)
 * after the message when the checkpoint could not be written. */
static int checkpointAndReportProgress(const SweepContext& ctx, const IntegralArea& area, EvaluationState& es)
{
    if (ctx.checkpoint && hcTimeToCheckpoint()) {
        const int rc = writeCheckpoint(ctx.checkpoint, &es, ctx.messages);
        if (rc) {
            fprintf(ctx.messages, "Write checkpoint failed\n");
            return rc == HC_NO_SPACE ? HC_END_RUN_NO_SPACE : HC_END_RUN(1);
        }
        hcCheckpointCompleted();
    }

    /* The position is counted in 32 bits (wrapping), the base in 64. */
    const uint32_t position = ((es.nuStep * area.mu_steps) + es.muStep) * area.r_steps;
    const uint64_t done = es.progressBase + position;
    reportProgress(&ctx.progress, PROGRESS_INTEGRAL, es.currentCut, done, ctx.kernel.ap->total_calc_probs);
    return 0;
}

/* The loop shared by both layouts. Kernel provides setLineOfSight(x, y, z)
 * once per mu step and call(i, g_mid, multiplier, streamTmps) per r step.
 * 0, or the status that stopped it at the position it had reached. */
template <typename Kernel>
static int sweep(const SweepContext& ctx, const IntegralArea& area, const RStepConstants* rsteps,
                  EvaluationState& es, Kernel& kernel)
{
    const AstronomyParameters& ap = *ctx.kernel.ap;
    /* The kernel fills ap.number_streams stream terms; the sums take as
     * many, into the current cut. */
    HC_INVARIANT(es.numberStreams == ap.number_streams && es.cut == es.cuts + es.currentCut);
    while (es.nuStep < area.nu_steps) {
        const NuConstants nuc = nuConstantsForStep(area, es.nuStep);

        while (es.muStep < area.mu_steps) {
            const int rc = checkpointAndReportProgress(ctx, area, es);
            if (rc)
                return rc;

            const double mu = ((double) es.muStep + 0.5) * area.mu_step_size + area.mu_min;
            const GalacticLB lb = greatCircleToGalactic(ap.wedge, mu, nuc.nu);
            const double l = lb.l * M_PI / 180.0;
            const double b = lb.b * M_PI / 180.0;
            kernel.setLineOfSight(cos(l) * cos(b), sin(l) * cos(b), sin(b));

            for (uint32_t i = 0; i < area.r_steps; ++i) {
                const double result = kernel.call(i, rsteps[i].g_mid, nuc.id * rsteps[i].volume_weight, es);
                es.bgTmp = result;
                kahanAdd(&es.bgSum, result);
                for (uint32_t j = 0; j < es.numberStreams; ++j)
                    kahanAdd(&es.streamSums[j], es.streamTmps[j]);
            }

            es.muStep = es.muStep + 1;
        }

        es.muStep = 0;
        es.nuStep = es.nuStep + 1;
    }

    es.nuStep = 0;

    /* The corrections are not added in. */
    es.cut->bgIntegral = es.bgSum.sum;
    for (uint32_t j = 0; j < es.numberStreams; ++j)
        es.cut->streamIntegrals[j] = es.streamSums[j].sum;
    return 0;
}

namespace {

struct DoubleKernel {
    ProbabilityKernel function;
    const AstronomyParameters* ap;
    const StreamConstants* sc;
    const double* dx;
    const double* distances;
    const double* weights;
    uint32_t convolve;
    LineOfSight los;

    void setLineOfSight(double x, double y, double z)
    {
        los.x = x;
        los.y = y;
        los.z = z;
        los.w = 0.0;
    }

    double call(uint32_t i, double gMid, double multiplier, EvaluationState& es)
    {
        const size_t offset = (size_t) i * convolve;
        return function(ap, sc, dx, distances + offset, weights + offset, los, gMid, multiplier, es.streamTmps);
    }
};

struct IntFpKernel {
    ProbabilityKernelIntFp function;
    const AstronomyParameters* ap;
    const StreamConstantsIntFp* sc;
    const IntFp* dx;
    const IntFp* distances;
    const IntFp* weights;
    uint32_t convolve;
    LineOfSightIntFp los;

    void setLineOfSight(double x, double y, double z)
    {
        intFpFromDouble(x, &los.x);
        intFpFromDouble(y, &los.y);
        intFpFromDouble(z, &los.z);
    }

    double call(uint32_t i, double gMid, double multiplier, EvaluationState& es)
    {
        const size_t offset = (size_t) i * convolve;
        return function(ap, sc, dx, distances + offset, weights + offset, &los, gMid, multiplier, es.streamTmps,
                        es.streamTmpsIntFp);
    }
};

} // namespace

static inline void storeTableValue(double v, double* out)
{
    *out = v;
}

static inline void storeTableValue(double v, IntFp* out)
{
    intFpFromDouble(v, out);
}

/* Builds the cut's tables, with the distances and weights of every r step
 * as two flat arrays of T (r-step-major) for the kernel, and sweeps. */
template <typename T, typename Kernel>
static int integrateWith(const SweepContext& ctx, const IntegralArea& area, EvaluationState& es, Kernel& kernel)
{
    const AstronomyParameters& ap = *ctx.kernel.ap;
    const StreamGauss sg = ctx.kernel.sg;
    if (ap.q == 0.0)
        return rejectZeroQ(area, es, ctx.messages);
    HC_INVARIANT(kernelContextFits(&ctx.kernel));

    const uint32_t convolve = ap.convolve;
    T* distances = (T*) hcCallocA(area.r_steps, (size_t) convolve * sizeof(T));
    T* weights = (T*) hcCallocA(area.r_steps, (size_t) convolve * sizeof(T));

    RStepConstants* rsteps = NULL;
    ConvolutionPoint* points = buildRStepTables(ap, area, sg, &rsteps, 0);
    const size_t n = (size_t) area.r_steps * convolve;
    for (size_t k = 0; k < n; ++k) {
        storeTableValue(points[k].distance, &distances[k]);
        storeTableValue(points[k].weight, &weights[k]);
    }
    free(points);

    kernel.distances = distances;
    kernel.weights = weights;
    kernel.convolve = convolve;
    const int rc = sweep(ctx, area, rsteps, es, kernel);

    free(rsteps);
    free(distances);
    free(weights);
    return rc;
}

int integrateCut(const SweepContext& ctx, const IntegralArea& area, EvaluationState& es)
{
    const KernelContext& k = ctx.kernel;
    if (k.choice.layout == KERNEL_LAYOUT_INTFP) {
        IntFpKernel kernel = { k.choice.intFp, k.ap, k.scFp, k.sg.dx_fp, NULL, NULL, 0, LineOfSightIntFp() };
        return integrateWith<IntFp>(ctx, area, es, kernel);
    }
    DoubleKernel kernel = { k.choice.dbl, k.ap, k.sc, k.sg.dx, NULL, NULL, 0, { 0.0, 0.0, 0.0, 0.0 } };
    return integrateWith<double>(ctx, area, es, kernel);
}
