/* Work in a forked child under a CPU-time limit: what it writes comes
 * back, how it ended is told apart, and the parent's buffered output is
 * not repeated by the child. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "halcyra_boinc_util.h"
#include "halcyra_child.h"
#include "test_support.h"

namespace {

struct Ran {
    int rc;
    std::string data;
    HcChildEnd end;
};

Ran run(HcChildWork work, void* arg, double cpuSeconds = 1.0, double wallSeconds = 60.0)
{
    Ran r;
    char* data = nullptr;
    size_t size = 0;
    r.rc = hcRunInChild(work, arg, cpuSeconds, wallSeconds, &data, &size, &r.end);
    r.data.assign(data ? data : "", size);
    free(data);
    return r;
}

int writeBig(void*, int fd)
{
    /* More than a pipe holds, so the parent must read while the child writes. */
    std::string s;
    for (int i = 0; i < 300000; ++i)
        s += (char) ('a' + i % 26);
    return hcWriteAll(fd, s.data(), s.size()) ? 9 : 0;
}

int exitSeven(void*, int)
{
    return 7;
}

int finishWithThree(void*, int)
{
    hcFinish(3);
}

int spin(void*, int)
{
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

int crash(void*, int)
{
    raise(SIGSEGV);
    return 0;
}

int sleepLong(void*, int)
{
    sleep(30);
    return 0;
}

TEST(ChildWork, DataAndExitStatusComeBack)
{
    Ran big = run(writeBig, nullptr);
    ASSERT_EQ(big.rc, 0);
    EXPECT_TRUE(big.end.exited);
    EXPECT_EQ(big.end.status, 0);
    ASSERT_EQ(big.data.size(), 300000u);
    for (size_t i = 0; i < big.data.size(); i += 9973)
        ASSERT_EQ(big.data[i], (char) ('a' + i % 26)) << i;

    Ran seven = run(exitSeven, nullptr);
    EXPECT_TRUE(seven.end.exited);
    EXPECT_EQ(seven.end.status, 7);
    EXPECT_EQ(seven.data, "");
}

TEST(ChildWork, FinishEndsOnlyTheChild)
{
    /* In this process the finish call would sleep 2 s and end the test. */
    Ran r = run(finishWithThree, nullptr);
    EXPECT_TRUE(r.end.exited);
    EXPECT_EQ(r.end.status, 3);
    EXPECT_FALSE(hctest::fileExists("boinc_finish_called"));
}

TEST(ChildWork, HowTheChildEndedIsToldApart)
{
    struct Case {
        const char* what;
        HcChildWork work;
        double wallSeconds;
        int signal; /* 0: any */
        int cpuLimitHit, wallLimitHit;
    } cases[] = {
        { "endless computation stops at the CPU limit", spin, 60.0, 0, 1, 0 },
        { "a crash is a signal, not the CPU limit", crash, 60.0, SIGSEGV, 0, 0 },
        { "a child that neither ends nor computes is killed", sleepLong, 0.5, SIGKILL, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran r = run(c.work, nullptr, 0.2, c.wallSeconds);
        ASSERT_EQ(r.rc, 0);
        EXPECT_FALSE(r.end.exited);
        if (c.signal) {
            EXPECT_EQ(r.end.signal, c.signal);
        }
        EXPECT_EQ(r.end.cpuLimitHit, c.cpuLimitHit);
        EXPECT_EQ(r.end.wallLimitHit, c.wallLimitHit);
    }
}

int writeToStdout(void*, int)
{
    printf("child\n");
    return 0;
}

TEST(ChildWork, BufferedOutputIsNotRepeated)
{
    /* Standard output into a file is fully buffered: without the flush
     * before the fork the child would write the parent's text again. */
    hctest::CapturedOutput out = hctest::captureOutput([] {
        printf("parent before\n");
        run(writeToStdout, nullptr);
        printf("parent after\n");
    });
    EXPECT_EQ(out.out, "parent before\nchild\nparent after\n");
}

/* The work of a child that tells its id on the descriptor it is given,
 * then waits for ever without computing: no limit of its own ends it. */
int tellAndWait(void* arg, int)
{
    const pid_t self = getpid();
    hcWriteAll(*(int*) arg, &self, sizeof(self));
    for (;;)
        pause();
}

void helperTellAndWait(void* arg, int fd)
{
    tellAndWait(arg, fd);
}

/* Ended, or a zombie that only waits for its new parent to collect it. */
bool processEnded(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return true;
    const std::string stat = hctest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

/* A parent killed while its child (a reading child, a helper process)
 * waits takes the child with it, where the system can tell the child. */
TEST(ChildWork, AChildEndsWithItsParent)
{
#ifndef __linux__
    GTEST_SKIP() << "a child learns of its parent's end only on Linux";
#endif
    for (int helper = 0; helper <= 1; ++helper) {
        SCOPED_TRACE(helper ? "helper process" : "reading child");
        int ids[2];
        ASSERT_EQ(pipe(ids), 0);
        fflush(NULL);
        const pid_t parent = fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            close(ids[0]);
            if (helper) {
                int fd;
                pid_t pid;
                if (hcStartHelper(helperTellAndWait, &ids[1], &fd, &pid) != 0)
                    _exit(2);
                for (;;)
                    pause();
            }
            char* data = nullptr;
            size_t size = 0;
            HcChildEnd end;
            hcRunInChild(tellAndWait, &ids[1], 600.0, 600.0, &data, &size, &end);
            _exit(3);
        }
        close(ids[1]);
        pid_t child = 0;
        const bool told = hcReadAll(ids[0], &child, sizeof(child)) == 0;
        close(ids[0]);
        kill(parent, SIGKILL);
        int status;
        waitpid(parent, &status, 0);
        ASSERT_TRUE(told);

        bool ended = false;
        for (int i = 0; i < 200 && !(ended = processEnded(child)); ++i)
            usleep(50000);
        EXPECT_TRUE(ended) << "child " << child << " outlived its parent";
        if (!ended)
            kill(child, SIGKILL);
    }
}

} // namespace
