/* Helpers shared by the tests: temporary directories, files, and running
 * the built application as a child process. */
#ifndef HALCYRA_TEST_SUPPORT_H
#define HALCYRA_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

namespace hctest {

/* A fresh directory under the system's temporary directory, removed with
 * its contents when the object goes away. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

/* Runs fn with this process's standard error sent to a file; returns what
 * fn wrote there. */
std::string captureStderr(const std::function<void()>& fn);

/* Runs fn with standard output and standard error sent to files. */
struct CapturedOutput {
    std::string out;
    std::string err;
};
CapturedOutput captureOutput(const std::function<void()>& fn);

/* Runs fn with standard output and standard error sent to one file, in the
 * order the bytes reach the two descriptors; returns the file. */
std::string captureMergedOutput(const std::function<void()>& fn);

/* The first dsfmt_genrand_close_open draw of a 19937 generator freshly
 * seeded with seed. */
double firstDrawAfterSeed(unsigned seed);

/* Makes the calling process (a forked child: it cannot be undone) a
 * private mount namespace of its own, as root or as root of a user
 * namespace; false where neither is allowed. */
bool enterPrivateMountNamespace();

/* Path of a fixture under tests/data/. */
std::string dataPath(const std::string& name);

struct RunResult {
    int status;        /* exit status, or 128 + signal number */
    std::string out;   /* standard output */
    std::string err;   /* standard error */
    long maxRssKb;     /* the child's peak resident size */
};

/* Runs program with args in directory cwd (empty: the current one). In the
 * emulated ARM test runs an ARM program is started under the emulator
 * (emulated_exec.cpp). */
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd = std::string(), double timeoutSeconds = 120.0);

/* Runs the built halcyra_separation. */
RunResult runSeparation(const std::vector<std::string>& args, const std::string& cwd = std::string(),
                        double timeoutSeconds = 120.0);

} // namespace hctest

#endif
