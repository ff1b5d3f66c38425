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

/* Sweeps the cut from the state's position on, into es.cut; 0, 1 for
 * q = 0 (after "q is 0.0\n"), or HC_END_RUN(1) when a checkpoint could not
 * be written ("Write checkpoint failed\n"; HC_END_RUN_NO_SPACE for lack of
 * space): the sweep stops where it is. */
int integrateCut(const SweepContext& ctx, const IntegralArea& area, EvaluationState& es);

#endif
