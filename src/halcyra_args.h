/* Argument handling shared by the program's command line: the server's
 * fit-parameter block, the popt option loop, the leftover arguments and
 * the seeding of a random generator from the seed option. */
#ifndef HALCYRA_ARGS_H
#define HALCYRA_ARGS_H

#include <popt.h>

#include "dSFMT.h"

/* Moves "-np N -p v1 ... vN" to the end of a new vector of argc entries;
 * NULL when there is nothing to rewrite or the block is malformed. */
const char** hcFixServerArgs(int argc, const char** argv);

/* Bitwise OR of the option loop's values, or -1 after the error message. */
int hcReadOptions(poptContext context);

/* New NULL-terminated array of the leftover arguments, or NULL (count 0).
 * The array and copies of the texts are one block, released with free(). */
const char** hcCopyArgs(const char** args, unsigned* countOut);

/* The leftovers converted with strtod, or NULL. */
double* hcParseFitParameters(const char** args, unsigned count);

/* Seeds a 19937 generator with seed when setSeed is non-zero, else with the
 * time in seconds; returns the seed used. */
uint32_t hcSeedRandom(dsfmt_t* state, int seed, int setSeed);

#endif
