/* That a checkpoint survives a crash of the machine: the calls that make
 * a file durable are interposed (linked with --wrap=fsync, --wrap=fdatasync
 * and --wrap=rename) and recorded while checkpoints are written. Every
 * rename must come after a sync of the renamed file holding all its bytes,
 * and be followed by a sync of the folder it lands in before anything else
 * is renamed or the write returns. */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "checkpoint_test_support.h"
#include "evaluation_state.h"

namespace {

struct Call {
    bool rename;      /* else a sync */
    std::string path; /* the synced file or folder, or the renamed file */
    std::string to;   /* where a rename puts the file */
    long long size;   /* of the synced file, or of the renamed one; -1 for a folder */
};

bool recording = false;
std::vector<Call> calls;

std::string absolute(const char* path)
{
    if (path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    return std::string(getcwd(cwd, sizeof(cwd)) ? cwd : "?") + "/" + path;
}

long long sizeOf(const struct stat& st)
{
    return S_ISREG(st.st_mode) ? (long long) st.st_size : -1;
}

void recordSync(int fd)
{
    if (!recording)
        return;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    struct stat st;
    const long long size = fstat(fd, &st) == 0 ? sizeOf(st) : -2;
    calls.push_back({ false, n > 0 ? std::string(target, (size_t) n) : "?", "", size });
}

} // namespace

extern "C" {
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char* from, const char* to);

int __wrap_fsync(int fd)
{
    recordSync(fd);
    return __real_fsync(fd);
}

int __wrap_fdatasync(int fd)
{
    recordSync(fd);
    return __real_fdatasync(fd);
}

int __wrap_rename(const char* from, const char* to)
{
    if (recording) {
        struct stat st;
        calls.push_back({ true, absolute(from), absolute(to), stat(from, &st) == 0 ? sizeOf(st) : -2 });
    }
    return __real_rename(from, to);
}
}

namespace {

std::string describe(const std::vector<Call>& seen)
{
    std::string s;
    for (const Call& c : seen)
        s += (c.rename ? "rename " + c.path + " -> " + c.to : "sync " + c.path) + " (" + std::to_string(c.size)
             + ")\n";
    return s;
}

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

/* The order every rename needs; the failures name the rename. */
void expectDurableRenames(const std::vector<Call>& seen)
{
    for (size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i].rename)
            continue;
        const Call& r = seen[i];
        SCOPED_TRACE("rename of " + r.path);
        bool dataSynced = false;
        for (size_t j = 0; j < i; ++j)
            dataSynced = dataSynced || (!seen[j].rename && seen[j].path == r.path && seen[j].size == r.size);
        EXPECT_TRUE(dataSynced) << "no sync of all " << r.size << " bytes before the rename, in\n" << describe(seen);

        bool folderSynced = false;
        for (size_t k = i + 1; k < seen.size() && !seen[k].rename && !folderSynced; ++k)
            folderSynced = seen[k].path == folderOf(r.to);
        EXPECT_TRUE(folderSynced) << "no sync of " << folderOf(r.to) << " after the rename, before the next one, in\n"
                                  << describe(seen);
    }
}

bool renamed(const std::vector<Call>& seen, const std::string& from, const std::string& to)
{
    for (const Call& c : seen) {
        if (c.rename && c.path == from && c.to == to)
            return true;
    }
    return false;
}

class CheckpointDurability : public CheckpointDirTest {
protected:
    void TearDown() override
    {
        setCheckpointTask(&settings_, NULL);
        CheckpointDirTest::TearDown();
    }

    /* Writes one checkpoint and returns the calls it made. */
    static std::vector<Call> write(EvaluationState* es)
    {
        calls.clear();
        recording = true;
        const int rc = writeCheckpoint(es);
        recording = false;
        EXPECT_EQ(rc, 0);
        return calls;
    }
};

TEST_F(CheckpointDurability, EveryRenameFollowsTheSyncOfItsBytesAndPrecedesTheSyncOfItsFolder)
{
    const std::string checkpoint = absolute(CHECKPOINT_FILE);
    const std::string checkpointTmp = absolute(CHECKPOINT_FILE_TMP);
    const std::string digest = absolute(CHECKPOINT_DIGEST_FILE);
    const std::string digestTmp = absolute(CHECKPOINT_DIGEST_FILE_TMP);
    EvaluationState* es = state(2, 3);

    /* Without a task: the checkpoint alone. */
    std::vector<Call> seen = write(es);
    EXPECT_TRUE(renamed(seen, checkpointTmp, checkpoint)) << describe(seen);
    expectDurableRenames(seen);

    /* The first checkpoint of a task also writes the digest, then the
     * next ones of that task. */
    setCheckpointTask(&settings_, "0123456789abcdef0123456789abcdef");
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n == 0 ? "first checkpoint of a task" : "next checkpoint of the task");
        es->nuStep = (uint32_t) n + 1;
        seen = write(es);
        EXPECT_TRUE(renamed(seen, checkpointTmp, checkpoint)) << describe(seen);
        if (n == 0) {
            EXPECT_TRUE(renamed(seen, digestTmp, digest)) << describe(seen);
        }
        expectDurableRenames(seen);
    }
    freeEvaluationState(es);
}

} // namespace
