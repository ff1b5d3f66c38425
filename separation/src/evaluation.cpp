/* One evaluation: the kernel and the engine, the resume from a checkpoint,
 * every cut integrated and timed, the final checkpoint, the combination of
 * the cuts, the star points and the likelihood. */
#include "evaluation.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "evaluation_state.h"
#include "halcyra_boinc_util.h"
#include "halcyra_util.h"
#include "integrals.h"
#include "likelihood.h"
#include "parameters.h"
#include "probabilities.h"

static double quietNaN(void)
{
    const uint64_t bits = 0x7FF8000000000000ull;
    double d;
    memcpy(&d, &bits, sizeof(d));
    return d;
}

SeparationResults* newSeparationResults(uint32_t numberStreams)
{
    SeparationResults* results = (SeparationResults*) hcCalloc(1, sizeof(SeparationResults));
    results->streamIntegrals = (double*) hcCalloc(numberStreams, sizeof(double));
    results->streamLikelihoods = (double*) hcCalloc(numberStreams, sizeof(double));

    const double nan = quietNaN();
    results->likelihood = nan;
    results->backgroundIntegral = nan;
    results->backgroundLikelihood = nan;
    for (uint32_t i = 0; i < numberStreams; ++i) {
        results->streamIntegrals[i] = nan;
        results->streamLikelihoods[i] = nan;
    }
    return results;
}

void freeSeparationResults(SeparationResults* results)
{
    if (!results)
        return;
    free(results->streamIntegrals);
    free(results->streamLikelihoods);
    free(results);
}

int checkSeparationResults(const SeparationResults* results, uint32_t numberStreams)
{
    int ok = isfinite(results->likelihood) && isfinite(results->backgroundIntegral)
             && isfinite(results->backgroundLikelihood);
    for (uint32_t i = 0; i < numberStreams; ++i)
        ok = ok && isfinite(results->streamIntegrals[i]) && isfinite(results->streamLikelihoods[i]);

    if (!ok) {
        fprintf(stderr, "Non-finite result\n");
        return 1;
    }
    return 0;
}

StreamConstantsIntFp* buildStreamConstantsIntFp(const StreamConstants* sc, uint32_t numberStreams)
{
    StreamConstantsIntFp* fp = (StreamConstantsIntFp*) hcMallocA(numberStreams * sizeof(StreamConstantsIntFp));
    for (uint32_t i = 0; i < numberStreams; ++i) {
        for (int k = 0; k < 4; ++k)
            intFpFromDouble(sc[i].a[k], &fp[i].a_fp[k]);
        for (int k = 0; k < 4; ++k)
            intFpFromDouble(-sc[i].c[k], &fp[i].neg_c_fp[k]);
        intFpFromDouble(sc[i].sigma_sq2_inv, &fp[i].sigma_sq2_inv_fp);
        fp[i].large_sigma = sc[i].large_sigma;
    }
    return fp;
}

/* Number of evaluation points of the cuts before cut k, in 64 bits. */
static uint64_t pointsBeforeCut(const IntegralArea* ias, uint32_t k)
{
    uint64_t total = 0;
    for (uint32_t j = 0; j < k; ++j)
        total += ((uint64_t) ias[j].r_steps * ias[j].mu_steps) * ias[j].nu_steps;
    return total;
}

/* Integrates the cuts from the state's current one to the last. */
static int integrateCuts(EvaluationState* es, const AstronomyParameters* ap, const IntegralArea* ias,
                         const StreamConstants* sc, const StreamConstantsIntFp* scFp, StreamGauss sg,
                         const DeviceRequest* dr)
{
    for (uint32_t k = es->currentCut; k < es->numberCuts; ++k) {
        es->cut = es->cuts + k;
        es->progressBase = pointsBeforeCut(ias, k);

        const double t0 = hcGetTime();
        const int rc = scFp ? integrateCutIntFp(*ap, ias[k], scFp, sg, *es, dr)
                            : integrateCut(*ap, ias[k], sc, sg, *es, dr);
        fprintf(stderr, "Integral %u time = %f s\n", k, hcGetTime() - t0);

        if (rc || isnan(es->cut->bgIntegral)) {
            fprintf(stderr, "Failed to calculate integral %u\n", k);
            return 1;
        }

        /* A stream too narrow to integrate contributes nothing. */
        for (uint32_t i = 0; i < ap->number_streams; ++i) {
            const int large = scFp ? scFp[i].large_sigma : sc[i].large_sigma;
            if (!large)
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

int evaluate(SeparationResults* results,
             const AstronomyParameters* ap,
             const IntegralArea* ias,
             const Streams* streams,
             const StreamConstants* sc,
             const char* starPointsFile,
             const DeviceRequest* dr,
             int doSeparation,
             int ignoreCheckpoint,
             const char* separationOutFile)
{
    const int vfpLevel = hcArmVfpLevel();
    if (selectProbabilityKernel(ap, vfpLevel))
        return 1;

    EvaluationState* es = newEvaluationState(ap);
    StreamGauss sg = buildStreamGauss(ap->convolve);
    StreamConstantsIntFp* scFp = NULL;
    StarPoints sp;
    memset(&sp, 0, sizeof(sp));

    /* Without a floating-point unit the fast profile runs on IntFp values. */
    const int useIntFp = vfpLevel == 0 && ap->fast_h_prob;
    char digest[CHECKPOINT_DIGEST_SIZE];

    int rc = resolveCheckpoint();
    if (!rc)
        rc = resolveCheckpointDigest();
    if (!rc)
        rc = checkpointDigest(ap, ias, streams, selectedKernelName(useIntFp), useIntFp, digest);
    if (rc)
        goto done;
    setCheckpointTask(digest);

    /* A checkpoint of other parameters, or one that cannot be resumed, is
     * deleted and the integration starts afresh. */
    if (!ignoreCheckpoint) {
        discardForeignCheckpoint();
        if (maybeResumeCheckpoint(es, ias))
            restartEvaluationState(es, ap);
    }

    if (useIntFp) {
        fprintf(stderr, "Use IntFp Engine\n");
        scFp = buildStreamConstantsIntFp(sc, ap->number_streams);
    }

    if (!integralsAreDone(es)) {
        rc = integrateCuts(es, ap, ias, sc, scFp, sg, dr);
        if (rc)
            goto done;

        hcBeginCriticalSection();
        rc = writeCheckpoint(es);
        hcEndCriticalSection();
        if (rc) {
            fprintf(stderr, "Failed to write final checkpoint\n");
            goto done;
        }
    }

    combineCuts(results, es, ap->number_streams);

    rc = readStarPoints(&sp, starPointsFile);
    if (rc)
        goto done;

    if (scFp)
        rc = computeLikelihoodIntFp(results, ap, &sp, scFp, streams, sg, doSeparation, separationOutFile);
    else
        rc = computeLikelihood(results, ap, &sp, sc, streams, sg, doSeparation, separationOutFile);

    rc |= checkSeparationResults(results, ap->number_streams);

done:
    setCheckpointTask(NULL);
    freeEvaluationState(es);
    free(sp.stars);
    freeStreamGauss(&sg);
    free(scFp);
    return rc;
}
