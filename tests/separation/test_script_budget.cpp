/* The parameters script under its budget through readSearchModelUnder, in
 * this process, in a child forked for the read (the worker's, and that of
 * the single-threaded tools) and through the reader process (the threaded
 * tools'): each runaway kind ends with the message of the limit it hit,
 * and a sound script reads the same model every way. */
#include <stdio.h>
#include <stdlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation.h"
#include "halcyra_child.h"
#include "script_sandbox.h"
#include "search_model.h"
#include "test_support.h"
#include "worker_evaluation.h"

namespace {

enum ReadMode { IN_PROCESS, FORKED, THROUGH_READER };

struct BudgetCase {
    const char* name;
    const char* script; /* NULL: the sound model of lua/tiny_one_stream.lua */
    unsigned modes;     /* bits of the ReadModes it runs in */
    const char* message; /* NULL: the read succeeds */
};

const unsigned everyMode = 1u << IN_PROCESS | 1u << FORKED | 1u << THROUGH_READER;
const unsigned inChild = 1u << FORKED | 1u << THROUGH_READER;

#define BACKSTOP "Parameters script exceeded its CPU time budget of 0.3 s (a backstop behind its budget of 1000000 instructions)"

/* 10^6 instructions, a backstop of 0.3 s of CPU time (the child's hard
 * stop at 1 s), 16 MB and 4096 bytes of printed text. */
const BudgetCase budgetCases[] = {
    { "sound model", nullptr, everyMode, nullptr },
    { "endless loop", "while true do end", everyMode, "Parameters script exceeded its budget of 1000000 instructions" },
    { "doubling string", "local s = string.rep('x', 2^20) while true do s = s .. s end", everyMode,
      "Parameters script exceeded its memory cap of 16 MB" },
    { "endless print", "while true do print('line') end", everyMode,
      "Parameters script exceeded its output cap of 4096 bytes" },
    /* Only the child's stop ends these three: no hook runs inside them. */
    { "backtracking find", "string.find(string.rep('a', 5000), string.rep('a*', 5000) .. 'b')", inChild, BACKSTOP },
    { "looping finalizer", "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end",
      inChild, BACKSTOP },
    /* A child dies of the signal whatever its parent's handlers (the
     * sanitizer's among them). */
    { "pattern nested too deep for the C stack",
      "string.find(string.rep('a', 300000), string.rep('a?', 300000) .. 'b')", inChild,
      "Parameters script read ended by signal 11" },
};

/* One of the texts "A || B" names. */
bool holdsEither(const std::string& printed, const std::string& either)
{
    size_t from = 0;
    for (;;) {
        const size_t bar = either.find(" || ", from);
        if (printed.find(either.substr(from, bar == std::string::npos ? std::string::npos : bar - from))
            != std::string::npos)
            return true;
        if (bar == std::string::npos)
            return false;
        from = bar + 4;
    }
}

void readEachCase(ReadMode mode)
{
    for (const BudgetCase& c : budgetCases) {
        if (!(c.modes & 1u << mode))
            continue;
        SCOPED_TRACE(c.name);
        hctest::TempDir dir;
        const std::string file = dir.file("params.lua");
        hctest::writeFile(file, c.script ? std::string(c.script) + "\n"
                                         : hctest::readFile(hctest::dataPath("lua/tiny_one_stream.lua")));

        /* A stream on a descriptor for the child forked here, which writes
         * to it as well; a memory stream through the reader process. */
        char* memory = nullptr;
        size_t memoryLength = 0;
        FILE* messages = mode == THROUGH_READER ? open_memstream(&memory, &memoryLength) : tmpfile();
        ASSERT_NE(messages, nullptr);
        const HcIo io = { messages, messages, 0 };
        const ScriptBudget budget = { 0.3, (size_t) 16 << 20, mode != IN_PROCESS, 1000000, 4096 };
        SearchModel model;
        int rc = -1;
        const std::string printedOut = hctest::captureOutput([&] {
            rc = readSearchModelUnder(&model, file.c_str(), nullptr, &io, &budget);
            fflush(stdout);
        }).out;

        std::string printed;
        fflush(messages);
        if (mode == THROUGH_READER) {
            printed.assign(memory, memoryLength);
        } else {
            rewind(messages);
            for (int ch; (ch = getc(messages)) != EOF;)
                printed += (char) ch;
        }
        fclose(messages);
        free(memory);
        EXPECT_LE(printedOut.size(), 4096u);

        if (!c.message) {
            EXPECT_EQ(rc, 0) << printed;
            EXPECT_EQ(printed, "");
            EXPECT_EQ(model.ap.number_streams, 1u);
            EXPECT_EQ(model.ap.number_integrals, 2u);
            EXPECT_EQ(model.ap.wedge, 19);
            ASSERT_NE(model.streams.parameters, nullptr);
            EXPECT_EQ(model.streams.parameters[0].mu, 185.0);
            ASSERT_NE(model.cuts, nullptr);
            EXPECT_EQ(model.cuts[1].mu_steps, 2u);
            EXPECT_EQ(model.cuts[0].r_step_size, 6.5 / 8.0);
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_TRUE(holdsEither(printed, c.message)) << printed;
            /* The legacy reader is tried next and cannot read a script. */
            EXPECT_NE(printed.find("  Trying old parameters file\nError reading number_parameters\n"),
                      std::string::npos)
                << printed;
        }
        freeSearchModel(&model);
    }
}

TEST(ScriptBudget, EachRunawayEndsAtItsLimitInThisProcess)
{
    readEachCase(IN_PROCESS);
}

TEST(ScriptBudget, EachRunawayEndsAtItsLimitInAForkedChild)
{
    readEachCase(FORKED);
}

/* The reader process serves reads from threads; the messages come back
 * into any stream. (Once started it serves every later read of this
 * process: the last test here.) */
TEST(ScriptBudget, EachRunawayEndsAtItsLimitThroughTheReaderProcess)
{
    /* Its standard output (what scripts print) into a file of its own. */
    int started = -1;
    hctest::captureOutput([&] { started = startScriptReader(); });
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(scriptReaderStarted());
    readEachCase(THROUGH_READER);

    /* Reads from several threads at once each get their own model. */
    std::vector<std::thread> threads;
    std::atomic<int> sound(0);
    hctest::TempDir dir;
    const std::string file = dir.file("params.lua");
    std::string text = hctest::readFile(hctest::dataPath("lua/tiny_one_stream.lua"));
    const size_t at = text.find("q = 0.7");
    ASSERT_NE(at, std::string::npos);
    hctest::writeFile(file, text.replace(at, 7, "q = tonumber((...))"));
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            char* memory = nullptr;
            size_t length = 0;
            FILE* messages = open_memstream(&memory, &length);
            const HcIo io = { messages, messages, 0 };
            const ScriptBudget budget = { 0.0, 0, 1, 0, 0 };
            const std::string q = std::to_string(0.5 + 0.125 * t);
            SearchModel model;
            const char* texts[] = { q.c_str() };
            const FitArguments fit = { texts, nullptr, 1, 0 };
            if (readSearchModelUnder(&model, file.c_str(), &fit, &io, &budget) == 0 && model.bg.q == 0.5 + 0.125 * t)
                ++sound;
            freeSearchModel(&model);
            fclose(messages);
            free(memory);
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(sound.load(), 4);

    /* A reader process that is gone fails the read, and only the read. */
    std::istringstream children(hctest::readFile("/proc/self/task/" + std::to_string(getpid()) + "/children"));
    pid_t reader = 0;
    ASSERT_TRUE(children >> reader);
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    char* memory = nullptr;
    size_t length = 0;
    FILE* messages = open_memstream(&memory, &length);
    const HcIo io = { messages, messages, 0 };
    const ScriptBudget budget = { 0.0, 0, 1, 0, 0 };
    SearchModel model;
    EXPECT_EQ(readSearchModelUnder(&model, file.c_str(), nullptr, &io, &budget), 1);
    freeSearchModel(&model);
    fclose(messages);
    EXPECT_NE(std::string(memory, length).find("Parameters script reader process is gone\n"), std::string::npos);
    free(memory);
}

TEST(ScriptBudget, OnlyTheWorkerReadsInAChild)
{
    const EvaluationOptions worker = workerEvaluationOptions();
    EXPECT_EQ(worker.script.inChild, hcForkAfterThreadsIsSafe());
    EXPECT_EQ(worker.script.instructions, 10000000u);
    EXPECT_EQ(worker.script.cpuSeconds, 20.0);
    EXPECT_EQ(worker.script.outputBytes, (size_t) 1 << 20);
    EXPECT_EQ(worker.script.memoryBytes, (size_t) 256 << 20);

    /* An options record that says nothing of the script: the default
     * limits, in this process. */
    const ScriptBudget none = {};
    const ScriptBudget b = effectiveScriptBudget(&none);
    EXPECT_EQ(b.inChild, 0);
    EXPECT_EQ(b.instructions, 10000000u);
    EXPECT_EQ(b.cpuSeconds, 20.0);
    EXPECT_EQ(b.outputBytes, (size_t) 1 << 20);
    EXPECT_EQ(b.memoryBytes, (size_t) 256 << 20);
}

} // namespace
