/* The resumable state of the integration and its compensated sums. */
#include "evaluation_state.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_util.h"

// Sizes every array from the stream and cut counts of ap, which stay fixed for the state's life.
// It leaves cut unset, while a sweep requires cut to equal cuts + currentCut, so the caller points
// it at the current cut first.
EvaluationState* newEvaluationState(const AstronomyParameters* ap)
{
    EvaluationState* es = (EvaluationState*) hcCallocA(1, sizeof(EvaluationState));

    es->currentCut = 0;
    es->numberStreams = ap->number_streams;
    es->numberCuts = ap->number_integrals;

    es->cuts = (CutIntegrals*) hcCallocA(es->numberCuts, sizeof(CutIntegrals));
    es->streamSums = (KahanSum*) hcCallocA(es->numberStreams, sizeof(KahanSum));
    es->streamTmps = (double*) hcCallocA(es->numberStreams, sizeof(double));
    es->streamTmpsIntFp = (IntFp*) hcCallocA(es->numberStreams, sizeof(IntFp));
    es->streamPending = (KahanSum*) hcCallocA(es->numberStreams, sizeof(KahanSum));

    for (uint32_t i = 0; i < es->numberCuts; ++i) {
        es->cuts[i].bgIntegral = 0.0;
        // One integral per stream for each cut, so a finished cut keeps its results while
        // streamSums is reused for the next.
        es->cuts[i].streamIntegrals = (double*) hcCallocA(es->numberStreams, sizeof(double));
    }

    return es;
}

// Accepts NULL. The cut pointer is not freed, since it only points into cuts.
void freeEvaluationState(EvaluationState* es)
{
    if (!es)
        return;

    // These arrays are reachable only through cuts, so they go before it.
    for (uint32_t i = 0; i < es->numberCuts; ++i)
        free(es->cuts[i].streamIntegrals);
    free(es->cuts);
    free(es->streamSums);
    free(es->streamTmps);
    free(es->streamTmpsIntFp);
    free(es->streamPending);
    free(es);
}

/* Copies the position, the sums and the integrals into a state made for
 * the same numbers of streams and cuts; the destination keeps its own
 * arrays, and only as many entries as both hold are copied. */
int copyEvaluationState(EvaluationState* esDest, const EvaluationState* esSrc)
{
    if (!(esDest && esSrc)) {
        fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n",
                "separation/src/evaluation_state", 81, "copyEvaluationState", "esDest && esSrc");
        return 1;
    }

    const uint32_t streams = esDest->numberStreams < esSrc->numberStreams ? esDest->numberStreams
                                                                          : esSrc->numberStreams;
    const uint32_t cuts = esDest->numberCuts < esSrc->numberCuts ? esDest->numberCuts : esSrc->numberCuts;

    esDest->nuStep = esSrc->nuStep;
    esDest->muStep = esSrc->muStep;
    esDest->bgSum = esSrc->bgSum;
    esDest->bgPending = esSrc->bgPending;
    esDest->bgTmp = esSrc->bgTmp;
    esDest->lastCheckpointNuStep = esSrc->lastCheckpointNuStep;
    esDest->progressBase = esSrc->progressBase;
    esDest->currentCut = esSrc->currentCut;
    // The source's pointer refers to its own array, so the position is rebuilt inside the
    // destination's. It becomes NULL when the source has no cut or currentCut is past the
    // destination's last cut, as it is once all are done.
    esDest->cut = esSrc->cut && esDest->currentCut < esDest->numberCuts ? esDest->cuts + esDest->currentCut
                                                                         : NULL;

    memcpy(esDest->streamSums, esSrc->streamSums, streams * sizeof(KahanSum));
    memcpy(esDest->streamPending, esSrc->streamPending, streams * sizeof(KahanSum));
    memcpy(esDest->streamTmps, esSrc->streamTmps, streams * sizeof(double));
    memcpy(esDest->streamTmpsIntFp, esSrc->streamTmpsIntFp, streams * sizeof(IntFp));

    for (uint32_t i = 0; i < cuts; ++i) {
        esDest->cuts[i].bgIntegral = esSrc->cuts[i].bgIntegral;
        memcpy(esDest->cuts[i].streamIntegrals, esSrc->cuts[i].streamIntegrals, streams * sizeof(double));
    }
    return 0;
}

// Compensated addition: correction holds how much too much the sum took, and the next call
// subtracts it. With sum 1e16, adding 1 leaves the sum unchanged and correction at -1; adding 1
// again makes y 2, and the sum reaches 1e16 + 2.
void kahanAdd(KahanSum* k, double x)
{
    const double y = x - k->correction;
    const double t = k->sum + y;
    // Algebraically zero, so floating-point optimisations that reorder arithmetic would remove the
    // compensation.
    k->correction = (t - k->sum) - y;
    k->sum = t;
}

static void emptySums(KahanSum* bg, KahanSum* streams, uint32_t numberStreams)
{
    bg->sum = 0.0;
    bg->correction = 0.0;
    for (uint32_t i = 0; i < numberStreams; ++i) {
        streams[i].sum = 0.0;
        streams[i].correction = 0.0;
    }
}

// Leaves the position, pending sums and finished integrals alone. A sweep stores its sums into the
// cut without resetting them, so they must be cleared before another cut starts.
void clearEvaluationStateSums(EvaluationState* es)
{
    emptySums(&es->bgSum, es->streamSums, es->numberStreams);
}

int integralsAreDone(const EvaluationState* es)
{
    // currentCut counts from zero: with 3 cuts, the integration is done when it reaches 3.
    return es->currentCut >= es->numberCuts;
}

// Adds a pending sum, with both corrections, to a running one. Corrections are added here, whereas
// kahanAdd subtracts them.
static void foldPending(KahanSum* s, const KahanSum* p)
{
    const double a = p->correction + s->correction;
    const double b = a + p->sum;
    const double t = s->sum + b;
    // Keeps the part of b that rounding kept out of the sum: folding 1 into 1e16 leaves the sum
    // unchanged and correction at 1.
    s->correction = b - (t - s->sum);
    s->sum = t;
}

void foldPendingSums(EvaluationState* es)
{
    foldPending(&es->bgSum, &es->bgPending);
    for (uint32_t i = 0; i < es->numberStreams; ++i)
        foldPending(&es->streamSums[i], &es->streamPending[i]);

    // Without this, the next fold would add the same amounts twice.
    emptySums(&es->bgPending, es->streamPending, es->numberStreams);
}
