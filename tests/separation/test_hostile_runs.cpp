/* Hostile and degenerate inputs through whole runs of the built worker. Each
 * row prepares a directory (files, earlier runs, damage), runs the worker
 * once more and states the exit status and either texts that must appear
 * or the sound input whose fresh result block the run must print.
 *
 * The sound inputs are the one-stream workunit of tests/data with two sets
 * of fit values (A and B, which differ in q) and the same workunit with the
 * general background profile; their reference blocks come from runs in
 * empty directories. The rows run in parallel (every run ends with the host
 * library's 2 s finish sleep). */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

using hctest::fileExists;
using hctest::readFile;
using hctest::TempDir;
using hctest::writeFile;

namespace {

const std::vector<std::string> fitA = { "-np", "8", "-p", "0.7", "12", "-1.5", "185", "20", "1.5", "0.5", "2.5" };
const std::vector<std::string> fitB = { "-np", "8", "-p", "0.8", "12", "-1.5", "185", "20", "1.5", "0.5", "2.5" };

std::vector<std::string> withFit(std::vector<std::string> fit, size_t index, const char* value)
{
    fit[3 + index] = value;
    return fit;
}

std::string fixture(const char* name)
{
    return readFile(hctest::dataPath(name));
}

/* The fixture with one line replaced; the line must be there. */
std::string replacedLine(const std::string& text, const std::string& from, const std::string& to)
{
    size_t p = text.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p == std::string::npos)
        return text;
    return text.substr(0, p) + to + text.substr(p + from.size());
}

/* One run directory holding a parameters file and the stars. */
struct RunDir {
    TempDir dir;

    void write(const std::string& params) const
    {
        writeFile(dir.file("astronomy_parameters.txt"), params);
        writeFile(dir.file("stars.txt"), fixture("tiny_one_stream_stars.txt"));
    }

    hctest::RunResult run(const std::vector<std::string>& extra) const
    {
        std::vector<std::string> args = { "-a", "astronomy_parameters.txt", "-s", "stars.txt", "--debug-boinc" };
        args.insert(args.end(), extra.begin(), extra.end());
        return hctest::runSeparation(args, dir.path());
    }

    /* An earlier run that must succeed; its failure shows in the row. */
    void runBefore(const std::vector<std::string>& extra) const
    {
        hctest::RunResult r = run(extra);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    std::string checkpoint() const { return readFile(dir.file("separation_checkpoint")); }
    void setCheckpoint(const std::string& bytes) const { writeFile(dir.file("separation_checkpoint"), bytes); }
};

/* The five result lines as printed. */
std::string resultBlock(const std::string& err)
{
    size_t start = err.find("<background_integral>");
    size_t end = err.find("</search_likelihood>");
    if (start == std::string::npos || end == std::string::npos)
        return std::string();
    return err.substr(start, end - start);
}

/* A checkpoint of the one-stream, two-cut workunit with bytes changed at an
 * offset: the layout puts currentCut at 38, nu_step at 42, bgSum at 50 and
 * the first cut's background integral at 86 + 32 = 118. */
std::string patched(std::string bytes, size_t offset, const void* value, size_t size)
{
    EXPECT_LE(offset + size, bytes.size());
    if (offset + size <= bytes.size())
        bytes.replace(offset, size, (const char*) value, size);
    return bytes;
}

std::string patchedU32(const std::string& bytes, size_t offset, uint32_t v)
{
    unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16),
                           (unsigned char) (v >> 24) };
    return patched(bytes, offset, b, sizeof(b));
}

std::string patchedDouble(const std::string& bytes, size_t offset, uint64_t bits)
{
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = (unsigned char) (bits >> (8 * i));
    return patched(bytes, offset, b, sizeof(b));
}

/* Every one-stream run with every stream and background term at the floor:
 * 60 stars at -238 average to -238, less 3. */
const char* const penaltySearch = "<search_likelihood> -241.000000000000000 </search_likelihood>\n";
const char* const penaltyStream = "<stream_only_likelihood>  -241.000000000000000 </stream_only_likelihood>\n";
const char* const penaltyBackground = "<background_likelihood> -241.000000000000000 </background_likelihood>\n";

