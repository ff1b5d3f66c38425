/* Which task a checkpoint belongs to.
 *
 * Beside the checkpoint a small file holds the MD5 digest of everything the
 * integrals depend on: the model as evaluated (after the fit values), every
 * cut, and the kernel and engine in use; and the MD5 checksum of the
 * checkpoint's bytes as written. It is written with every checkpoint,
 * before that replaces the previous one, through a temporary file, a sync
 * and a rename. The checkpoint (checkpoint.h) names the file, resumes only
 * from a checkpoint whose digest is its own and whose bytes are those the
 * digest records, and deletes a checkpoint with no digest beside it. */
#ifndef CHECKPOINT_DIGEST_H
#define CHECKPOINT_DIGEST_H

#include <stddef.h>
#include <stdio.h>

#include "probabilities.h"
#include "separation_types.h"

/* 32 hexadecimal digits and a zero byte. */
#define CHECKPOINT_DIGEST_SIZE 33

/* One evaluation's digest file: its resolved path and its temporary file
 * (named by resolveCheckpoint), the digest of the task under way (empty:
 * none, checkpoints are written and read without one) and the checksum of
 * the checkpoint in place as this evaluation knows it (the one it resumed
 * or last wrote; empty: it knows none). */
typedef struct {
    char path[4096];
    char temporaryName[4096];
    char task[CHECKPOINT_DIGEST_SIZE];
    char checkpointSum[CHECKPOINT_DIGEST_SIZE];
} CheckpointDigest;

/* The digest of the evaluated model, its cuts, the kernel (its name) and
 * the engine (its layout); 0, or 1 after a message when the library cannot
 * compute it. */
int checkpointDigest(const AstronomyParameters* ap, const IntegralArea* ias, const Streams* streams,
                     const KernelChoice* kernel, char digest[CHECKPOINT_DIGEST_SIZE], FILE* messages);

/* 1 when the digest file is the task's: its first line is the task's digest
 * and every other line a checksum line; else 0, also when it cannot be
 * read. */
int isTaskDigestFile(const CheckpointDigest* d);

/* Called in a task before the written checkpoint image replaces the old
 * one at checkpointPath: its checksum into sum, and the digest file
 * rewritten with the task's digest, that checksum and the one of the
 * checkpoint in place. A checkpoint in place that this evaluation has
 * neither resumed nor written is deleted first. Without a task nothing is
 * done and sum stays as it is. 0, or after a message hcWriteFailureStatus
 * when the digest cannot be written (1 when the checksum cannot be
 * computed). */
int recordCheckpointInDigest(CheckpointDigest* d, const char* checkpointPath, const void* image, size_t size,
                             char sum[CHECKPOINT_DIGEST_SIZE], FILE* messages);

/* In a task: 0 when the digest file is the task's and records the checksum
 * of these checkpoint bytes (which becomes the checkpoint in place), else
 * a message on messages and 1. Without a task: 0. */
int checkCheckpointAgainstDigest(CheckpointDigest* d, const void* image, size_t size, FILE* messages);

#endif
