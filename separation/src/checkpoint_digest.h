/* Which task a checkpoint belongs to, and whether a read checkpoint can be
 * resumed at all.
 *
 * Beside the checkpoint a small file holds the MD5 digest of everything the
 * integrals depend on: the model as evaluated (after the fit values), every
 * cut, and the kernel and engine in use. It is written once per task,
 * before the first checkpoint replaces anything, through a temporary file,
 * a sync and a rename. A run resumes only from a checkpoint whose digest
 * matches its own; a checkpoint with no digest beside it (left by an
 * earlier version of the program) resumes as before. The task's digest and
 * the names of the file are the evaluation's own (CheckpointSettings). */
#ifndef CHECKPOINT_DIGEST_H
#define CHECKPOINT_DIGEST_H

#include <stdio.h>

#include "checkpoint.h"
#include "evaluation_state.h"
#include "probabilities.h"
#include "separation_types.h"

/* The worker's digest file and its temporary file. */
#define CHECKPOINT_DIGEST_FILE "separation_checkpoint_digest"
#define CHECKPOINT_DIGEST_FILE_TMP "separation_checkpoint_digest_tmp"

/* The digest of the evaluated model, its cuts, the kernel (its name) and
 * the engine (its layout); 0, or 1 after a message when the library cannot
 * compute it. */
int checkpointDigest(const AstronomyParameters* ap, const IntegralArea* ias, const Streams* streams,
                     const KernelChoice* kernel, char digest[CHECKPOINT_DIGEST_SIZE], FILE* messages);

/* The digest of the task under way (copied), or NULL: no task, checkpoints
 * are written and read without a digest. */
void setCheckpointTask(CheckpointSettings* cs, const char* digest);

/* When a checkpoint exists and the digest beside it is not the task's:
 * says so on notices, deletes the checkpoint and returns 1. 0 when there
 * is nothing to discard. */
int discardForeignCheckpoint(const CheckpointSettings* cs, FILE* notices);

/* Called before a written checkpoint replaces the old one: the first time
 * in a task whose digest is not yet on disk, deletes the old checkpoint
 * (it does not belong to this task) and writes the digest. 0, or after a
 * message hcWriteFailureStatus when the digest cannot be written. */
int claimCheckpointForTask(CheckpointSettings* cs, FILE* messages);

/* 0 when the state read from a checkpoint can be resumed over these cuts:
 * its cut exists or all are done, its nu and mu steps lie inside that
 * cut's grid, and every sum and integral is finite. Otherwise a message on
 * messages and 1. */
int checkCheckpointAgainstGrid(const EvaluationState* es, const IntegralArea* ias, FILE* messages);

/* Back to the state of a fresh run: first cut, first step, every sum and
 * integral zero; "Starting from the beginning" on notices. */
void restartEvaluationState(EvaluationState* es, const AstronomyParameters* ap, FILE* notices);

/* Deletes the checkpoint and its digest (the names resolveCheckpoint
 * gave). */
void removeCheckpointFiles(const CheckpointSettings* cs);

#endif
