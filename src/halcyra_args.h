/* Argument handling shared by the program's command line: the server's
 * fit-parameter block, the popt option loop, the leftover arguments and
 * the seeding of a random generator from the seed option. */
#ifndef HALCYRA_ARGS_H
#define HALCYRA_ARGS_H

#include <popt.h>
#include <stdio.h>

#include "dSFMT.h"

/* Moves "-np N -p v1 ... vN" to the end of a new vector of argc entries;
 * NULL when there is nothing to rewrite or the block is malformed. */
const char** hcFixServerArgs(int argc, const char** argv);

/* Bitwise OR of the option loop's values, or -1 after the error message. */
int hcReadOptions(poptContext context);

/* New NULL-terminated array of the leftover arguments, or NULL (count 0).
 * The array and copies of the texts are one block, released with free(). */
const char** hcCopyArgs(const char** args, unsigned* countOut);

/* The leftovers converted with hcConvertFitParameter, or NULL (none, or
 * one that does not convert, after its message). */
double* hcParseFitParameters(const char** args, unsigned count);

/* 0 with *value when strtod converts the whole text (leading white space
 * allowed) without a range error; NaN and infinities convert, for the fit
 * mapping to refuse by name. Else 1, after "Error parsing command line fit
 * parameters at '%s'" on messages unless that is NULL: with the range error on the same
 * line (" (34): Numerical result out of range": "1e999", "1e-999", and an
 * inexact subnormal like "1e-310"), or ": not a number" ("abc", "3abc",
 * ""). */
int hcConvertFitParameter(const char* text, double* value, FILE* messages);

/* Seeds a 19937 generator with seed when setSeed is non-zero, else with the
 * time in seconds; returns the seed used. */
uint32_t hcSeedRandom(dsfmt_t* state, int seed, int setSeed);

#endif
