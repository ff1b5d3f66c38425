/* The results of one evaluation: the record, its lifecycle and check, the
 * result block and the reader of reference result files. */
#ifndef SEPARATION_RESULTS_H
#define SEPARATION_RESULTS_H

#include <stdint.h>
#include <stdio.h>

#include <string>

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

/* 0 when every value is finite, else "Non-finite result\n" on messages and 1. */
int checkSeparationResults(const SeparationResults* results, uint32_t numberStreams, FILE* messages);

/* The five lines of the result block, each value with 15 decimals (a NaN
 * as "nan", whatever its sign). */
std::string resultBlockText(const SeparationResults* results, uint32_t numberStreams);

/* The block written on out and flushed; 0, or 1 when it could not be. */
int writeResultBlock(FILE* out, const SeparationResults* results, uint32_t numberStreams);

/* The worker's result block: standard output flushed, then the block on
 * standard error's descriptor in one write (hcWriteWhole), inside the
 * host's critical section. 0, or -1 with errno when it could not be
 * written whole. */
int printSeparationResults(const SeparationResults* results, uint32_t numberStreams);

/* The values of a reference results file (comment lines, then the lines of
 * a result block), or NULL when it cannot be opened (after the system's
 * reason on stderr) or does not match. No program reads one; it stays for
 * the tests, which compare whole evaluations with reference files. */
SeparationResults* readReferenceResults(const char* file, uint32_t numberStreams);

#endif
