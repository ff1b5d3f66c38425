/* The checkpoint file: a binary image of the persistent fields of the
 * EvaluationState, written through a temporary file, a sync and a rename,
 * with the digest of the task it belongs to beside it (checkpoint_digest.h);
 * resuming from it, and the checks a read checkpoint must pass before the
 * sweep continues from it. Only the worker checkpoints; every call here
 * goes through the host library. */
#ifndef CHECKPOINT_H
#define CHECKPOINT_H

#include <stdio.h>

#include "checkpoint_digest.h"
#include "evaluation_state.h"
#include "separation_types.h"

/* The worker's checkpoint. Every other file is named after the
 * checkpoint's logical name: its temporary file with the temporary suffix
 * appended, the digest with the digest suffix, the digest's temporary file
 * with both. */
#define CHECKPOINT_FILE "separation_checkpoint"
#define CHECKPOINT_TEMPORARY_SUFFIX "_tmp"
#define CHECKPOINT_DIGEST_SUFFIX "_digest"
#define CHECKPOINT_FILE_TMP CHECKPOINT_FILE CHECKPOINT_TEMPORARY_SUFFIX
#define CHECKPOINT_DIGEST_FILE CHECKPOINT_FILE CHECKPOINT_DIGEST_SUFFIX
#define CHECKPOINT_DIGEST_FILE_TMP CHECKPOINT_DIGEST_FILE CHECKPOINT_TEMPORARY_SUFFIX

/* Where one evaluation checkpoints: the logical name (NULL: it never
 * checkpoints, never resumes, never writes a digest and never asks the
 * host about checkpoints), whether an existing checkpoint is ignored (the
 * final one is still written), and the names resolveCheckpoint gives: the
 * checkpoint's resolved path, its temporary file (unresolved) and the
 * digest's files. The digest record holds the task under way too, so that
 * every evaluation has its own. */
typedef struct {
    const char* logicalName;
    int ignoreExisting;
    char resolvedPath[4096];
    char temporaryName[4096];
    CheckpointDigest digest;
} CheckpointSettings;

/* The worker's: CHECKPOINT_FILE, resumed unless ignoreExisting. */
void useWorkerCheckpoint(CheckpointSettings* cs, int ignoreExisting);

/* Names the temporary files and resolves the logical names of the
 * checkpoint and of its digest, once per evaluation; 0 or the host's code
 * (after "Error resolving checkpoint file '%s': %d\n" or "Error resolving
 * checkpoint digest file '%s': %d\n" on messages). */
int resolveCheckpoint(CheckpointSettings* cs, FILE* messages);

/* The digest of the task under way (copied), or NULL: no task, checkpoints
 * are written and read without a digest. */
void setCheckpointTask(CheckpointSettings* cs, const char* digest);

/* Writes, syncs and renames the checkpoint, then syncs its folder; before
 * the rename, the digest file records the new checkpoint's checksum
 * (recordCheckpointInDigest). 0, or after the message 1, or HC_NO_SPACE
 * when the storage is full; a temporary file that could not be written
 * is removed. */
int writeCheckpoint(CheckpointSettings* cs, EvaluationState* es, FILE* messages);

/* Reads the checkpoint into the state, whose counts of streams and cuts
 * give its length; a file of another length, header, version or trailer is
 * refused (1, after the reason and "Failed to read state\n"). */
int readCheckpoint(const CheckpointSettings* cs, EvaluationState* es, FILE* messages);

/* When a checkpoint exists in a task and there is no digest beside it, or
 * one that is not the task's: says so on notices, deletes the checkpoint
 * and returns 1. 0 when there is nothing to discard. */
int discardForeignCheckpoint(const CheckpointSettings* cs, FILE* notices);

/* Resumes from an existing checkpoint, with the notices on notices. 0:
 * resumed, or no checkpoint; 1: a checkpoint was there but could not be
 * read, or (with the cuts given) cannot be resumed over them (its cut must
 * exist or all be done, its nu and mu steps lie inside that cut's grid and
 * every sum and integral be finite), or (in a task) its bytes are not
 * those the digest file records (checkCheckpointAgainstDigest); it is then
 * deleted and the state holds no usable values. */
int maybeResumeCheckpoint(CheckpointSettings* cs, EvaluationState* es, const IntegralArea* ias, FILE* messages,
                          FILE* notices);

/* Back to the state of a fresh run: first cut, first step, every sum and
 * integral zero; "Starting from the beginning" on notices. */
void restartEvaluationState(EvaluationState* es, const AstronomyParameters* ap, FILE* notices);

/* Deletes the checkpoint and its digest (the names resolveCheckpoint
 * gave). */
void removeCheckpointFiles(const CheckpointSettings* cs);

#endif
