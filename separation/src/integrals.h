/* The integration sweep over one cut's r x nu x mu grid. */
#ifndef INTEGRALS_H
#define INTEGRALS_H

#include <stdio.h>

#include "checkpoint.h"
#include "evaluation_state.h"
#include "probabilities.h"
#include "progress.h"

/* Everything a sweep reads besides the cut and the state: the kernel and
 * the constants of its layout, where checkpoints go (NULL: the sweep never
 * asks the host about one), the progress callback and the message stream. */
typedef struct {
    KernelContext kernel;
    CheckpointSettings* checkpoint;
    EvaluationProgress progress;
    FILE* messages;
} SweepContext;

/* Sweeps the cut from the state's position on, into es.cut; 0, or 1 for
 * q = 0 (after "q is 0.0\n"). A checkpoint that cannot be written ends the
 * run ("Write checkpoint failed\n"). */
int integrateCut(const SweepContext& ctx, const IntegralArea& area, EvaluationState& es);

#endif
