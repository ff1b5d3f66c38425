/* The resumable state of the integration: the cut being integrated, the
 * position inside its nu x mu grid, the compensated running sums and the
 * finished integrals of every cut. */
#ifndef EVALUATION_STATE_H
#define EVALUATION_STATE_H

#include <stdint.h>

#include "intfp.h"
#include "separation_types.h"

typedef struct {
    double sum;
    double correction;
} KahanSum;

typedef struct {
    double bgIntegral;
    double* streamIntegrals;
} CutIntegrals;

typedef struct {
    CutIntegrals* cuts;
    CutIntegrals* cut;
    uint32_t nuStep;
    uint32_t muStep;
    KahanSum bgSum;
    KahanSum* streamSums;
    KahanSum bgPending;
    KahanSum* streamPending;
    double bgTmp;
    double* streamTmps;
    IntFp* streamTmpsIntFp;
    uint32_t lastCheckpointNuStep;
    uint64_t progressBase;
    uint32_t currentCut;
    uint32_t numberCuts;
    uint32_t numberStreams;
} EvaluationState;

EvaluationState* newEvaluationState(const AstronomyParameters* ap);
void freeEvaluationState(EvaluationState* es);
/* 0, or 1 after an assertion message on stderr when either state is missing. */
int copyEvaluationState(EvaluationState* esDest, const EvaluationState* esSrc);

void kahanAdd(KahanSum* k, double x);
void clearEvaluationStateSums(EvaluationState* es);
int integralsAreDone(const EvaluationState* es);
void foldPendingSums(EvaluationState* es);

#endif
