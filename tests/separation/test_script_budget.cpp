/* The parameters script under its budget through readSearchModelUnder, in
 * this process (what a program with threads uses) and in a forked child
 * (the worker's): each runaway kind ends with the message of the limit it
 * hit, and a sound script reads the same model either way. */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "evaluation.h"
#include "halcyra_child.h"
#include "search_model.h"
#include "test_support.h"
#include "worker_evaluation.h"

namespace {

struct BudgetCase {
    const char* name;
    const char* script; /* NULL: the sound model of lua/tiny_one_stream.lua */
    int inChild;
    const char* message; /* NULL: the read succeeds */
};

/* 0.3 s of CPU time (the child's hard stop at 1 s) and 16 MB. */
const BudgetCase budgetCases[] = {
    { "sound model, in this process", nullptr, 0, nullptr },
    { "sound model, in a child", nullptr, 1, nullptr },
    { "endless loop, in this process", "while true do end", 0,
      "Parameters script exceeded its CPU time budget of 0.3 s" },
    { "endless loop, in a child", "while true do end", 1, "Parameters script exceeded its CPU time budget of 0.3 s" },
    { "doubling string, in this process", "local s = string.rep('x', 2^20) while true do s = s .. s end", 0,
      "Parameters script exceeded its memory cap of 16 MB" },
    { "doubling string, in a child", "local s = string.rep('x', 2^20) while true do s = s .. s end", 1,
      "Parameters script exceeded its memory cap of 16 MB" },
    /* Only the child's stop ends these two: no hook runs inside them. */
    { "backtracking find, in a child", "string.find(string.rep('a', 5000), string.rep('a*', 5000) .. 'b')", 1,
      "Parameters script exceeded its CPU time budget of 0.3 s" },
    { "looping finalizer, in a child",
      "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end", 1,
      "Parameters script exceeded its CPU time budget of 0.3 s" },
};

TEST(ScriptBudget, EachRunawayEndsAtItsLimit)
{
    for (const BudgetCase& c : budgetCases) {
        SCOPED_TRACE(c.name);
        hctest::TempDir dir;
        const std::string file = dir.file("params.lua");
        hctest::writeFile(file, c.script ? std::string(c.script) + "\n"
                                         : hctest::readFile(hctest::dataPath("lua/tiny_one_stream.lua")));

        /* A stream on a descriptor, which the child writes to as well. */
        FILE* messages = tmpfile();
        ASSERT_NE(messages, nullptr);
        const HcIo io = { messages, messages, 0 };
        const ScriptBudget budget = { 0.3, (size_t) 16 << 20, c.inChild };
        SearchModel model;
        const int rc = readSearchModelUnder(&model, file.c_str(), nullptr, &io, &budget);

        fflush(messages);
        rewind(messages);
        std::string printed;
        for (int ch; (ch = getc(messages)) != EOF;)
            printed += (char) ch;
        fclose(messages);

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
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
            /* The legacy reader is tried next and cannot read a script. */
            EXPECT_NE(printed.find("  Trying old parameters file\nError reading number_parameters\n"),
                      std::string::npos)
                << printed;
        }
        freeSearchModel(&model);
    }
}

TEST(ScriptBudget, OnlyTheWorkerReadsInAChild)
{
    const EvaluationOptions worker = workerEvaluationOptions();
    EXPECT_EQ(worker.script.inChild, hcForkAfterThreadsIsSafe());
    EXPECT_EQ(worker.script.cpuSeconds, 5.0);
    EXPECT_EQ(worker.script.memoryBytes, (size_t) 256 << 20);

    /* An options record that says nothing of the script: the default
     * limits, in this process. */
    const ScriptBudget none = {};
    const ScriptBudget b = effectiveScriptBudget(&none);
    EXPECT_EQ(b.inChild, 0);
    EXPECT_EQ(b.cpuSeconds, 5.0);
    EXPECT_EQ(b.memoryBytes, (size_t) 256 << 20);
}

} // namespace