const char* const staleNotice = ": Checkpoint was written for other parameters. Starting from the beginning\n";
const char* const resumedNotice = ": Successfully resumed checkpoint\n";
const char* const afreshNotice = ": Reading checkpoint failed\n";
const char* const outsideGrid = "Checkpoint position lies outside the integration grid";
const char* const notFinite = "Checkpoint holds a sum that is not finite\n";

struct Row {
    const char* what;
    std::function<void(const RunDir&)> prepare;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> texts; /* each on standard output or standard error */
    const char* sameAs;             /* a sound input, or nullptr */
};

TEST(HostileRuns, EveryRowEndsAsItSays)
{
    const std::string tiny = fixture("tiny_one_stream_params.txt");
    const std::string slow = fixture("tiny_one_stream_slow_params.txt");

    /* Fresh runs of the sound inputs. */
    const std::map<std::string, std::pair<std::string, std::vector<std::string>>> sound = {
        { "A", { tiny, fitA } }, { "B", { tiny, fitB } }, { "slow", { slow, {} } }
    };
    std::map<std::string, std::future<hctest::RunResult>> freshRuns;
    std::vector<std::unique_ptr<RunDir>> freshDirs;
    for (const auto& s : sound) {
        freshDirs.emplace_back(new RunDir);
        const RunDir* d = freshDirs.back().get();
        d->write(s.second.first);
        const std::vector<std::string> args = s.second.second;
        freshRuns[s.first] = std::async(std::launch::async, [d, args] { return d->run(args); });
    }

    auto finishedA = [tiny](const RunDir& d) {
        d.write(tiny);
        d.runBefore(fitA);
    };
    auto damagedA = [tiny](std::function<std::string(const std::string&)> damage) {
        return [tiny, damage](const RunDir& d) {
            d.write(tiny);
            d.runBefore(fitA);
            d.setCheckpoint(damage(d.checkpoint()));
        };
    };
    const uint64_t nanBits = 0x7FF8000000000000ull, infBits = 0x7FF0000000000000ull;

    const std::vector<Row> rows = {
        /* A checkpoint belongs to its task. */
        { "finished with fit A, then fit B", finishedA, fitB, 0, { staleNotice }, "B" },
        { "finished with fit B, then fit A",
          [tiny](const RunDir& d) {
              d.write(tiny);
              d.runBefore(fitB);
          },
          fitA, 0, { staleNotice }, "A" },
        { "finished with fit A, then fit A again", finishedA, fitA, 0, { resumedNotice }, "A" },
        { "finished without a digest beside the checkpoint, then the same fit",
          [tiny](const RunDir& d) {
              d.write(tiny);
              d.runBefore(fitA);
              unlink(d.dir.file("separation_checkpoint_digest").c_str());
          },
          fitA, 0, { resumedNotice }, "A" },
        { "finished with one parameters file, then another of the same counts",
          [tiny, slow](const RunDir& d) {
              d.write(tiny);
              d.runBefore({});
              d.write(slow);
          },
          {}, 0, { staleNotice }, "slow" },
        { "finished with fit A, then q = 0", finishedA, withFit(fitA, 0, "0"), 1,
          { staleNotice, "q is 0.0\nIntegral 0 time = ", "Failed to calculate integral 0\n" }, nullptr },
        { "fit A, fit B ignoring the checkpoint, then fit A",
          [tiny](const RunDir& d) {
              d.write(tiny);
              d.runBefore(fitA);
              std::vector<std::string> ignoring = fitB;
              ignoring.push_back("--ignore-checkpoint");
              d.runBefore(ignoring);
          },
          fitA, 0, { staleNotice }, "A" },

        /* Damaged checkpoints cost time, not the task. */
        { "empty checkpoint", damagedA([](const std::string&) { return std::string(); }), fitA, 0,
          { "Failed to find header in checkpoint file\n", afreshNotice }, "A" },
        { "checkpoint cut inside the header", damagedA([](const std::string& c) { return c.substr(0, 10); }), fitA,
          0, { "Failed to find header in checkpoint file\n", afreshNotice }, "A" },
        { "checkpoint cut inside the sums", damagedA([](const std::string& c) { return c.substr(0, 60); }), fitA, 0,
          { "Failed to find tail in checkpoint file\n", afreshNotice }, "A" },
        { "checkpoint one byte short",
          damagedA([](const std::string& c) { return c.substr(0, c.size() - 1); }), fitA, 0,
          { "Failed to find tail in checkpoint file\n", afreshNotice }, "A" },
        { "checkpoint of version 1.1", damagedA([](const std::string& c) { return patchedU32(c, 26, 1); }), fitA, 0,
          { "  Expected 1.0, got 1.1, \n", afreshNotice }, "A" },
        { "checkpoint written for one stream more",
          damagedA([](const std::string& c) {
              return c.substr(0, c.size() - 15) + std::string(16, '\0') + c.substr(c.size() - 15);
          }),
          fitA, 0, { "Failed to find tail in checkpoint file\n", afreshNotice }, "A" },
        { "checkpoint with nu step 0xFFFFFFF0",
          damagedA([](const std::string& c) { return patchedU32(patchedU32(c, 38, 0), 42, 0xFFFFFFF0u); }), fitA, 0,
          { outsideGrid, afreshNotice }, "A" },
        { "checkpoint with cut 7 of 2", damagedA([](const std::string& c) { return patchedU32(c, 38, 7); }), fitA, 0,
          { outsideGrid, afreshNotice }, "A" },
        { "checkpoint with a NaN running sum",
          damagedA([nanBits](const std::string& c) { return patchedDouble(patchedU32(c, 38, 0), 50, nanBits); }),
          fitA, 0, { notFinite, afreshNotice }, "A" },
        { "checkpoint with an infinite integral",
          damagedA([infBits](const std::string& c) { return patchedDouble(c, 118, infBits); }), fitA, 0,
          { notFinite, afreshNotice }, "A" },

        /* Degenerate models score the penalty, never more. */
        { "stream sigma 1e-5", [tiny](const RunDir& d) { d.write(tiny); }, withFit(fitA, 7, "1e-5"), 0,
          { "<stream_integral>  0.000000000000000 </stream_integral>\n", penaltyStream, penaltySearch }, nullptr },
        { "stream epsilon 800", [tiny](const RunDir& d) { d.write(tiny); }, withFit(fitA, 2, "800"), 0,
          { penaltyBackground, penaltyStream, penaltySearch }, nullptr },
        { "background epsilon 800",
          [tiny](const RunDir& d) { d.write(replacedLine(tiny, "background_weight: 0.0", "background_weight: 800")); },
          fitA, 0, { penaltyBackground, penaltyStream, penaltySearch }, nullptr },
        { "the only cut with r_min = r_max",
          [tiny](const RunDir& d) {
              std::string p = replacedLine(tiny, "r[min,max,steps]: 16, 22.5, 8", "r[min,max,steps]: 16, 16, 8");
              p = p.substr(0, p.find("number_cuts: 1")) + "number_cuts: 0\n";
              d.write(p);
          },
          fitA, 1, { "cut 0: r_min (16) is not below r_max (16)\n", "Failed to read parameters file\n" }, nullptr },
    };

    std::vector<std::unique_ptr<RunDir>> dirs;
    std::vector<std::future<hctest::RunResult>> runs;
    for (const Row& row : rows) {
        dirs.emplace_back(new RunDir);
        const RunDir* d = dirs.back().get();
        const Row* r = &row;
        runs.push_back(std::async(std::launch::async, [d, r] {
            r->prepare(*d);
            return d->run(r->args);
        }));
    }

    std::map<std::string, std::string> freshBlocks;
    for (auto& f : freshRuns) {
        hctest::RunResult r = f.second.get();
        ASSERT_EQ(r.status, 0) << f.first << ": " << r.err;
        freshBlocks[f.first] = resultBlock(r.err);
        ASSERT_FALSE(freshBlocks[f.first].empty()) << f.first << ": " << r.err;
    }
    /* The sound inputs must differ, or a stale resume could pass unseen. */
    EXPECT_NE(freshBlocks["A"], freshBlocks["B"]);
    EXPECT_NE(freshBlocks["A"], freshBlocks["slow"]);

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        hctest::RunResult r = runs[i].get();
        const std::string both = r.out + r.err;
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << both;
        for (const std::string& text : row.texts)
            EXPECT_NE(both.find(text), std::string::npos) << row.what << ": no '" << text << "' in\n" << both;
        if (row.sameAs) {
            EXPECT_EQ(resultBlock(r.err), freshBlocks[row.sameAs]) << row.what << " (as " << row.sameAs << ")";
        }
    }
}

} // namespace
