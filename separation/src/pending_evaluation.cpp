/* Placeholders until the evaluation is built: every run fails here. */
#include <stdio.h>
#include <stdlib.h>

#include "evaluation.h"
#include "model_constants.h"
#include "separation_results.h"

int deriveModelConstants(AstronomyParameters&, const BackgroundParameters&)
{
    fprintf(stderr, "The evaluation is not built yet\n");
    return 1;
}

void setStreamExpWeights(const AstronomyParameters&, Streams&) {}

StreamConstants* buildStreamConstants(const AstronomyParameters&, const Streams&)
{
    return NULL;
}

SeparationResults* newSeparationResults(uint32_t)
{
    return NULL;
}

void freeSeparationResults(SeparationResults*) {}

int evaluate(SeparationResults*, const AstronomyParameters*, const IntegralArea*, const Streams*,
             const StreamConstants*, const char*, const DeviceRequest*, int, int, const char*)
{
    return 1;
}

void printSeparationResults(const SeparationResults*, uint32_t) {}
