/*
 * Tests the shared helpers for CPU features, process priority, reading, renaming, messages,
 * allocation and whole writes. A helper that changes or ends its process runs in a child, and the
 * outcome comes back as an exit status or through a file. In-memory and callback streams take the
 * place of real files where a case needs exact content or a read that falls short. Cases that need
 * root, a private mount or a special device are left out where the machine does not offer them.
 */
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "halcyra_util.h"
#include "test_support.h"

namespace {

// Wraps the text in a stream, because the parser reads from a FILE and leaves closing it to its
// caller. The cast only drops const: the stream is opened for reading.
int vfpLevelOf(const std::string& text)
{
    FILE* f = fmemopen((void*) text.data(), text.size(), "r");
    int level = hcVfpLevelFromCpuinfo(f);
    fclose(f);
    return level;
}

struct CpuinfoCase {
    const char* what;
    const char* text;
    int level;
};

// Level 0 means no VFP, 1 means vfp or vfpv3d16, and 2 means vfpv3. A line counts only if it
// begins with "Features" and a tab. Within a line vfpv3d16 outranks vfpv3, whatever their order;
// across lines the last one that names a VFP decides, so vfpv3 followed by vfp gives 1.
TEST(VfpLevel, FeatureLineRules)
{
    const CpuinfoCase cases[] = {
        { "no Features line", "processor\t: 0\nBogoMIPS\t: 100\n", 0 },
        { "no VFP in Features", "Features\t: swp half thumb fastmult edsp\n", 0 },
        { "vfp only", "Features\t: swp half thumb fastmult vfp edsp java\n", 1 },
        { "vfpv3", "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls\n", 2 },
        { "vfpv3d16 wins over vfpv3", "Features\t: half thumb fastmult vfp edsp vfpv3 vfpv3d16 tls\n", 1 },
        { "later line without VFP keeps level",
          "Features\t: half thumb vfp vfpv3 neon\nFeatures\t: half thumb\n", 2 },
        { "last VFP line decides", "Features\t: vfpv3\nFeatures\t: vfp\n", 1 },
        { "prefix not at line start", "CPU Features\t: vfpv3\n", 0 },
        { "space instead of tab", "Features : vfpv3\n", 0 },
        { "empty text", "", 0 },
    };
    for (const CpuinfoCase& c : cases)
        EXPECT_EQ(vfpLevelOf(c.text), c.level) << c.what;
}

TEST(VfpLevel, CachedAndInRange)
{
    // The level depends on the machine, so only its range and its repeatability can be checked.
    int first = hcArmVfpLevel();
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 2);
    EXPECT_EQ(hcArmVfpLevel(), first);
}

/* Runs hcSetProcessPriority in a child and reports the niceness it left. */
int niceAfter(int level, std::string* stderrText)
{
    hctest::TempDir dir;
    std::string errFile = dir.file("err");
    // Niceness belongs to the process, and without privileges it cannot be lowered again, so the
    // change is made in a child that then ends.
    pid_t pid = fork();
    if (pid == 0) {
        // The child's messages go to a file because its memory is gone once it exits. Status 100
        // would come out as niceness 50, which no real process has.
        if (!freopen(errFile.c_str(), "w", stderr))
            _exit(100);
        // Starts from 5, a value none of the levels gives, so a call that changes nothing is
        // noticed.
        setpriority(PRIO_PROCESS, 0, 5);
        hcSetProcessPriority(level);
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, 0);
        fflush(stderr);
        // An exit status holds only 0 to 255, so 50 is added here and subtracted by the parent:
        // -19 travels as 69 - 38 = 31. _exit does not flush stdio, hence the fflush before it.
        _exit(nice + 50);
    }
    int status = 0;
    // Waits before reading the file, since the child has finished writing only when it has ended.
    waitpid(pid, &status, 0);
    *stderrText = hctest::readFile(errFile);
    return WEXITSTATUS(status) - 50;
}

