/* Work run in a forked child process under a hard CPU-time limit, its
 * result brought back over a pipe. The stop holds where no check inside
 * the work can run: a long call into a C library, a finalizer that loops,
 * a C stack that overflows. The child never reaches the host library's
 * finish call nor the process's exit handlers: it ends with _exit, and
 * hcFinish inside it ends only the child. Every child ends with the thread
 * that forked it (on Linux: a parent killed while the child waits leaves
 * no orphan behind).
 *
 * A helper process is the same kind of child, started once (before a
 * program starts its threads, so that a fork is safe) to serve requests
 * over a socket for the program's whole life. */
#ifndef HALCYRA_CHILD_H
#define HALCYRA_CHILD_H

#include <stddef.h>
#include <sys/types.h>

/* The work: writes its result to fd (hcWriteAll) and returns the child's
 * exit status. */
typedef int (*HcChildWork)(void* arg, int fd);

typedef struct {
    int exited;       /* 1 when the child ended by itself, with status */
    int status;
    int signal;       /* the signal that ended it, else 0 */
    int cpuLimitHit;  /* ended by the CPU-time limit */
    int wallLimitHit; /* killed after the wall-clock limit */
} HcChildEnd;

/* Flushes every output stream (so the child repeats no buffered byte),
 * forks and runs work(arg, fd) in the child with a CPU-time limit of
 * cpuSeconds rounded down to whole seconds plus one (the kernel's
 * granularity), no core file and the default action for the signals of a
 * crash. The parent collects what the child writes into *data (malloc'd,
 * *size bytes; the caller frees it) and kills the child after wallSeconds
 * of wall-clock time. Returns 0, or -1 when no child could be started
 * (nothing has run then). */
int hcRunInChild(HcChildWork work, void* arg, double cpuSeconds, double wallSeconds, char** data, size_t* size,
                 HcChildEnd* end);

/* 1 where a child forked from a process with other threads (the host
 * library's timer thread) may allocate: glibc's allocator takes its locks
 * around a fork. 0 in an AddressSanitizer build, whose allocator (GCC 12)
 * does not: a child forked while the other thread held its lock waits for
 * ever, as seen in a quarter to a half of the worker's script reads under
 * load. */
int hcForkAfterThreadsIsSafe(void);

/* Writes all n bytes; 0 on success. */
int hcWriteAll(int fd, const void* data, size_t n);

/* The same on a socket, without SIGPIPE: a peer that is gone fails the
 * write, not the program. */
int hcSendAll(int fd, const void* data, size_t n);

/* Reads exactly n bytes; 0 on success, 1 at an error or the end first. */
int hcReadAll(int fd, void* data, size_t n);

/* The helper's work: serves requests on fd until it sees the socket's end. */
typedef void (*HcHelperWork)(void* arg, int fd);

/* Forks a helper process running work(arg, fd) on one end of a socket pair
 * and gives this process the other end in *fd and the helper's id in *pid
 * (the helper ends when it sees the end of the socket, or when the thread
 * that called this ends). SIGPIPE is ignored in the helper. Returns 0, or
 * -1 when none could be started. */
int hcStartHelper(HcHelperWork work, void* arg, int* fd, pid_t* pid);

#endif
