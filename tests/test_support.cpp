/*
 * Gives the tests scratch directories, whole-file reads and writes, output capture and child
 * processes. Capture works inside this process: descriptors 1 and 2 are pointed at files in a
 * temporary directory while a callback runs, then put back and the files read. Programs are
 * instead forked and executed with their output on two pipes, which the parent drains under a
 * deadline before it reaps the child. Setup failures in the directory, redirection and process
 * helpers throw, while a child's own failure shows up in its status.
 */
#include "test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dSFMT.h"

namespace hctest {

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the directory then goes under /tmp.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/halcyra_test_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy; the final
    // name is read back from the buffer.
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
        /* Nothing sensible to do in a destructor. */
    }
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary);
    f << content;
}

// A file that cannot be opened gives an empty string, just like an empty file; callers that must
// tell them apart can use fileExists.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path)
{
    // Directories count too; stat follows symbolic links, so a dangling link counts as absent.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* Runs fn with each descriptor of fds sent to the file of the same index;
 * equal names share one open file (and so one position). */
static void withRedirected(const std::function<void()>& fn, const std::vector<int>& fds,
                           const std::vector<std::string>& paths)
{
    // Text already buffered belongs to the old destinations; unflushed, it would end up in the
    // capture files.
    fflush(stdout);
    fflush(stderr);
    std::vector<int> saved;
    for (size_t i = 0; i < fds.size(); ++i) {
        saved.push_back(dup(fds[i]));
        // Only neighbouring names are compared. Opening the same file twice would give two
        // positions, each starting at 0, and the streams would overwrite each other.
        if (i > 0 && paths[i] == paths[i - 1]) {
            dup2(fds[i - 1], fds[i]);
            continue;
        }
        int fd = open(paths[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved.back() < 0 || fd < 0)
            throw std::runtime_error("cannot redirect output");
        dup2(fd, fds[i]);
        close(fd);
    }
    fn();
    // What fn left in the stdio buffers must reach the files before the descriptors are switched
    // back.
    fflush(stdout);
    fflush(stderr);
    for (size_t i = 0; i < fds.size(); ++i) {
        dup2(saved[i], fds[i]);
        close(saved[i]);
    }
}

std::string captureStderr(const std::function<void()>& fn)
{
    TempDir dir;
    withRedirected(fn, { 2 }, { dir.file("stderr") });
    return readFile(dir.file("stderr"));
}

CapturedOutput captureOutput(const std::function<void()>& fn)
{
    TempDir dir;
    withRedirected(fn, { 1, 2 }, { dir.file("stdout"), dir.file("stderr") });
    return { readFile(dir.file("stdout")), readFile(dir.file("stderr")) };
}

std::string captureMergedOutput(const std::function<void()>& fn)
{
    TempDir dir;
    withRedirected(fn, { 1, 2 }, { dir.file("output"), dir.file("output") });
    return readFile(dir.file("output"));
}

double firstDrawAfterSeed(unsigned seed)
{
    // A local state keeps the draw independent of any other generator in the process.
    dsfmt_t fresh;
    dsfmt_init_gen_rand(&fresh, seed);
    return dsfmt_genrand_close_open(&fresh);
}

static bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes an ID map in a single write, so a short write is a failure and is not
    // continued.
    const bool ok = write(fd, text.data(), text.size()) == (ssize_t) text.size();
    close(fd);
    return ok;
}

bool enterPrivateMountNamespace()
{
    if (getuid() == 0 && unshare(CLONE_NEWNS) == 0)
        return mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0;
    // Both IDs are read before unshare: inside the new user namespace they show as the overflow ID
    // until the maps are written.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // Without privilege the kernel refuses a gid_map write until setgroups is denied, so this
    // comes first.
    writeProcFile("/proc/self/setgroups", "deny");
    return writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
           && writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")
           && mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0;
}

std::string dataPath(const std::string& name)
{
    return std::string(HALCYRA_TEST_DATA_DIR) + "/" + name;
}

static double monotonicNow()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, double timeoutSeconds)
{
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the program; the dup2 copies on 1 and 2
    // lack the flag and survive execv.
    if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");

    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }

    // While the parent holds a write end, the pipes never report end of file and the loop below
    // would not finish.
    close(outPipe[1]);
    close(errPipe[1]);

    RunResult r{ -1, std::string(), std::string(), 0 };
    struct pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    int open = 2;
    double deadline = monotonicNow() + timeoutSeconds;
    bool killed = false;
    while (open > 0) {
        // Whole milliseconds: 1.5 s left gives 1500, while under 1 ms truncates to 0 and counts as
        // expired.
        int remaining = (int) ((deadline - monotonicNow()) * 1000.0);
        if (remaining <= 0 && !killed) {
            // The loop goes on after the kill, so output already in the pipes is still collected.
            kill(pid, SIGKILL);
            killed = true;
        }
        int n = poll(fds, 2, remaining > 0 ? remaining : 1000);
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well, since data may remain and only a read of 0 marks the end.
            // Finished pipes have fd -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof(buf));
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, (size_t) got);
            }
        }
    }

    int status = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof(ru));
    // Reaping follows draining, as a child blocked on a full pipe would never exit. wait4 also
    // returns this one child's resource usage.
    wait4(pid, &status, 0, &ru);
    r.maxRssKb = ru.ru_maxrss;
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.status = 128 + WTERMSIG(status);
    return r;
}

RunResult runSeparation(const std::vector<std::string>& args, const std::string& cwd, double timeoutSeconds)
{
    return runProgram(HALCYRA_SEPARATION_BIN, args, cwd, timeoutSeconds);
}

} // namespace hctest