TEST(ProcessPriority, LevelsMapToNiceness)
{
    const bool root = geteuid() == 0;
    // Levels 0 and 1 raise the niceness from 5, which any user may do. The others lower it, which
    // needs privileges.
    const struct { int level; int nice; bool needsRoot; } cases[] = {
        { 0, 19, false }, { 1, 12, false }, { 2, 0, true }, { 3, -12, true }, { 4, -19, true },
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !root)
            continue;
        std::string err;
        EXPECT_EQ(niceAfter(c.level, &err), c.nice) << "level " << c.level;
        EXPECT_EQ(err, "") << "level " << c.level;
    }
}

TEST(ProcessPriority, InvalidLevelUsesDefault)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "lowering the niceness back to 0 needs root";
    // One value above the valid levels 0 to 4 and one below. The default gives niceness 0, like
    // level 2.
    for (int level : { 5, -2 }) {
        std::string err;
        EXPECT_EQ(niceAfter(level, &err), 0);
        EXPECT_EQ(err, "Invalid priority: " + std::to_string(level) + ". Using default.\n");
    }
}

TEST(ReadStream, EmptyFileGivesOneZeroByte)
{
    hctest::TempDir dir;
    hctest::writeFile(dir.file("empty"), "");
    // Starts at 99 so that a length that was never written cannot pass for 0.
    size_t len = 99;
    char* buf = hcReadStream(fopen(dir.file("empty").c_str(), "rb"), "empty", &len, stderr);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(buf[0], '\0');
    free(buf);
}

TEST(ReadStream, WholeFileAndNullStream)
{
    hctest::TempDir dir;
    // The length is given explicitly because a plain string literal would end at the zero byte in
    // its middle.
    hctest::writeFile(dir.file("f"), std::string("ab\0cd", 5));
    size_t len = 0;
    char* buf = hcReadStream(fopen(dir.file("f").c_str(), "rb"), "f", &len, stderr);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 5u);
    // Six bytes are compared for a length of 5: the extra one is the terminating zero, which the
    // length leaves out.
    EXPECT_EQ(std::string(buf, 6), std::string("ab\0cd\0", 6));
    free(buf);
    // A null stream gives a null buffer, so the result of a failed fopen may be passed straight
    // in.
    EXPECT_EQ(hcReadStream(nullptr, "none", &len, stderr), nullptr);
}

/* A stream whose size claims 10 bytes but whose reads deliver only 4. */
struct ShortCookie {
    // The offset that both callbacks share, as an open file would keep it.
    long pos;
};

// Hands out at most 4 bytes in total and then returns 0, which stdio takes as end of file. A
// request for 4096 bytes at offset 0 gets 4, and the next one gets 0.
ssize_t shortRead(void* c, char* buf, size_t size)
{
    ShortCookie* sc = (ShortCookie*) c;
    if (sc->pos >= 4)
        return 0;
    size_t n = size < (size_t) (4 - sc->pos) ? size : (size_t) (4 - sc->pos);
    memset(buf, 'x', n);
    sc->pos += (long) n;
    return (ssize_t) n;
}

// Seeking to the end lands on 10, so a size found by seeking disagrees with what can be read.
// stdio expects the new offset to be written back through off.
int shortSeek(void* c, off64_t* off, int whence)
{
    ShortCookie* sc = (ShortCookie*) c;
    if (whence == SEEK_END)
        sc->pos = 10 + (long) *off;
    else if (whence == SEEK_SET)
        sc->pos = (long) *off;
    else
        sc->pos += (long) *off;
    *off = sc->pos;
    return 0;
}

