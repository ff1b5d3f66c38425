/* Whole runs of the built worker whose outputs cannot be written: a full
 * disk under the separation output, the checkpoint or the result block,
 * standard error into a pipe whose reader has gone, and a folder another
 * run holds. Stand-alone such a run fails with status 1 and a message that
 * names the file and the system error; under a client a lack of space ends
 * the task through the host library's temporary exit, so that the client
 * starts it again later. The client is stood in for by the files it leaves
 * in a slot (init_data.xml naming a live process and a shared-memory file),
 * which is all the library looks for.
 *
 * A full disk is a small tmpfs mounted in a private mount namespace, in a
 * child process of the test (as root, or as root of a user namespace); where
 * neither can be had those cases are skipped, saying so. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "result_block.h"
#include "test_support.h"

namespace {

using hctest::RunResult;

const char noSpace[] = "(28): No space left on device";

void copyFixture(const hctest::TempDir& dir, const std::string& name, const std::string& as)
{
    hctest::writeFile(dir.file(as), hctest::readFile(hctest::dataPath(name)));
}

void copyWorkunit(const hctest::TempDir& dir)
{
    copyFixture(dir, "tiny_one_stream_params.txt", "params.txt");
    copyFixture(dir, "tiny_one_stream_stars.txt", "stars.txt");
}

/* What a client leaves in a slot for the library: init_data.xml with the
 * shared memory in boinc_mmap_file and the pid of a live client. */
void writeClientFiles(const std::string& folder, pid_t client)
{
    hctest::writeFile(folder + "/init_data.xml", "<app_init_data>\n<shm_key>-1</shm_key>\n<client_pid>"
                                                     + std::to_string(client) + "</client_pid>\n</app_init_data>\n");
    hctest::writeFile(folder + "/boinc_mmap_file", std::string(8192, '\0'));
}

std::map<std::string, std::string> listFolder(const std::string& folder)
{
    std::map<std::string, std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                files[n] = hctest::readFile(folder + "/" + n);
        }
        closedir(d);
    }
    return files;
}

/* One run of the worker with a full tmpfs on disk (a folder that exists):
 * what it printed and what it left on the disk and in its folder. */
struct DiskRun {
    bool mounted = false;
    RunResult run{ -1, std::string(), std::string(), 0 };
    std::map<std::string, std::string> disk;   /* the tmpfs after the run */
    std::map<std::string, std::string> folder; /* the working folder after the run */
};

/* In a child: the tmpfs of 8 KiB mounted on disk and filled up, prepare()
 * (which may put files there first) and the run in cwd; everything is
 * copied out to report before the namespace goes. */
DiskRun runWithFullDisk(const std::string& disk, const std::vector<std::string>& args, const std::string& cwd,
                        void (*prepare)(const std::string& disk, pid_t self))
{
    hctest::TempDir report;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!hctest::enterPrivateMountNamespace() || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0)
            _exit(77);
        if (prepare)
            prepare(disk, getpid());
        /* The rest of the 8 KiB taken; a short write is the end of it. */
        const int fd = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0)
            close(fd);
        RunResult r = hctest::runSeparation(args, cwd);
        hctest::writeFile(report.file("status"), std::to_string(r.status));
        hctest::writeFile(report.file("out"), r.out);
        hctest::writeFile(report.file("err"), r.err);
        mkdir(report.file("disk").c_str(), 0700);
        for (const auto& f : listFolder(disk))
            if (f.first != "filler")
                hctest::writeFile(report.file("disk/" + f.first), f.second);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    DiskRun d;
    d.mounted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (d.mounted) {
        d.run.status = std::stoi(hctest::readFile(report.file("status")));
        d.run.out = hctest::readFile(report.file("out"));
        d.run.err = hctest::readFile(report.file("err"));
        d.disk = listFolder(report.file("disk"));
    }
    d.folder = listFolder(cwd);
    return d;
}

const char cannotMount[] = "no private mount namespace with a tmpfs here (needs root or user namespaces)";

