/*
 * Runs work in forked children and moves bytes between them and the parent. hcRunInChild forks,
 * lets runChild set signals and limits before the work starts, drains the pipe through collect
 * until its end or the deadline, and only then reaps the child and sorts out how it ended.
 * hcStartHelper forks a longer-lived child on a socket pair and returns at once, leaving the
 * talking to hcSendAll and hcReadAll. In both, parent and child each close the end they don't use,
 * since end of file is what tells the other side to stop.
 */
#include "halcyra_child.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"

static double monotonicSeconds(void)
{
    // The monotonic clock ignores changes of the system time, so a deadline built on it neither
    // jumps nor stalls.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

/* Every byte, retrying interrupted calls; on a socket without SIGPIPE. */
static int writeEveryByte(int fd, const void* data, size_t n, bool socket)
{
    const char* p = (const char*) data;
    while (n > 0) {
        ssize_t w = socket ? send(fd, p, n, MSG_NOSIGNAL) : write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 1;
        p += w;
        n -= (size_t) w;
    }
    return 0;
}

int hcWriteAll(int fd, const void* data, size_t n)
{
    return writeEveryByte(fd, data, n, false);
}

int hcSendAll(int fd, const void* data, size_t n)
{
    return writeEveryByte(fd, data, n, true);
}

/* The host library's crash handlers print a backtrace and leave through
 * exit(); a crashing child just ends. SIGXCPU keeps its default: it ends
 * the child when its CPU time reaches the soft limit. */
static void childSignalDefaults(void)
{
    static const int signals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGXCPU, SIGPIPE, SIGALRM };
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals) {
        signal(s, SIG_DFL);
        sigaddset(&set, s);
    }
    // A blocked signal mask survives fork, and a blocked SIGXCPU or SIGALRM would stay pending
    // instead of ending the child.
    sigprocmask(SIG_UNBLOCK, &set, NULL);
}

static void childLimits(rlim_t cpuSoft)
{
    struct rlimit core = { 0, 0 };
    setrlimit(RLIMIT_CORE, &core);

    struct rlimit cpu;
    if (getrlimit(RLIMIT_CPU, &cpu) != 0)
        cpu.rlim_max = RLIM_INFINITY;
    // The soft limit raises SIGXCPU, the hard one SIGKILL a second later should that not end the
    // child. An inherited lower hard limit wins, as an unprivileged process cannot raise it.
    rlim_t hard = cpuSoft + 1;
    if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_max < hard)
        hard = cpu.rlim_max;
    cpu.rlim_cur = cpuSoft < hard ? cpuSoft : hard;
    cpu.rlim_max = hard;
    setrlimit(RLIMIT_CPU, &cpu);
}

/* The child is killed when the thread that forked it ends (its process
 * killed, say), whatever the child is doing or waiting for. A parent gone
 * before the request took effect is seen as a changed parent. Elsewhere
 * the child ends when it sees the end of its pipe or socket. */
static void endWithParent(pid_t parent)
{
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
#else
    (void) parent;
#endif
}

[[noreturn]] static void runChild(HcChildWork work, void* arg, rlim_t cpuSoft, int fd, pid_t parent)
{
    hcFinishEndsChild();
    endWithParent(parent);
    childSignalDefaults();
    childLimits(cpuSoft);
    int rc = work(arg, fd);
    close(fd);
    // _exit skips the stdio flush that exit would do. It also passes on only the low 8 bits of rc,
    // so 256 would arrive as 0.
    fflush(NULL);
    _exit(rc);
}

/* Reads until the child closes its end; 1 when the wall-clock limit came
 * first (the child has then been killed). */
static int collect(int fd, pid_t pid, double wallSeconds, char** data, size_t* size)
{
    size_t capacity = 4096;
    *data = (char*) hcMalloc(capacity);
    *size = 0;
    const double deadline = monotonicSeconds() + wallSeconds;
    for (;;) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0.0) {
            kill(pid, SIGKILL);
            return 1;
        }
        struct pollfd p = { fd, POLLIN, 0 };
        // Waits at most a second at a time. The added millisecond rounds up: 0.0004 s left gives
        // 1, not a zero timeout that would spin.
        int n = poll(&p, 1, left > 1.0 ? 1000 : (int) (left * 1000.0) + 1);
        if (n < 0 && errno != EINTR)
            return 0;
        if (n <= 0)
            continue;
        // Growing before the read keeps the requested length above zero; a read of 0 bytes returns
        // 0, which would pass for the end of the pipe.
        if (*size == capacity) {
            capacity *= 2;
            *data = (char*) hcRealloc(*data, capacity);
        }
        ssize_t got = read(fd, *data + *size, capacity - *size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 0;
        *size += (size_t) got;
    }
}

int hcForkAfterThreadsIsSafe(void)
{
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    return 1;
#endif
}

int hcRunInChild(HcChildWork work, void* arg, double cpuSeconds, double wallSeconds, char** data, size_t* size,
                 HcChildEnd* end)
{
    // Cleared before anything can fail, so the caller may free *data after a return of -1 too.
    end->exited = end->status = end->signal = end->cpuLimitHit = end->wallLimitHit = 0;
    *data = NULL;
    *size = 0;

    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // For example, 2.5 gives a soft limit of 3 s and, in childLimits, a hard one of 4 s.
    const rlim_t cpuSoft = (rlim_t) cpuSeconds + 1;

    fflush(NULL);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        runChild(work, arg, cpuSoft, fds[1], parent);
    }

    // While the parent held this copy of the write end, collect would never see the end of the
    // pipe.
    close(fds[1]);
    end->wallLimitHit = collect(fds[0], pid, wallSeconds, data, size);
    close(fds[0]);

    int status = 0;
    struct rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0) {
        // The child's end is unknown here: exited and signal both stay 0, though the return value
        // is 0.
        if (errno != EINTR)
            return 0;
    }
    if (WIFEXITED(status)) {
        end->exited = 1;
        end->status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end->signal = WTERMSIG(status);
        const double cpu = (double) ru.ru_utime.tv_sec + (double) ru.ru_utime.tv_usec * 1e-6
                           + (double) ru.ru_stime.tv_sec + (double) ru.ru_stime.tv_usec * 1e-6;
        // A SIGKILL counts as the CPU limit only if collect did not send it and the time used
        // reaches the soft limit: with cpuSoft 3, a kill at 4 s counts, one from elsewhere at 1 s
        // does not.
        end->cpuLimitHit = end->signal == SIGXCPU
                           || (end->signal == SIGKILL && !end->wallLimitHit && cpu >= (double) cpuSoft);
    }
    return 0;
}

int hcStartHelper(HcHelperWork work, void* arg, int* fd, pid_t* pid)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return -1;
    fflush(NULL);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        hcFinishEndsChild();
        endWithParent(parent);
        childSignalDefaults();
        // Must follow childSignalDefaults, which has just put SIGPIPE back to its default.
        signal(SIGPIPE, SIG_IGN);
        work(arg, fds[1]);
        close(fds[1]);
        fflush(NULL);
        _exit(0);
    }
    close(fds[1]);
    *fd = fds[0];
    *pid = child;
    return 0;
}

int hcReadAll(int fd, void* data, size_t n)
{
    char* p = (char*) data;
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        // An end after some bytes also gives 1, with those bytes already stored in data.
        if (got <= 0)
            return 1;
        p += got;
        n -= (size_t) got;
    }
    return 0;
}
