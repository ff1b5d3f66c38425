/* The results of one evaluation: the record, its lifecycle and check, the
 * result block and the reader of reference result files. */
#ifndef SEPARATION_RESULTS_H
#define SEPARATION_RESULTS_H

#include <stdint.h>
#include <stdio.h>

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

/* The five lines of the result block, each value with 15 decimals. */
void writeResultBlock(FILE* out, const SeparationResults* results, uint32_t numberStreams);

/* The worker's result block: standard output flushed, then the block on
 * standard error inside the host's critical section. */
void printSeparationResults(const SeparationResults* results, uint32_t numberStreams);

SeparationResults* readReferenceResults(const char* file, uint32_t numberStreams);

#endif