class OutputFailures : public ::testing::Test {
protected:
    hctest::TempDir dir;
    void SetUp() override
    {
        copyWorkunit(dir);
        mkdir(dir.file("disk").c_str(), 0700);
    }
    std::vector<std::string> args(const std::vector<std::string>& more)
    {
        std::vector<std::string> a = { "-a", "params.txt", "-s", "stars.txt", "-g", "-e", "1" };
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

/* Stand-alone, the separation output that does not fit fails the run, and
 * neither its name nor its temporary file is left with a part of it. */
TEST_F(OutputFailures, SeparationOutputOnAFullDiskFailsTheRun)
{
    const std::string out = dir.file("disk/separation.txt");
    const DiskRun d = runWithFullDisk(dir.file("disk"), args({ "-o", out }), dir.path(), nullptr);
    if (!d.mounted)
        GTEST_SKIP() << cannotMount;
    EXPECT_EQ(d.run.status, 1) << d.run.err;
    EXPECT_NE(d.run.err.find("Writing separation output file '" + out + "' " + noSpace), std::string::npos)
        << d.run.err;
    EXPECT_TRUE(d.disk.empty()) << d.disk.begin()->first;
}

void clientInFolder(const std::string& folder, pid_t self)
{
    writeClientFiles(folder, self);
}

/* Under a client the same failure, and a checkpoint that does not fit,
 * leave through the temporary exit: status 0, the library's file that asks
 * the client to start the task again, no finish file, no result block. */
TEST_F(OutputFailures, UnderAClientALackOfSpaceIsATemporaryExit)
{
    struct Case {
        const char* name;
        bool folderOnDisk; /* the working folder (and so the checkpoint) on the full disk */
    };
    for (const Case& c : { Case{ "separation output", false }, Case{ "checkpoint", true } }) {
        SCOPED_TRACE(c.name);
        hctest::TempDir run;
        copyWorkunit(run);
        mkdir(run.file("disk").c_str(), 0700);
        std::vector<std::string> a = { "-a", run.file("params.txt"), "-s", run.file("stars.txt"), "-g", "-e", "1" };
        if (!c.folderOnDisk) {
            writeClientFiles(run.path(), getpid());
            a.push_back("-o");
            a.push_back(run.file("disk/separation.txt"));
        }
        const std::string cwd = c.folderOnDisk ? run.file("disk") : run.path();
        const DiskRun d = runWithFullDisk(run.file("disk"), a, cwd, c.folderOnDisk ? clientInFolder : nullptr);
        if (!d.mounted)
            GTEST_SKIP() << cannotMount;
        const std::map<std::string, std::string>& slot = c.folderOnDisk ? d.disk : d.folder;
        EXPECT_EQ(d.run.status, 0) << d.run.err;
        EXPECT_EQ(slot.count("boinc_temporary_exit"), 1u) << d.run.err;
        EXPECT_EQ(slot.count("boinc_finish_called"), 0u);
        EXPECT_EQ(d.run.err.find("<search_likelihood>"), std::string::npos) << d.run.err;
        EXPECT_EQ(d.disk.count("separation.txt") + d.disk.count("separation.txt_tmp")
                      + d.disk.count("separation_checkpoint_tmp"),
                  0u);
        if (!c.folderOnDisk) {
            /* Written beside the full disk: the whole request. */
            const auto request = slot.find("boinc_temporary_exit");
            EXPECT_EQ(request == slot.end() ? std::string() : request->second, "60\nWaiting for free disk space\n");
        }
    }
}

/* Stand-alone, the checkpoint that does not fit fails the run with the
 * file and the system error, and leaves no temporary file. */
TEST_F(OutputFailures, CheckpointOnAFullDiskFailsTheRun)
{
    const std::vector<std::string> a = { "-a", dir.file("params.txt"), "-s", dir.file("stars.txt"), "-g" };
    const DiskRun d = runWithFullDisk(dir.file("disk"), a, dir.file("disk"), nullptr);
    if (!d.mounted)
        GTEST_SKIP() << cannotMount;
    EXPECT_EQ(d.run.status, 1) << d.run.err;
    EXPECT_NE(d.run.err.find("checkpoint 'separation_checkpoint_tmp' " + std::string(noSpace)), std::string::npos)
        << d.run.err;
    EXPECT_EQ(d.disk.count("separation_checkpoint_tmp"), 0u);
}

/* A run with standard error on a full device (file descriptor 2 opened on
 * path), through the test's own start: runProgram keeps standard error. */
RunResult runWithStderrOn(const char* path, const std::vector<std::string>& args, const std::string& cwd)
{
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return RunResult{ -1, std::string(), std::string(), 0 };
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        const int err = open(path, O_WRONLY | O_CLOEXEC);
        if (err < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv = { const_cast<char*>(HALCYRA_SEPARATION_BIN) };
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(HALCYRA_SEPARATION_BIN, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    RunResult r{ -1, std::string(), std::string(), 0 };
    char buf[4096];
    for (ssize_t n; (n = read(outPipe[0], buf, sizeof(buf))) > 0;)
        r.out.append(buf, (size_t) n);
    close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

/* The result block that cannot be written is a failed run stand-alone and
 * a temporary exit under a client. */
TEST_F(OutputFailures, ResultBlockOnAFullDevice)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    const RunResult alone = runWithStderrOn("/dev/full", args({}), dir.path());
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(hctest::readFile(dir.file("boinc_finish_called")), "1\n");

    hctest::TempDir slot;
    copyWorkunit(slot);
    writeClientFiles(slot.path(), getpid());
    const RunResult client = runWithStderrOn("/dev/full", args({}), slot.path());
    EXPECT_EQ(client.status, 0);
    EXPECT_TRUE(hctest::fileExists(slot.file("boinc_temporary_exit")));
    EXPECT_FALSE(hctest::fileExists(slot.file("boinc_finish_called")));
}

/* With its messages on the terminal (-g) and standard error into a pipe
 * whose reader has gone, the worker ends instead of spinning. */
TEST_F(OutputFailures, StandardErrorWhoseReaderHasGoneEndsTheRun)
{
    int errPipe[2];
    ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    const std::vector<std::string> a = args({ "-i" });
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        dup2(errPipe[1], 2);
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        std::vector<char*> argv = { const_cast<char*>(HALCYRA_SEPARATION_BIN) };
        for (const std::string& s : a)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(HALCYRA_SEPARATION_BIN, argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    /* The first line, as `| head -1` reads it, then the reader goes. */
    char c = 0;
    while (read(errPipe[0], &c, 1) == 1 && c != '\n') {
    }
    close(errPipe[0]);

    /* A hang detector, not a speed target: the run itself takes seconds. */
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 1200 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i)
        usleep(50000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the worker was still running a minute after its standard error went away";
    }
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << "status " << status;
}

/* A second run in a folder whose lock another process holds says so and
 * fails at once, instead of waiting and ending with status 0 and no block. */
TEST_F(OutputFailures, AFolderInUseIsRefusedStandAlone)
{
    const int fd = open(dir.file("boinc_lockfile").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    struct flock fl;
    memset(&fl, 0, sizeof(fl));
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &fl), 0);

    const RunResult r = hctest::runSeparation(args({}), dir.path());
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The folder is in use: another run (process " + std::to_string(getpid())
                         + ") holds its boinc_lockfile\n");
    EXPECT_FALSE(hctest::fileExists(dir.file("boinc_finish_called")));
}

} // namespace
