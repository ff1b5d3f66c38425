/* Readers of the model: the Lua parameters script, the legacy parameters
 * file, the star points file and the fit-parameter mapping. */
#ifndef PARAMETERS_H
#define PARAMETERS_H

#include <stdint.h>
#include <stdio.h>

#include "separation_flags.h"
#include "separation_types.h"

IntegralArea* readLuaParameters(AstronomyParameters* ap, BackgroundParameters* bg, Streams* streams,
                                const SeparationFlags* sf);

IntegralArea* readLegacyParameters(const char* file, AstronomyParameters* ap, BackgroundParameters* bg,
                                   Streams* streams);
double* readDoubleArrayLine(FILE* f, const char* name, unsigned* countOut);
int* readIntArrayLine(FILE* f, const char* name, unsigned* countOut);

int readStarPoints(StarPoints* sp, const char* file);

int applyFitParameters(const AstronomyParameters* ap, BackgroundParameters* bg, Streams* streams,
                       const double* parameters, uint32_t n);

#endif
