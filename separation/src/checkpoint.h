/* The checkpoint file: a binary image of the persistent fields of the
 * EvaluationState, written through a temporary file and a rename. Only the
 * worker checkpoints; every call here goes through the host library. */
#ifndef CHECKPOINT_H
#define CHECKPOINT_H

#include <stdio.h>

#include "evaluation_state.h"

#define CHECKPOINT_FILE "separation_checkpoint"
#define CHECKPOINT_FILE_TMP "separation_checkpoint_tmp"

/* Where one evaluation checkpoints: the logical name (NULL: it never
 * checkpoints, never resumes and never asks the host about checkpoints),
 * whether an existing checkpoint is ignored (the final one is still
 * written), and the name resolved by resolveCheckpoint. The temporary file
 * is the logical name with "_tmp" appended, unresolved. */
typedef struct {
    const char* logicalName;
    int ignoreExisting;
    char resolvedPath[4096];
    char temporaryName[4096];
} CheckpointSettings;

/* The worker's: CHECKPOINT_FILE, resumed unless ignoreExisting. */
void useWorkerCheckpoint(CheckpointSettings* cs, int ignoreExisting);

/* Resolves the logical name once per evaluation; 0 or the host's code
 * (after "Error resolving checkpoint file '%s': %d\n" on messages). */
int resolveCheckpoint(CheckpointSettings* cs, FILE* messages);

int writeCheckpoint(const CheckpointSettings* cs, EvaluationState* es, FILE* messages);
int readCheckpoint(const CheckpointSettings* cs, EvaluationState* es, FILE* messages);

/* Resumes from an existing checkpoint, with the notices on notices; 0 when
 * there is none or it was read, else 1 (the file is deleted). */
int maybeResumeCheckpoint(const CheckpointSettings* cs, EvaluationState* es, FILE* messages, FILE* notices);

#endif
