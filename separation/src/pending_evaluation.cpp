/* Placeholders until the evaluation is built: every run fails here. */
#include <stdio.h>
#include <stdlib.h>

#include "evaluation.h"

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
