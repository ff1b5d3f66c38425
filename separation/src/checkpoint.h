/* The checkpoint file: a binary image of the persistent fields of the
 * EvaluationState, written through a temporary file, a sync and a rename. */
#ifndef CHECKPOINT_H
#define CHECKPOINT_H

#include <stddef.h>

#include "evaluation_state.h"

#define CHECKPOINT_FILE "separation_checkpoint"
#define CHECKPOINT_FILE_TMP "separation_checkpoint_tmp"

/* Resolves the logical checkpoint name once per run; 0 or the host's code. */
int resolveCheckpoint(void);
/* The resolved path (valid after resolveCheckpoint). */
const char* resolvedCheckpointPath(void);

int writeCheckpoint(EvaluationState* es);
int readCheckpoint(EvaluationState* es);
/* 0: resumed, or no checkpoint; 1: a checkpoint was there but could not be
 * read, or (with the cuts given) its position or sums do not fit them; it
 * is then deleted and the state holds no usable values. */
int maybeResumeCheckpoint(EvaluationState* es, const IntegralArea* ias = NULL);

#endif
