/* The checkpoint file: a binary image of the persistent fields of the
 * EvaluationState, written through a temporary file, a sync and a rename.
 * Only the worker checkpoints; every call here goes through the host
 * library. Beside the checkpoint lies the digest of the task it belongs to
 * (checkpoint_digest.h). */
#ifndef CHECKPOINT_H
#define CHECKPOINT_H

#include <stdio.h>

#include "evaluation_state.h"

#define CHECKPOINT_FILE "separation_checkpoint"
#define CHECKPOINT_FILE_TMP "separation_checkpoint_tmp"

/* 32 hexadecimal digits and a zero byte. */
#define CHECKPOINT_DIGEST_SIZE 33

/* Where one evaluation checkpoints: the logical name (NULL: it never
 * checkpoints, never resumes, never writes a digest and never asks the
 * host about checkpoints), whether an existing checkpoint is ignored (the
 * final one is still written), and the names resolved by
 * resolveCheckpoint. The temporary file is the logical name with "_tmp"
 * appended, unresolved; the digest's logical name is the logical name with
 * "_digest" appended, its temporary file that with "_tmp".
 *
 * The task digest of the evaluation under way (empty: none, checkpoints
 * are written and read without one) and the checksum of the checkpoint in
 * place as this evaluation knows it (the one it resumed or last wrote;
 * empty: it knows none) are kept here too, so that every evaluation has
 * its own. */
typedef struct {
    const char* logicalName;
    int ignoreExisting;
    char resolvedPath[4096];
    char temporaryName[4096];

    char digestPath[4096];
    char digestTemporaryName[4096];
    char taskDigest[CHECKPOINT_DIGEST_SIZE];
    char checkpointSum[CHECKPOINT_DIGEST_SIZE];
} CheckpointSettings;

/* The worker's: CHECKPOINT_FILE, resumed unless ignoreExisting. */
void useWorkerCheckpoint(CheckpointSettings* cs, int ignoreExisting);

/* Resolves the logical names of the checkpoint and of its digest once per
 * evaluation; 0 or the host's code (after "Error resolving checkpoint file
 * '%s': %d\n" or "Error resolving checkpoint digest file '%s': %d\n" on
 * messages). */
int resolveCheckpoint(CheckpointSettings* cs, FILE* messages);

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

/* Resumes from an existing checkpoint, with the notices on notices. 0:
 * resumed, or no checkpoint; 1: a checkpoint was there but could not be
 * read, or (with the cuts given) its position or sums do not fit them
 * (checkCheckpointAgainstGrid), or (in a task) its bytes are not those the
 * digest file records (checkCheckpointAgainstDigest); it is then deleted
 * and the state holds no usable values. */
int maybeResumeCheckpoint(CheckpointSettings* cs, EvaluationState* es, const IntegralArea* ias, FILE* messages,
                          FILE* notices);

#endif
