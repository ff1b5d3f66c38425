/* Support utilities shared by the whole program: error messages with the
 * system error text, checked and 16-byte aligned allocation, reading files
 * under host-resolved names, a rename that survives transient failures,
 * wall-clock time, the process priority, the processor's VFP level and
 * the floating-point environment.
 * Messages go to the stream the caller names (HcIo), standard error where
 * none is named; the checked allocators report on standard error, since
 * their failure ends the process (the hcTry ones, which return, on the
 * caller's stream). */
#ifndef HALCYRA_UTIL_H
#define HALCYRA_UTIL_H

#include <stddef.h>
#include <stdio.h>

#include "halcyra_regular_file.h"
#include "halcyra_status.h"

#if defined(__GNUC__)
#define HC_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define HC_PRINTF(fmt, args)
#endif

/* Where one caller's messages go and how it names files. The worker prints
 * on standard error and standard output and names its files by the host's
 * logical names; a program that runs many evaluations may give each its own
 * streams (say from open_memstream) and name plain paths, so that nothing
 * it reads goes through the host library. */
typedef struct {
    FILE* messages; /* every message; the worker's is stderr */
    FILE* notices;  /* notices and printouts; the worker's is stdout */
    int hostNames;  /* non-zero: names are logical names, resolved and opened through the host */
} HcIo;

/* Prints the message, then " (%d): %s\n" with errno (as it stood when
 * called) and its text, on standard error (hcPerror) or on stream. */
void hcPerror(const char* fmt, ...) HC_PRINTF(1, 2);
void hcPerrorTo(FILE* stream, const char* fmt, ...) HC_PRINTF(2, 3);

/* hcPerrorTo when errno is set, else the message alone and a newline: for
 * a failure whose call may not have set errno (the caller clears it
 * before that call). */
void hcFailureTo(FILE* stream, const char* fmt, ...) HC_PRINTF(2, 3);

/* Checked allocators: none returns on failure; each prints its message and
 * ends the run through the host's finish call with status 1. Every block is
 * released with free(). */
void* hcMallocA(size_t size);                /* aligned to 16 bytes */
void* hcCallocA(size_t count, size_t size);  /* aligned to 16, zero-filled */
void* hcMalloc(size_t size);
void* hcCalloc(size_t count, size_t size);
void* hcRealloc(void* block, size_t size);

/* hcMallocA and hcCalloc for a size a reader took from its input: NULL
 * after the same message on messages, for the caller to fail with. */
void* hcTryMallocA(size_t size, FILE* messages);
void* hcTryCalloc(size_t count, size_t size, FILE* messages);

/* Opens a file the caller reads, its name resolved by the host when
 * io->hostNames is set, through hcOpenRegularFile. NULL after the message on io->messages: the refusal,
 * or "Opening %s'%s'" with the system error (what as for
 * hcReportNotRegularFile). */
FILE* hcOpenNamedInput(const HcIo* io, const char* name, const char* mode, const char* what);

/* Opens a path as it stands (never resolved): with io->hostNames through the
 * host library's fopen, otherwise with fopen. */
FILE* hcOpenPath(const HcIo* io, const char* path, const char* mode);

/* Reads a whole open stream into a new zero-terminated buffer and closes it;
 * failures are reported on messages. */
char* hcReadStream(FILE* f, const char* name, size_t* lengthOut, FILE* messages);

/* hcReadStream of hcOpenNamedInput(io, name, "rb", what); NULL after the
 * messages, a failed read's followed by "Opening %s'%s'" with the system
 * error. */
char* hcReadNamedFile(const HcIo* io, const char* name, const char* what);

/* rename() retried for up to 5 s of wall-clock time after the first failure. */
int hcRename(const char* from, const char* to);

/* Writes the bytes to the descriptor in one write call (more only where
 * the system takes part of them). 0, or -1 with errno when they could not
 * all be written; a regular file is then cut back to the size it had
 * before, so that it never ends in a part of them. */
int hcWriteWhole(int fd, const void* data, size_t size);

/* Flushes the stream and has its data reach storage; 0, or -1 with errno.
 * A file system that cannot sync (EINVAL, ENOTSUP) counts as success. */
int hcSyncStream(FILE* f);

/* Has the directory entry of path (a rename into that folder) reach
 * storage; 0, or -1 with errno. */
int hcSyncFolderOf(const char* path);

/* The status of a write that failed with the system error err:
 * HC_NO_SPACE when the storage is full (ENOSPC, EDQUOT), a failure that
 * ends once space is freed; 1 for any other. */
int hcWriteFailureStatus(int err);

/* Writes the bytes to path and syncs them before the file is closed; 0,
 * or hcWriteFailureStatus after "Opening %s'%s'" or "Writing %s'%s'" on
 * messages (what names the file's kind with its trailing blank, or is
 * empty). A file that could not be written completely is left for the
 * caller to discard. */
int hcWriteSyncedFile(const char* path, const void* data, size_t size, const char* what, FILE* messages);

/* Writes the bytes to tmpPath, syncs them, renames the file to path and
 * syncs the folder: path holds the old or the new bytes at any moment,
 * also after a power cut. 0, or hcWriteFailureStatus after an hcPerrorTo
 * message on messages (a temporary file that could not be written is
 * removed). */
int hcWriteFileAtomically(const char* tmpPath, const char* path, const void* data, size_t size, FILE* messages);

/* The value to print: a NaN with its sign bit cleared, every other value
 * as it is. The default NaN of x86 arithmetic has the sign bit set and
 * prints as "-nan", ARM's prints as "nan"; printed through this, every NaN
 * reads "nan" on every host. */
double hcPrintable(double v);

double hcGetTime(void);
void hcGetTimeString(char* buf, size_t size);

/* Newly allocated "{ %g, %g, %g }". */
char* hcVectorString(double x, double y, double z);

/* Priority level 0 (lowest) to 4 (highest) mapped to a niceness. */
int hcSetProcessPriority(int level);

/* 0: no VFP unit, 1: VFP (16 double registers), 2: VFPv3 (32 registers).
 * Computed once per process from /proc/cpuinfo; safe to call from any
 * thread. */
int hcArmVfpLevel(void);

/* The level that the "Features" lines of a cpuinfo text give. */
int hcVfpLevelFromCpuinfo(FILE* cpuinfo);

/* Clears the rounding-mode bits 22 and 23 of the VFP status and control
 * register. Only called when hcArmVfpLevel() is not 0; a no-op on hosts
 * other than 32-bit ARM. */
void hcSetRoundToNearest(void);

/* Puts the calling thread's floating-point unit into the default
 * environment: round to nearest, subnormals kept (no flush to zero, no
 * denormals-are-zero, no default NaN), every exception masked; on x86-64
 * the x87 control word too. The host library's load-time code changes it on
 * x86-64, so every program calls this first in main, before it computes
 * anything or starts a thread (threads inherit it). On 32-bit ARM only a
 * VFP unit has such a state (hcArmVfpLevel() not 0). */
void hcRestoreDefaultFpEnvironment(void);

/* 1 when the calling thread's environment is the default one; else 0 and
 * the registers that differ, as text, in description. */
int hcFpEnvironmentIsDefault(char* description, size_t size);

/* 0 when the environment is the default one; else 1 after a message on
 * messages. Every evaluation entry checks it. */
int hcCheckFpEnvironment(FILE* messages);

/* Reads FPSCR (ARM with a VFP unit only; 0 elsewhere). For tests. */
unsigned hcReadFpscr(void);
void hcWriteFpscr(unsigned value);

#endif
