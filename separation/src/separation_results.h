/* The result block, the reference results reader and the diagnostic
 * printers of the model records. */
#ifndef SEPARATION_RESULTS_H
#define SEPARATION_RESULTS_H

#include <stdint.h>

#include "evaluation.h"
#include "model_constants.h"
#include "separation_types.h"

void printSeparationResults(const SeparationResults* results, uint32_t numberStreams);
SeparationResults* readReferenceResults(const char* file, uint32_t numberStreams);

void printAstronomyParameters(const AstronomyParameters* ap);
void printIntegralArea(const IntegralArea* ia);
void printStreamConstants(const StreamConstants* sc, uint32_t n);
void printStreamGauss(StreamGauss sg, uint32_t n);
void printNuConstants(const NuConstants* nu, uint32_t n);

#endif
