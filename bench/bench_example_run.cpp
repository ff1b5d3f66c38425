/* Whole runs of the built worker on the example workunit of examples/, as
 * child processes: wall time, the integration and likelihood times the
 * worker reports ("compute_s", without the BOINC library's 2 s sleep in
 * its finish call) and the peak resident size ("max_rss_kB"). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

const std::string sourceDir = HALCYRA_SOURCE_DIR;

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A non-empty HALCYRA_SEPARATION_BIN wins. Otherwise the path is derived from this program's own:
// /b/bench/prog loses its last two components, which leaves /b, and the result is
// /b/halcyra_separation.
std::string workerPath()
{
    const char* env = getenv("HALCYRA_SEPARATION_BIN");
    if (env && *env)
        return env;
    /* The benchmarks are built in <build>/bench, the worker in <build>. */
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return "halcyra_separation";
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/halcyra_separation";
}

std::string freshDir()
{
    char tmpl[] = "/tmp/halcyra_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    return tmpl;
}

struct Run {
    int status;
    long maxRssKb;
};

// Runs the worker in cwd and waits for it to end. The status is its exit code, or 128 plus the
// signal number, so an end by signal 9 reads 137. The child itself exits with 126 when its folder
// or output cannot be set up and with 127 when execv fails.
Run runWorker(const std::string& cwd, const std::vector<std::string>& args)
{
    std::string prog = workerPath();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        // Keeps the worker's output out of the benchmark's report. Failures leave through _exit,
        // so stdio buffers copied by fork are not flushed a second time.
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(prog.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof(ru));
    // wait4 gives the usage of this child alone; getrusage for all children would give the largest
    // size of any of them so far, including the shell that removes the folder.
    wait4(pid, &status, 0, &ru);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ru.ru_maxrss };
}

/* Sum of the "Integral %u time = %f s" and "Likelihood time = %f s" lines. */
double reportedComputeSeconds(const std::string& err)
{
    double total = 0.0;
    std::istringstream s(err);
    for (std::string line; std::getline(s, line);) {
        double t;
        unsigned k;
        // A line counts only when its number was read too: "Integral 1 time = 2.5 s" and
        // "Likelihood time = 0.5 s" add up to 3.0, and other lines are ignored.
        if (sscanf(line.c_str(), "Integral %u time = %lf s", &k, &t) == 2 ||
            sscanf(line.c_str(), "Likelihood time = %lf s", &t) == 1)
            total += t;
    }
    return total;
}

void BM_ExampleWorkunit(benchmark::State& state)
{
    double compute = 0.0;
    long rss = 0;
    for (auto _ : state) {
        // Filling and removing the folder stay outside the timed span. A new folder per iteration
        // keeps files left by one run from reaching the next.
        state.PauseTiming();
        std::string dir = freshDir();
        spit(dir + "/astronomy_parameters.txt", slurp(sourceDir + "/examples/astronomy_parameters.txt"));
        spit(dir + "/stars.txt", slurp(sourceDir + "/examples/stars.txt"));
        state.ResumeTiming();

        Run r = runWorker(dir, { "-a", "astronomy_parameters.txt", "-s", "stars.txt" });

        state.PauseTiming();
        std::string err = slurp(dir + "/stderr.txt");
        if (r.status != 0)
            state.SkipWithError(("worker failed: " + err).c_str());
        compute += reportedComputeSeconds(err);
        rss = r.maxRssKb;
        if (system(("rm -rf '" + dir + "'").c_str()) != 0) {
        }
        state.ResumeTiming();
    }
    // The mean over the iterations, whereas max_rss_kB is the value of the last run alone.
    state.counters["compute_s"] = benchmark::Counter(compute / (double) state.iterations());
    state.counters["max_rss_kB"] = benchmark::Counter((double) rss);
}
// The work happens in the child process, so real time is measured; this process's own CPU time
// would miss it.
BENCHMARK(BM_ExampleWorkunit)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
