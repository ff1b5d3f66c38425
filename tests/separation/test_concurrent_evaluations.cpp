/* Evaluations of different parameter sets on several threads of one
 * process: each gives exactly what it gives alone (result block, messages,
 * separation file, progress). Built under ThreadSanitizer too
 * (scripts/test-tsan.sh), which reports any state two of them share. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "evaluation.h"
#include "halcyra_util.h"
#include "test_support.h"

namespace {

struct Case {
    const char* what;
    const char* parameters; /* fixture under tests/data */
    KernelId kernel;
    // Kept as text because an evaluation is given both the strings and their parsed values.
    std::vector<std::string> fit; /* fit arguments as on the command line */
    int separationSeed;           /* < 0: no separation */
};

/* The cases whose kernel this processor can run. */
std::vector<Case> cases()
{
    // The rows vary the kernel, the background profile and the source of the parameters, and no
    // two share the same fit arguments, so that each has a result block of its own.
    const std::vector<Case> all = {
        { "fast profile, automatic kernel", "tiny_one_stream_params.txt", KERNEL_AUTOMATIC, {}, -1 },
        { "fast profile on the IntFp engine, fitted", "tiny_one_stream_params.txt", KERNEL_NOVFP,
          { "0.6", "10", "-1.2", "190", "21", "1.4", "0.6", "2.2" }, -1 },
        { "fast profile, VFPv3 kernel, fitted", "tiny_one_stream_params.txt", KERNEL_VFPV3,
          { "0.8", "14", "-2", "180", "19", "1.6", "0.4", "3" }, -1 },
        { "fast profile, VFP kernel, fitted and separated", "tiny_one_stream_params.txt", KERNEL_VFP,
          { "0.7", "12", "-1.4", "186", "20", "1.5", "0.5", "2.5" }, 3 },
        { "fast profile, portable fast kernel, separated", "tiny_one_stream_params.txt", KERNEL_FAST,
          { "0.75", "11", "-1.5", "185", "20", "1.5", "0.5", "2.5" }, 17 },
        { "general profile, fitted", "tiny_one_stream_slow_params.txt", KERNEL_AUTOMATIC,
          { "0.65", "13", "-1", "187", "20.5", "1.45", "0.55", "2.4" }, -1 },
        { "Lua script from the fit arguments", "lua/fit_arguments.lua", KERNEL_SLOW,
          { "0.7", "12", "-1.5", "105", "20", "1.5", "0.5", "2.5" }, 5 },
    };
    std::vector<Case> runnable;
    for (const Case& c : all) {
        // A kernel that needs a higher level than the processor has is left out, so the number of
        // cases depends on the host.
        if (hcArmVfpLevel() >= kernelVfpLevelNeeded(c.kernel))
            runnable.push_back(c);
    }
    return runnable;
}

/* What one evaluation leaves behind. */
struct Outcome {
    // No finished evaluation is expected to give -1, so a slot that a thread never filled fails
    // against the 0 required of the runs alone.
    int status = -1;
    std::string block;
    std::string messages;
    std::string notices;
    std::string separation;
    uint64_t progressReports = 0;
    uint64_t lastIntegralDone = 0;
};

// Each evaluation has its own counter, a local of evaluateCase, so the threads share no count.
struct ProgressCount {
    uint64_t reports = 0;
    uint64_t lastIntegralDone = 0;
};

void countProgress(void* context, const ProgressReport* report)
{
    ProgressCount* c = (ProgressCount*) context;
    c->reports++;
    // Reports of other phases add to the count but leave the last integral position as it is.
    if (report->phase == PROGRESS_INTEGRAL)
        c->lastIntegralDone = report->done;
}

/* Closes a stream of open_memstream and returns what it holds. */
std::string streamText(FILE* f, char** buffer, size_t* size)
{
    // Closing comes first because the buffer and its size are settled only by a flush or close.
    // Both are passed by address since the stream may move the buffer as it grows. The memory then
    // belongs to the caller and is freed here.
    fclose(f);
    std::string text(*buffer, *size);
    free(*buffer);
    return text;
}

/* The timings are the only lines that may differ between two runs. */
std::string withoutTimes(const std::string& text)
{
    // Only the number is replaced: "Integral 0 time = 1.25 s" becomes "Integral 0 time = T s". The
    // search goes on from the " s" that ends the number, so the unit is copied with the text that
    // follows. A time without that ending stops the loop and the rest is kept unchanged.
    std::string out;
    size_t from = 0;
    for (size_t p; (p = text.find(" time = ", from)) != std::string::npos;) {
        const size_t end = text.find(" s\n", p);
        if (end == std::string::npos)
            break;
        out += text.substr(from, p - from) + " time = T";
        from = end;
    }
    return out + text.substr(from);
}

