/* Placeholders until the parameter readers are built. */
#include <stdio.h>

#include "parameters.h"

IntegralArea* readLuaParameters(AstronomyParameters*, BackgroundParameters*, Streams*, const SeparationFlags*)
{
    fprintf(stderr, "The Lua parameters reader is not built yet\n");
    return NULL;
}
