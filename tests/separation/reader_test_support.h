/* Helpers for the tests of the file readers: capturing standard error of a
 * call, running calls that may end the process in child processes (many at
 * once, since every finish call sleeps 2 s), and editing fixture texts. */
#ifndef READER_TEST_SUPPORT_H
#define READER_TEST_SUPPORT_H

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "halcyra_boinc_util.h"
#include "legacy_parameters.h"
#include "star_points.h"
#include "test_support.h"

namespace readertest {

/* Runs fn with standard error sent to a file and returns what it wrote. */
using hctest::captureStderr;

struct ChildResult {
    int status;        /* exit status, or 128 + signal number */
    std::string err;   /* standard error of the child */
};

/* Runs every job in a child process of its own, at most maxParallel at a
 * time. A job that returns exits with its result; one that ends the
 * process through the finish call exits with that status. */
inline std::vector<ChildResult> runInChildren(const std::vector<std::function<int()>>& jobs,
                                              size_t maxParallel = 32)
{
    hctest::TempDir dir;
    std::vector<ChildResult> results(jobs.size(), ChildResult{ -1, std::string() });
    std::map<pid_t, size_t> running;
    size_t next = 0;

    fflush(stdout);
    fflush(stderr);
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < maxParallel) {
            const std::string errPath = dir.file("err" + std::to_string(next));
            pid_t pid = fork();
            if (pid == 0) {
                int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, 2);
                close(fd);
                int rc = jobs[next]();
                fflush(NULL);
                _exit(rc);
            }
            if (pid < 0) {
                results[next].status = -2;
                results[next].err = "fork failed";
            } else {
                running[pid] = next;
            }
            ++next;
        }
        if (running.empty())
            continue;
        int status = 0;
        pid_t done = waitpid(-1, &status, 0);
        auto it = running.find(done);
        if (it == running.end())
            continue;
        ChildResult& r = results[it->second];
        if (WIFEXITED(status))
            r.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            r.status = 128 + WTERMSIG(status);
        r.err = hctest::readFile(dir.file("err" + std::to_string(it->second)));
        running.erase(it);
    }
    return results;
}

/* The text with the first line that starts with prefix replaced by
 * replacement (which carries its own line ends; empty removes the line).
 * An unknown prefix yields a marker that no reader accepts, so a mistyped
 * edit cannot pass silently. */
inline std::string replaceLine(const std::string& text, const std::string& prefix, const std::string& replacement)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = (end == std::string::npos) ? text.size() : end + 1;
        if (text.compare(pos, prefix.size(), prefix) == 0)
            return text.substr(0, pos) + replacement + text.substr(end);
        pos = end;
    }
    return "no line starts with " + prefix + "\n";
}

struct LineEdit {
    const char* prefix;
    const char* replacement;
};

inline std::string applyEdits(std::string text, const std::vector<LineEdit>& edits)
{
    for (const LineEdit& e : edits)
        text = replaceLine(text, e.prefix, e.replacement);
    return text;
}

inline bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

/* The worker's streams and host names for the readers. */
inline const HcIo* workerIo()
{
    static const HcIo io = { stderr, stdout, 1 };
    return &io;
}

/* The legacy reader on records the caller holds (their earlier values are
 * what the reader starts from): the cuts, or NULL when the file is not
 * accepted; a required line that does not convert, or an array that
 * cannot be allocated, ends the run with status 1 as in the worker. */
inline IntegralArea* readLegacyInto(const char* path, AstronomyParameters* ap, BackgroundParameters* bg,
                                    Streams* streams)
{
    SearchModel m;
    m.ap = *ap;
    m.bg = *bg;
    m.streams = *streams;
    m.cuts = nullptr;
    const int rc = readLegacyParameters(&m, path, workerIo());
    if (rc == LEGACY_UNREADABLE_LINE)
        hcFinish(1);
    if (hcEndsRun(rc))
        hcFinish(hcRunEndStatus(rc));
    *ap = m.ap;
    *bg = m.bg;
    *streams = m.streams;
    return rc ? nullptr : m.cuts;
}

/* The readers as a child process runs them: 0 when the file is accepted,
 * 2 when it is rejected (3 when an accepted legacy file is inconsistent);
 * a required line that does not convert, or an array that cannot be
 * allocated, ends the run with status 1 as in the worker. The records are walked so that a short array shows under the
 * sanitizers. With dumpValues an accepted file's values go to standard error
 * as one line "values: name=value ..." (%.17g), for the corpus manifests. */
