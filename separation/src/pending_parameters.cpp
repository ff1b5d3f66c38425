/* Placeholders until the parameter readers are built. */
#include <stdio.h>

#include "parameters.h"

IntegralArea* readLuaParameters(AstronomyParameters*, BackgroundParameters*, Streams*, const SeparationFlags*)
{
    fprintf(stderr, "The Lua parameters reader is not built yet\n");
    return NULL;
}

IntegralArea* readLegacyParameters(const char*, AstronomyParameters*, BackgroundParameters*, Streams*)
{
    fprintf(stderr, "The legacy parameters reader is not built yet\n");
    return NULL;
}

int applyFitParameters(const AstronomyParameters*, BackgroundParameters*, Streams*, const double*, uint32_t)
{
    fprintf(stderr, "The fit parameter mapping is not built yet\n");
    return 1;
}
