/* One evaluation: the record built from a parameter set (model, derived
 * constants, kernel), then the resume from a checkpoint, every cut
 * integrated and timed, the final checkpoint, the combination of the cuts,
 * the star points and the likelihood. */
#include "evaluation.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "evaluation_state.h"
#include "halcyra_boinc_util.h"
#include "integrals.h"
#include "likelihood.h"
#include "star_points.h"

// Carries one parameter set from its model to a likelihood through the Evaluation record. Both
// builders end in deriveEvaluation, which fills the constants, the kernel and the quadrature;
// evaluate then lends these to the integration through a SweepContext, so the record must not be
// rebuilt or freed meanwhile. An EvaluationState walks through the cuts, its integrals are
// combined into the results, and only then do the stars come in. This initialiser must run before
// anything else, because the builders free whatever pointers they find in the record. A nonzero
// status ends the work at the step that gave it.
void initEvaluation(Evaluation* ev, const EvaluationOptions* options)
{
    // Overwrites without freeing, so a record that already owns memory must go through
    // freeEvaluation first.
    memset(ev, 0, sizeof(*ev));
    ev->options = *options;
    initSearchModel(&ev->model);
    ev->checkpoint.logicalName = NULL;
    ev->separation.enabled = 0;
}

// Resetting the pointers to NULL lets this run again on the same record, which happens on every
// build: the builder calls it, then deriveEvaluation does. The model and the stars are left alone.
static void releaseDerived(Evaluation* ev)
{
    free(ev->sc);
    free(ev->scFp);
    freeStreamGauss(&ev->sg);
    ev->sc = NULL;
    ev->scFp = NULL;
    memset(&ev->kernel, 0, sizeof(ev->kernel));
}

// Needs only the parameters and the options, so a kernel can be asked for without a whole record.
// The automatic and the forced choice both pass through the layout check below, so forcing a
// kernel does not bypass the engine's limit.
int chooseEvaluationKernel(KernelChoice* choice, const AstronomyParameters* ap, const EvaluationOptions* options)
{
    FILE* messages = options->io.messages;
    if (options->kernel == KERNEL_AUTOMATIC) {
        if (selectProbabilityKernel(choice, ap->fast_h_prob, options->vfpLevel))
            return 1;
    } else if (forceProbabilityKernel(choice, options->kernel, ap->fast_h_prob, options->vfpLevel, messages)) {
        return 1;
    }

    /* The integer-only kernel cannot take a negative core radius. */
    if (choice->layout == KERNEL_LAYOUT_INTFP && checkIntFpEngineLimits(*ap, messages))
        return 1;
    return 0;
}

// The order matters: the kernel is chosen from derived constants, and its layout decides which
// further forms are built. A failure leaves the record partly filled, which the next build or
// freeEvaluation releases.
int deriveEvaluation(Evaluation* ev)
{
    releaseDerived(ev);
    FILE* messages = ev->options.io.messages;
    AstronomyParameters& ap = ev->model.ap;

    if (deriveModelConstants(ap, ev->model.bg, messages))
        return 1;
    if (chooseEvaluationKernel(&ev->kernel, &ap, &ev->options))
        return 1;
    if (ev->kernel.layout == KERNEL_LAYOUT_INTFP)
        convertModelConstantsToIntFp(ap);

    setStreamExpWeights(ap, ev->model.streams);
    ev->sc = buildStreamConstants(ap, ev->model.streams);
    if (!ev->sc) {
        fprintf(messages, "Failed to get stream constants\n");
        return 1;
    }
    // The IntFp constants are made from sc, so sc has to exist first. It is kept in this layout
    // too, since integrateCuts reads large_sigma from it.
    if (ev->kernel.layout == KERNEL_LAYOUT_INTFP)
        ev->scFp = buildStreamConstantsIntFp(ev->sc, ap.number_streams);

    ev->sg = buildStreamGauss(ap.convolve);
    return 0;
}

int evaluationFromFile(Evaluation* ev, const char* parametersFile, const FitArguments* fit)
{
    releaseDerived(ev);
    freeSearchModel(&ev->model);
    if (hcCheckFpEnvironment(ev->options.io.messages))
        return 1;
    const int rc = readSearchModelUnder(&ev->model, parametersFile, fit, &ev->options.io, &ev->options.script);
    if (rc)
        return rc;
    return deriveEvaluation(ev);
}

