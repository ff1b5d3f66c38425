/* Which task a checkpoint belongs to, and whether a read checkpoint can be
 * resumed at all.
 *
 * Beside the checkpoint a small file holds the MD5 digest of everything the
 * integrals depend on: the model as evaluated (after the fit values), every
 * cut, and the kernel and engine in use; and the MD5 checksum of the
 * checkpoint's bytes as written. It is written with every checkpoint,
 * before that replaces the previous one, through a temporary file, a sync
 * and a rename. A run resumes only from a checkpoint whose digest is its
 * own and whose bytes are those the digest records; a checkpoint with no
 * digest beside it is deleted. The task's digest and the names of the file
 * are the evaluation's own (CheckpointSettings). */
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

/* When a checkpoint exists and there is no digest beside it, or one that
 * is not the task's: says so on notices, deletes the checkpoint and
 * returns 1. 0 when there is nothing to discard. */
int discardForeignCheckpoint(const CheckpointSettings* cs, FILE* notices);

/* Called in a task before the written checkpoint image replaces the old
 * one: its checksum into sum, and the digest file rewritten with the
 * task's digest, that checksum and the one of the checkpoint in place.
 * A checkpoint in place that this evaluation has neither resumed nor
 * written is deleted first. Without a task nothing is done and sum stays as
 * it is. 0, or after a message hcWriteFailureStatus when the digest
 * cannot be written (1 when the checksum cannot be computed). */
int recordCheckpointInDigest(CheckpointSettings* cs, const void* image, size_t size,
                             char sum[CHECKPOINT_DIGEST_SIZE], FILE* messages);

/* In a task: 0 when the digest file is the task's and records the checksum
 * of these checkpoint bytes (which becomes the checkpoint in place), else
 * a message on messages and 1. Without a task: 0. */
int checkCheckpointAgainstDigest(CheckpointSettings* cs, const void* image, size_t size, FILE* messages);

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
