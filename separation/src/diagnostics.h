/* Diagnostic printers on standard output: the model records, the
 * constants derived from them and the evaluation state. */
#ifndef DIAGNOSTICS_H
#define DIAGNOSTICS_H

#include <stdint.h>

#include "evaluation_state.h"
#include "model_constants.h"
#include "separation_types.h"

void printAstronomyParameters(const AstronomyParameters* ap);
void printIntegralArea(const IntegralArea* ia);
void printStreamConstants(const StreamConstants* sc, uint32_t n);
void printStreamGauss(StreamGauss sg, uint32_t n);
void printNuConstants(const NuConstants* nu, uint32_t n);
void printEvaluationState(const EvaluationState* es);

#endif
