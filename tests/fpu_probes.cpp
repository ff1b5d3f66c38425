/* The parts of the probes that must not touch the floating-point unit: the
 * child process has to get its SIGILL handler in place on a processor
 * without one. */
#include "fpu_probes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "halcyra_util.h"

namespace hctest {

bool setFlushToZero()
{
#if defined(__x86_64__)
    _mm_setcsr(0x9fc0);
    return true;
#elif defined(__arm__)
    if (hcArmVfpLevel() == 0)
        return false;
    hcWriteFpscr(hcReadFpscr() | (1u << 24));
    return true;
#else
    return false;
#endif
}

static void exitOnSigill(int)
{
    _exit(99);
}

int childRaisesSigill(void (*fn)())
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        struct sigaction sa = {};
        sa.sa_handler = exitOnSigill;
        sigaction(SIGILL, &sa, nullptr);
        fn();
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    if (WEXITSTATUS(status) == 0)
        return 0;
    return WEXITSTATUS(status) == 99 ? 1 : -1;
}

} // namespace hctest