inline void dumpValue(const char* name, double v)
{
    fprintf(stderr, " %s=%.17g", name, v);
}

inline void dumpValue(const std::string& name, double v)
{
    dumpValue(name.c_str(), v);
}

inline int runLegacyReader(const std::string& path, bool dumpValues = false)
{
    SearchModel m;
    initSearchModel(&m);
    const int rc = readLegacyParameters(&m, path.c_str(), workerIo());
    if (rc == LEGACY_UNREADABLE_LINE)
        hcFinish(1);
    if (hcEndsRun(rc))
        hcFinish(hcRunEndStatus(rc));
    if (rc)
        return 2;
    volatile double sink = 0.0;
    for (uint32_t i = 0; i < m.ap.number_integrals; ++i)
        sink = sink + m.cuts[i].r_step_size + m.cuts[i].mu_step_size + m.cuts[i].nu_step_size;
    for (uint32_t i = 0; i < m.streams.number_streams; ++i)
        sink = sink + m.streams.parameters[i].sigma;
    if (dumpValues) {
        fprintf(stderr, "values:");
        dumpValue("epsilon", m.bg.epsilon);
        dumpValue("alpha", m.bg.alpha);
        dumpValue("q", m.bg.q);
        dumpValue("r0", m.bg.r0);
        dumpValue("delta", m.bg.delta);
        dumpValue("number_streams", m.ap.number_streams);
        for (uint32_t i = 0; i < m.streams.number_streams; ++i) {
            const StreamParameters& s = m.streams.parameters[i];
            const std::string p = "s" + std::to_string(i) + ".";
            dumpValue(p + "epsilon", s.epsilon);
            dumpValue(p + "mu", s.mu);
            dumpValue(p + "r", s.r);
            dumpValue(p + "theta", s.theta);
            dumpValue(p + "phi", s.phi);
            dumpValue(p + "sigma", s.sigma);
        }
        dumpValue("convolve", m.ap.convolve);
        dumpValue("aux_bg_profile", m.ap.aux_bg_profile);
        dumpValue("wedge", m.ap.wedge);
        dumpValue("number_integrals", m.ap.number_integrals);
        dumpValue("total_calc_probs", (double) m.ap.total_calc_probs);
        for (uint32_t k = 0; k < m.ap.number_integrals; ++k) {
            const IntegralArea& a = m.cuts[k];
            const std::string p = "c" + std::to_string(k) + ".";
            dumpValue(p + "r_min", a.r_min);
            dumpValue(p + "r_max", a.r_max);
            dumpValue(p + "r_steps", a.r_steps);
            dumpValue(p + "r_step_size", a.r_step_size);
            dumpValue(p + "mu_min", a.mu_min);
            dumpValue(p + "mu_max", a.mu_max);
            dumpValue(p + "mu_steps", a.mu_steps);
            dumpValue(p + "mu_step_size", a.mu_step_size);
            dumpValue(p + "nu_min", a.nu_min);
            dumpValue(p + "nu_max", a.nu_max);
            dumpValue(p + "nu_steps", a.nu_steps);
            dumpValue(p + "nu_step_size", a.nu_step_size);
        }
        fprintf(stderr, "\n");
    }
    const int consistent = m.ap.number_integrals >= 1 && m.streams.number_streams == m.ap.number_streams;
    freeSearchModel(&m);
    return consistent ? 0 : 3;
}

inline int runStarReader(const std::string& path, bool dumpValues = false)
{
    StarPoints sp = { 0, nullptr };
    int rc = readStarPoints(&sp, path.c_str(), workerIo());
    if (hcEndsRun(rc))
        hcFinish(hcRunEndStatus(rc));
    if (rc == 0) {
        volatile double sink = 0.0;
        for (uint32_t i = 0; i < sp.number_stars; ++i)
            sink = sink + sp.stars[i].l + sp.stars[i].b + sp.stars[i].r;
        if (dumpValues) {
            fprintf(stderr, "values:");
            dumpValue("number_stars", sp.number_stars);
            for (uint32_t i = 0; i < sp.number_stars; ++i) {
                const std::string p = "s" + std::to_string(i) + ".";
                dumpValue(p + "l", sp.stars[i].l);
                dumpValue(p + "b", sp.stars[i].b);
                dumpValue(p + "r", sp.stars[i].r);
            }
            fprintf(stderr, "\n");
        }
    }
    free(sp.stars);
    return rc == 0 ? 0 : 2;
}

} // namespace readertest

#endif