TEST(ReadStream, ShortReadReportsAndReturnsNothing)
{
    ShortCookie cookie = { 0 };
    // The members are read, write, seek and close; the stream needs no write or close function.
    cookie_io_functions_t io = { shortRead, nullptr, shortSeek, nullptr };
    FILE* f = fopencookie(&cookie, "r", io);
    ASSERT_NE(f, nullptr);

    testing::internal::CaptureStderr();
    size_t len = 0;
    char* buf = hcReadStream(f, "short.txt", &len, stderr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(buf, nullptr);
    // The length tells how much was really read, even though no buffer is returned.
    EXPECT_EQ(len, 4u);
    /* A short read without a stream error names no system error. */
    EXPECT_EQ(err, "Failed to read file 'short.txt': Expected to read 10, but got 4\n");
}

TEST(Rename, FirstAttemptSucceedsAtOnce)
{
    hctest::TempDir dir;
    hctest::writeFile(dir.file("a"), "content");
    double t0 = hcGetTime();
    EXPECT_EQ(hcRename(dir.file("a").c_str(), dir.file("b").c_str()), 0);
    // The time limit tells a success at the first attempt from one that came after waiting and
    // retrying.
    EXPECT_LT(hcGetTime() - t0, 0.5);
    EXPECT_FALSE(hctest::fileExists(dir.file("a")));
    EXPECT_EQ(hctest::readFile(dir.file("b")), "content");
}

// The test really waits out the retries. The upper limit leaves a slow machine three seconds to
// spare.
TEST(Rename, PersistentFailureGivesUpAfterFiveSeconds)
{
    hctest::TempDir dir;
    double t0 = hcGetTime();
    EXPECT_NE(hcRename(dir.file("missing").c_str(), dir.file("b").c_str()), 0);
    double elapsed = hcGetTime() - t0;
    EXPECT_GE(elapsed, 5.0);
    EXPECT_LT(elapsed, 8.0);
}

TEST(Messages, PerrorAppendsErrnoText)
{
    testing::internal::CaptureStderr();
    // Set directly before the call, because starting the capture may itself change errno.
    errno = ENOENT;
    hcPerror("Opening '%s'", "x");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("Opening 'x' (") + std::to_string(ENOENT) + "): " + strerror(ENOENT) + "\n");
}

TEST(Messages, VectorStringAndTimeString)
{
    char* s = hcVectorString(2, 4.5, -6e-20);
    EXPECT_STREQ(s, "{ 2, 4.5, -6e-20 }");
    free(s);

    char buf[256];
    hcGetTimeString(buf, sizeof(buf));
    // The time cannot be predicted, so only its shape is checked: eight characters with colons
    // after the second and the fifth.
    ASSERT_EQ(strlen(buf), 8u);
    EXPECT_EQ(buf[2], ':');
    EXPECT_EQ(buf[5], ':');
}

TEST(Allocators, AlignedBlocksAreAlignedAndZeroed)
{
    // The sizes include some that are not multiples of 16, and the zeroed block has three times
    // the size, for example 21 bytes for 7. Plain free has to accept both kinds of block.
    for (size_t size : { 1u, 7u, 16u, 100u, 4096u }) {
        void* a = hcMallocA(size);
        EXPECT_EQ((uintptr_t) a % 16, 0u);
        free(a);
        unsigned char* z = (unsigned char*) hcCallocA(size, 3);
        EXPECT_EQ((uintptr_t) z % 16, 0u);
        for (size_t i = 0; i < size * 3; ++i)
            ASSERT_EQ(z[i], 0);
        free(z);
    }
}

/* An impossible size ends the process with the allocator's message and
 * status 1 (through the host's finish call). */
TEST(AllocatorsDeathTest, FailureEndsRunWithStatusOne)
{
    // The threadsafe style starts the test program anew for each of these checks instead of
    // continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Rounding this up to the next multiple of 16 still does not wrap around to a small size that
    // could be allocated.
    const size_t huge = SIZE_MAX - 64;
    EXPECT_EXIT(hcMallocA(huge), testing::ExitedWithCode(1),
                "Failed to allocate block of size " + std::to_string(huge) + " aligned to 16");
    EXPECT_EXIT(hcMalloc(huge), testing::ExitedWithCode(1), "malloc failed: " + std::to_string(huge) + " bytes");
    EXPECT_EXIT(hcCalloc(huge, 1), testing::ExitedWithCode(1), "calloc failed: " + std::to_string(huge) + " bytes");
    EXPECT_EXIT(hcRealloc(nullptr, huge), testing::ExitedWithCode(1),
                "realloc failed: " + std::to_string(huge) + " bytes");
    // The product does not fit in size_t, so the pattern names no number.
    EXPECT_EXIT(hcCallocA(huge / 2, 4), testing::ExitedWithCode(1), "Failed to allocate block of size");
}

TEST(Fpu, RoundToNearestIsHarmlessWithoutVfp)
{
#if defined(__arm__)
    GTEST_SKIP() << "on ARM it touches the VFP unit: covered by test_halcyra_fpu";
#endif
    if (hcArmVfpLevel() != 0)
        GTEST_SKIP() << "covered by the ARM VFP tests";
    hcSetRoundToNearest();
    // With rounding to nearest, the sum lies one double above the one closest to 0.3.
    EXPECT_EQ(0.1 + 0.2, 0.30000000000000004);
}

} // namespace

