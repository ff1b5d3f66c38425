/* One evaluation: kernel selection, resume, the sweep over every cut, the
 * final checkpoint, the combination of cuts and the likelihood. */
#ifndef EVALUATION_H
#define EVALUATION_H

#include <stdint.h>

#include "model_constants.h"
#include "separation_flags.h"
#include "separation_types.h"

typedef struct {
    double likelihood;
    double backgroundIntegral;
    double backgroundLikelihood;
    double* streamIntegrals;
    double* streamLikelihoods;
} SeparationResults;

/* Every value a quiet NaN until computed. */
SeparationResults* newSeparationResults(uint32_t numberStreams);
void freeSeparationResults(SeparationResults* results);

/* 0 when every value is finite, else "Non-finite result\n" and 1. */
int checkSeparationResults(const SeparationResults* results, uint32_t numberStreams);

StreamConstantsIntFp* buildStreamConstantsIntFp(const StreamConstants* sc, uint32_t numberStreams);

int evaluate(SeparationResults* results,
             const AstronomyParameters* ap,
             const IntegralArea* ias,
             const Streams* streams,
             const StreamConstants* sc,
             const char* starPointsFile,
             const DeviceRequest* dr,
             int doSeparation,
             int ignoreCheckpoint,
             const char* separationOutFile);

#endif