int evaluationFromModel(Evaluation* ev, const SearchModel* model)
{
    releaseDerived(ev);
    freeSearchModel(&ev->model);
    if (hcCheckFpEnvironment(ev->options.io.messages))
        return 1;

    SearchModel& m = ev->model;
    m.ap = model->ap;
    m.bg = model->bg;
    m.streams = model->streams;
    m.streams.parameters = NULL;
    m.cuts = NULL;

    const uint32_t nStreams = model->streams.number_streams;
    if (nStreams) {
        const size_t size = nStreams * sizeof(StreamParameters);
        m.streams.parameters = (StreamParameters*) memcpy(hcMalloc(size), model->streams.parameters, size);
    }
    const uint32_t nCuts = model->ap.number_integrals;
    if (nCuts) {
        const size_t size = nCuts * sizeof(IntegralArea);
        m.cuts = (IntegralArea*) memcpy(hcMalloc(size), model->cuts, size);
    }
    return deriveEvaluation(ev);
}

void setEvaluationStars(Evaluation* ev, const StarPoints* stars)
{
    free(ev->stars.stars);
    ev->stars.number_stars = stars->number_stars;
    // Room for at least one star keeps the pointer non-NULL for an empty set. evaluate tests that
    // pointer, so zero given stars still count as given and no file is read.
    const size_t size = (stars->number_stars ? stars->number_stars : 1) * sizeof(StarPoint);
    ev->stars.stars = (StarPoint*) hcMallocA(size);
    if (stars->number_stars)
        memcpy(ev->stars.stars, stars->stars, stars->number_stars * sizeof(StarPoint));
}

// The options and the separation and checkpoint settings stay, so the record can be built again;
// without stars of its own, evaluate goes back to starPointsFile.
void freeEvaluation(Evaluation* ev)
{
    releaseDerived(ev);
    freeSearchModel(&ev->model);
    free(ev->stars.stars);
    ev->stars.stars = NULL;
    ev->stars.number_stars = 0;
}

/* Number of evaluation points of the cuts before cut k, in 64 bits. */
static uint64_t pointsBeforeCut(const IntegralArea* ias, uint32_t k)
{
    // The cast comes before the first product because 32 bits are soon too few: 2000 x 2000 x 2000
    // steps are 8,000,000,000 points, above 4,294,967,295.
    uint64_t total = 0;
    for (uint32_t j = 0; j < k; ++j)
        total += ((uint64_t) ias[j].r_steps * ias[j].mu_steps) * ias[j].nu_steps;
    return total;
}

/* Integrates the cuts from the state's current one to the last. */
static int integrateCuts(const SweepContext& ctx, const IntegralArea* ias, EvaluationState* es)
{
    const uint32_t nStreams = ctx.kernel.ap->number_streams;
    for (uint32_t k = es->currentCut; k < es->numberCuts; ++k) {
        es->cut = es->cuts + k;
        es->progressBase = pointsBeforeCut(ias, k);

        const double t0 = hcGetTime();
        const int rc = integrateCut(ctx, ias[k], *es);
        if (hcEndsRun(rc))
            return rc;
        fprintf(ctx.messages, "Integral %u time = %f s\n", k, hcGetTime() - t0);

        if (rc || isnan(es->cut->bgIntegral)) {
            fprintf(ctx.messages, "Failed to calculate integral %u\n", k);
            return 1;
        }

        /* A stream too narrow to integrate contributes nothing. */
        for (uint32_t i = 0; i < nStreams; ++i) {
            if (!ctx.kernel.sc[i].large_sigma)
                es->cut->streamIntegrals[i] = 0.0;
        }

        clearEvaluationStateSums(es);
        es->currentCut = k + 1;
    }
    return 0;
}

/* The first cut is the whole volume; every later one is a region removed
 * from it. */
static void combineCuts(SeparationResults* results, const EvaluationState* es, uint32_t numberStreams)
{
    if (es->numberCuts == 0)
        return;

    // Background integrals of 10, 2 and 1 give 10 - 2 - 1 = 7; the streams are combined in the
    // same way. Without cuts the results are left untouched.
    double bg = es->cuts[0].bgIntegral;
    for (uint32_t k = 1; k < es->numberCuts; ++k)
        bg = bg - es->cuts[k].bgIntegral;
    results->backgroundIntegral = bg;

    for (uint32_t i = 0; i < numberStreams; ++i) {
        double s = es->cuts[0].streamIntegrals[i];
        for (uint32_t k = 1; k < es->numberCuts; ++k)
            s = s - es->cuts[k].streamIntegrals[i];
        results->streamIntegrals[i] = s;
    }
}

/* The cuts integrated (or resumed as done) and checkpointed; 0, or the
 * status that ends the evaluation. */