/* One evaluation with its own streams, plain file names, no checkpoints. */
Outcome evaluateCase(const Case& c, const std::string& separationPath)
{
    char* messagesBuffer = nullptr;
    size_t messagesSize = 0;
    char* noticesBuffer = nullptr;
    size_t noticesSize = 0;
    FILE* messages = open_memstream(&messagesBuffer, &messagesSize);
    FILE* notices = open_memstream(&noticesBuffer, &noticesSize);

    ProgressCount progress;
    const EvaluationOptions options = { c.kernel, hcArmVfpLevel(), { messages, notices, 0 },
                                        { countProgress, &progress }, {} };
    Evaluation ev;
    initEvaluation(&ev, &options);

    std::vector<const char*> texts;
    std::vector<double> values;
    for (const std::string& t : c.fit) {
        // The pointers refer to the strings inside c.fit, which outlive the evaluation because c
        // is only borrowed.
        texts.push_back(t.c_str());
        values.push_back(strtod(t.c_str(), nullptr));
    }
    const FitArguments fit = { texts.data(), values.data(), (unsigned) texts.size(), 0 };

    Outcome o;
    const std::string parameters = hctest::dataPath(c.parameters);
    const std::string stars = hctest::dataPath("tiny_one_stream_stars.txt");
    o.status = evaluationFromFile(&ev, parameters.c_str(), c.fit.empty() ? nullptr : &fit);
    if (o.status == 0) {
        ev.starPointsFile = stars.c_str();
        if (c.separationSeed >= 0) {
            ev.separation.enabled = 1;
            ev.separation.outputFile = separationPath.c_str();
            // The seed comes from the case, so the run alone and the runs on threads draw the same
            // separation.
            seedSeparation(&ev.separation, c.separationSeed, 1);
        }
        // The count is read while the model still exists; ev is freed before the streams are
        // closed.
        const uint32_t n = ev.model.ap.number_streams;
        SeparationResults* results = newSeparationResults(n);
        o.status = evaluate(&ev, results);

        char* blockBuffer = nullptr;
        size_t blockSize = 0;
        FILE* block = open_memstream(&blockBuffer, &blockSize);
        // The block is written even when evaluate fails, so the results of a failure are compared
        // too.
        writeResultBlock(block, results, n);
        o.block = streamText(block, &blockBuffer, &blockSize);
        freeSeparationResults(results);
    }
    freeEvaluation(&ev);

    // The streams are closed only after freeEvaluation, so ev never holds a closed one.
    o.messages = withoutTimes(streamText(messages, &messagesBuffer, &messagesSize));
    o.notices = streamText(notices, &noticesBuffer, &noticesSize);
    if (c.separationSeed >= 0)
        o.separation = hctest::readFile(separationPath);
    o.progressReports = progress.reports;
    o.lastIntegralDone = progress.lastIntegralDone;
    return o;
}

void expectSame(const Outcome& alone, const Outcome& together, const std::string& what)
{
    EXPECT_EQ(together.status, alone.status) << what;
    EXPECT_EQ(together.block, alone.block) << what;
    EXPECT_EQ(together.messages, alone.messages) << what;
    EXPECT_EQ(together.notices, alone.notices) << what;
    EXPECT_EQ(together.separation, alone.separation) << what;
    EXPECT_EQ(together.progressReports, alone.progressReports) << what;
    EXPECT_EQ(together.lastIntegralDone, alone.lastIntegralDone) << what;
}

} // namespace

TEST(ConcurrentEvaluations, EachThreadGivesWhatTheEvaluationGivesAlone)
{
    hctest::TempDir dir;
    const std::vector<Case> all = cases();

    std::vector<Outcome> alone;
    // The reference runs go one after another, before any thread starts.
    for (size_t i = 0; i < all.size(); ++i) {
        alone.push_back(evaluateCase(all[i], dir.file("alone" + std::to_string(i))));
        const Outcome& o = alone.back();
        ASSERT_EQ(o.status, 0) << all[i].what << "\n" << o.messages;
        // Outcomes are compared as text, where two equally failed runs would agree, so a
        // likelihood with a minus sign is required first.
        ASSERT_NE(o.block.find("<search_likelihood> -"), std::string::npos) << all[i].what << "\n" << o.block;
        EXPECT_GT(o.progressReports, 0u) << all[i].what;
        if (all[i].separationSeed >= 0) {
            EXPECT_FALSE(o.separation.empty()) << all[i].what;
        }
    }
    /* The parameter sets differ, so a mixed-up record would show. */
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(alone[i].block, alone[j].block) << all[i].what << " / " << all[j].what;
    }

    /* Every case twice, all at the same time. */
    const size_t copies = 2;
    // Sized before the threads start: each writes only its own element, and the vector never moves
    // while they run.
    std::vector<Outcome> together(all.size() * copies);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < together.size(); ++k) {
        // Each thread needs its own separation file. The path and k are captured by value because
        // they change or end with the loop pass, while together and all outlive the joins. With
        // seven cases, k = 2 and k = 9 both run case 2.
        const std::string path = dir.file("together" + std::to_string(k));
        threads.emplace_back([&together, &all, k, path] { together[k] = evaluateCase(all[k % all.size()], path); });
    }
    // All threads must have finished before their outcomes are read.
    for (std::thread& t : threads)
        t.join();

    for (size_t k = 0; k < together.size(); ++k)
        expectSame(alone[k % all.size()], together[k], all[k % all.size()].what);
}