namespace {

/* Every NaN prints as "nan": the sign of x86's default NaN is set, and
 * printf writes a NaN with its sign as "-nan". Nothing else changes. */
TEST(Printable, EveryNanWithoutItsSignAndEveryOtherValueAsItIs)
{
    // volatile keeps the division from being worked out in advance, so the NaN carries the sign
    // that the processor gives it. Its negation covers the opposite sign.
    volatile double zero = 0.0;
    const double computed = zero / zero;
    char buf[64];
    for (double nan : { computed, -computed, copysign((double) NAN, -1.0), (double) NAN }) {
        snprintf(buf, sizeof(buf), "%.15f|%g|%lf", hcPrintable(nan), hcPrintable(nan), hcPrintable(nan));
        EXPECT_STREQ(buf, "nan|nan|nan");
    }
    for (double v : { -0.0, 0.0, -2.5, 1e-310, -(double) INFINITY, (double) INFINITY }) {
        const double p = hcPrintable(v);
        // Compares bytes because == would take -0.0 and 0.0 as equal and so miss a lost sign.
        EXPECT_EQ(memcmp(&p, &v, sizeof(v)), 0) << v;
    }
    char* s = hcVectorString(computed, 1.0, -computed);
    EXPECT_STREQ(s, "{ nan, 1, nan }");
    free(s);
}

/* A write that does not fit leaves a regular file as it was, not ending in
 * a part of it: on a tmpfs of one page, a file of 4000 bytes takes 500 more
 * only in part. */
TEST(WriteWhole, AWriteThatDoesNotFitLeavesTheFileAsItWas)
{
    hctest::TempDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    // The result is written outside the mounted directory, since the parent cannot see into the
    // child's private mount.
    hctest::TempDir report;
    // Entering a mount namespace affects the whole process, so a child does it and later tests
    // keep their view of the file system.
    const pid_t pid = fork();
    if (pid == 0) {
        if (!hctest::enterPrivateMountNamespace() || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4k") != 0)
            _exit(77);
        const std::string path = disk + "/stderr.txt";
        // 4000 of 4096 bytes are used, so only 96 of the 500 that follow would fit.
        hctest::writeFile(path, std::string(4000, 'm'));
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string block(500, 'b');
        const int rc = hcWriteWhole(fd, block.data(), block.size());
        // errno is saved before close and the report can change it.
        const int err = errno;
        close(fd);
        hctest::writeFile(report.file("result"), std::to_string(rc) + " " + std::to_string(err) + " "
                                                     + std::to_string(hctest::readFile(path).size()));
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root or user namespaces)";
    // The size is 4000 and not 4096: no part of the failed write remains.
    EXPECT_EQ(hctest::readFile(report.file("result")), "-1 " + std::to_string(ENOSPC) + " 4000");
}

TEST(WriteWhole, AllOfItOnAPipeAndTheErrorOfAFullDevice)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string text(3000, 'x');
    // 3000 bytes fit in a Linux pipe's default buffer, so the write finishes although nobody is
    // reading yet.
    EXPECT_EQ(hcWriteWhole(p[1], text.data(), text.size()), 0);
    // The write end must be closed first, or the loop below would wait for more data instead of
    // reaching the end.
    close(p[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof(buf))) > 0;)
        got.append(buf, (size_t) n);
    close(p[0]);
    EXPECT_EQ(got, text);

    const int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full here";
    errno = 0;
    EXPECT_EQ(hcWriteWhole(full, text.data(), text.size()), -1);
    EXPECT_EQ(errno, ENOSPC);
    // A full disk and an exceeded quota share one status; the unrelated error EACCES gives the
    // general status 1.
    EXPECT_EQ(hcWriteFailureStatus(ENOSPC), HC_NO_SPACE);
    EXPECT_EQ(hcWriteFailureStatus(EDQUOT), HC_NO_SPACE);
    EXPECT_EQ(hcWriteFailureStatus(EACCES), 1);
    close(full);
}

} // namespace