static int integrateAll(Evaluation* ev, const SweepContext& ctx, EvaluationState* es)
{
    FILE* messages = ctx.messages;
    CheckpointSettings* cs = ev->checkpoint.logicalName ? &ev->checkpoint : NULL;

    if (cs) {
        FILE* notices = ev->options.io.notices;
        char digest[CHECKPOINT_DIGEST_SIZE];
        int rc = resolveCheckpoint(cs, messages);
        if (!rc)
            rc = checkpointDigest(&ev->model.ap, ev->model.cuts, &ev->model.streams, &ev->kernel, digest, messages);
        if (rc)
            return rc;
        setCheckpointTask(cs, digest);

        /* A checkpoint of other parameters, or one that cannot be resumed,
         * is deleted and the integration starts afresh. */
        if (!cs->ignoreExisting) {
            discardForeignCheckpoint(cs, notices);
            if (maybeResumeCheckpoint(cs, es, ev->model.cuts, messages, notices))
                restartEvaluationState(es, &ev->model.ap, notices);
        }
    }

    if (ev->kernel.layout == KERNEL_LAYOUT_INTFP)
        fprintf(messages, "Use IntFp Engine\n");

    if (integralsAreDone(es))
        return 0;

    const int swept = integrateCuts(ctx, ev->model.cuts, es);
    if (swept)
        return swept;

    if (cs) {
        hcBeginCriticalSection();
        const int rc = writeCheckpoint(cs, es, messages);
        hcEndCriticalSection();
        if (rc) {
            fprintf(messages, "Failed to write final checkpoint\n");
            return rc;
        }
    }
    return 0;
}

/* The combined integrals normalise the likelihood's densities: each must
 * be positive, or the cuts removed more than the first cut holds (or the
 * integrand vanished). A stream too narrow to integrate has 0 by design. */
static int checkCombinedIntegrals(const SeparationResults* results, const StreamConstants* sc,
                                  uint32_t numberStreams, FILE* messages)
{
    if (!(results->backgroundIntegral > 0.0)) {
        fprintf(messages, "Background integral is not positive (%.15g)\n", results->backgroundIntegral);
        return 1;
    }
    for (uint32_t i = 0; i < numberStreams; ++i) {
        if (sc[i].large_sigma && !(results->streamIntegrals[i] > 0.0)) {
            fprintf(messages, "Stream %u integral is not positive (%.15g)\n", i, results->streamIntegrals[i]);
            return 1;
        }
    }
    return 0;
}

static SweepContext sweepContext(Evaluation* ev)
{
    SweepContext ctx;
    ctx.kernel.choice = ev->kernel;
    ctx.kernel.ap = &ev->model.ap;
    ctx.kernel.sc = ev->sc;
    ctx.kernel.scFp = ev->scFp;
    ctx.kernel.sg = ev->sg;
    ctx.checkpoint = ev->checkpoint.logicalName ? &ev->checkpoint : NULL;
    ctx.progress = ev->options.progress;
    ctx.messages = ev->options.io.messages;
    return ctx;
}

int integrateEvaluation(Evaluation* ev, SeparationResults* results)
{
    /* A caller that left flush to zero or another rounding mode on would
     * get other bits than every other host. */
    if (hcCheckFpEnvironment(ev->options.io.messages))
        return 1;

    const AstronomyParameters* ap = &ev->model.ap;
    const SweepContext ctx = sweepContext(ev);

    EvaluationState* es = newEvaluationState(ap);
    int rc = integrateAll(ev, ctx, es);
    if (rc == 0) {
        combineCuts(results, es, ap->number_streams);
        rc = checkCombinedIntegrals(results, ev->sc, ap->number_streams, ctx.messages);
    }
    freeEvaluationState(es);
    return rc;
}

int evaluate(Evaluation* ev, SeparationResults* results)
{
    const AstronomyParameters* ap = &ev->model.ap;
    const HcIo* io = &ev->options.io;

    int rc = integrateEvaluation(ev, results);
    if (rc)
        return rc;
    const SweepContext ctx = sweepContext(ev);

    /* The stars are read only now, so a missing file is reported after the
     * integrals, as the worker always did. */
    StarPoints read;
    memset(&read, 0, sizeof(read));
    const StarPoints* stars = &ev->stars;
    if (!ev->stars.stars) {
        rc = readStarPoints(&read, ev->starPointsFile, io);
        stars = &read;
    }

    if (rc == 0) {
        rc = computeLikelihood(results, ctx.kernel, &ev->model.streams, stars, &ev->separation, io,
                               &ev->options.progress);
        if (!hcEndsRun(rc)) {
            const int checked = checkSeparationResults(results, ap->number_streams, io->messages);
            if (rc == 0)
                rc = checked;
        }
    }

    free(read.stars);
    return rc;
}
