/*
 * Checks how the worker's command line becomes a SeparationFlags record, and how that record
 * becomes the settings of an evaluation. Parsed runs the fix-up and the parser over a list of
 * words and keeps the flags together with the text printed to stderr. WorkerRecord carries such
 * flags on into an Evaluation whose random generator starts from a known seed, so its first draw
 * tells whether and how it was seeded again. Command lines that end the run call parseCommandLine
 * directly, because Parsed expects it to return 0.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"
#include "halcyra_args.h"
#include "test_support.h"
#include "worker_evaluation.h"

namespace {

// The program name comes first, except in the rows of IntAndFlagOptions, where the loop puts it in
// front.
typedef std::vector<std::string> Args;

/* Parses a command line the way the program's entry point does: the
 * server block fix-up first, then the options. */
struct Parsed {
    // Owned here: the destructor frees what the parser allocated.
    SeparationFlags sf;
    // Stays empty when neither the fix-up nor the parser prints anything to stderr.
    std::string err;

    explicit Parsed(const Args& args)
    {
        // The pointers start as null, so the destructor can still run when the parser returns
        // without filling the flags.
        memset(&sf, 0, sizeof(sf));
        // Holds pointers into the strings of args, which stay alive for the whole constructor.
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        // As in main, a null follows the last word. It is not counted, so argc is taken from args
        // and not from argv, which is one longer.
        argv.push_back(NULL);
        int argc = (int) args.size();
        // Both calls run inside the capture, so err holds the messages of either one, in the order
        // printed.
        err = hctest::captureStderr([&] {
            const char** fixed = hcFixServerArgs(argc, argv.data());
            // A null from the fix-up means the words are parsed as written. The same argc goes
            // with both lists, so a rearranged list must keep the number of words.
            EXPECT_EQ(parseCommandLine(argc, fixed ? fixed : argv.data(), &sf), 0);
            // The rearranged array is gone before a test reads the flags, so they must not keep a
            // pointer into it. Freeing null does nothing.
            free(fixed);
        });
    }
    // A field the command line left null is fine here, as free ignores null.
    ~Parsed()
    {
        free(sf.starPointsFile);
        free(sf.apFile);
        free(sf.separationOutFile);
        free(sf.preferredPlatformVendor);
        // Frees the array in one go; its strings are not freed one by one.
        free(sf.forwardedArgs);
        free(sf.numArgs);
    }
    // A copy would hold the same pointers and free them a second time.
    Parsed(const Parsed&) = delete;

    // Copies the leftovers into strings so that tests compare text and not pointers. With a count
    // of 0 the null array is never read.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> v;
        for (unsigned i = 0; i < sf.numForwardedArgs; ++i)
            v.push_back(sf.forwardedArgs[i]);
        return v;
    }
    // One number per leftover. The result is empty both without leftovers and after a failed
    // conversion, so the failure tests look at numArgs itself.
    std::vector<double> fitValues() const
    {
        if (!sf.numArgs)
            return {};
        return std::vector<double>(sf.numArgs, sf.numArgs + sf.numForwardedArgs);
    }
};

// One harmless flag is given because a bare "prog" is refused with the usage text. The default of
// that flag, 0, is checked in SeparateCallsStartFromTheDefaults.
TEST(CommandLine, Defaults)
{
    Parsed p({ "prog", "--ignore-checkpoint" });
    EXPECT_EQ(p.err, "");
    EXPECT_STREQ(p.sf.starPointsFile, "stars.txt");
    EXPECT_STREQ(p.sf.apFile, "astronomy_parameters.txt");
    EXPECT_EQ(p.sf.separationOutFile, nullptr);
    EXPECT_EQ(p.sf.preferredPlatformVendor, nullptr);
    EXPECT_EQ(p.sf.forwardedArgs, nullptr);
    EXPECT_EQ(p.sf.numArgs, nullptr);
    EXPECT_EQ(p.sf.numForwardedArgs, 0u);
    EXPECT_EQ(p.sf.ignoreCheckpoint, 1);
    // The default is -1 because 0 can be asked for, as "-l 0" and "-b 0" do in the next test.
    EXPECT_EQ(p.sf.usePlatform, -1);
    EXPECT_EQ(p.sf.useDevNumber, -1);
    EXPECT_EQ(p.sf.processPriority, -1);
    EXPECT_EQ(p.sf.targetFrequency, -1.0);
    EXPECT_EQ(p.sf.waitFactor, 0.0);
    EXPECT_EQ(p.sf.pollingMode, 0);
    EXPECT_EQ(p.sf.debugBOINC, 0);
    EXPECT_EQ(p.sf.doSeparation, 0);
    EXPECT_EQ(p.sf.setSeed, 0);
    EXPECT_EQ(p.sf.separationSeed, 0);
    EXPECT_EQ(p.sf.nonResponsive, 0);
    EXPECT_EQ(p.sf.verbose, 0);
}

TEST(CommandLine, IntAndFlagOptions)
{
    // Points to an int member, so each row can name the field its option sets and one loop can
    // check them all.
    typedef int SeparationFlags::*Field;
    const struct {
        Args args;
        Field field;
        int value;
    } cases[] = {
        { { "--seed", "7" }, &SeparationFlags::separationSeed, 7 },
        { { "-e", "-12" }, &SeparationFlags::separationSeed, -12 },
        { { "--ignore-checkpoint" }, &SeparationFlags::ignoreCheckpoint, 1 },
        { { "-i" }, &SeparationFlags::ignoreCheckpoint, 1 },
        { { "--cleanup-checkpoint" }, &SeparationFlags::cleanupCheckpoint, 1 },
        { { "-c" }, &SeparationFlags::cleanupCheckpoint, 1 },
        { { "--debug-boinc" }, &SeparationFlags::debugBOINC, 1 },
        { { "-g" }, &SeparationFlags::debugBOINC, 1 },
        { { "--process-priority", "3" }, &SeparationFlags::processPriority, 3 },
        { { "-b", "0" }, &SeparationFlags::processPriority, 0 },
        { { "--device=2" }, &SeparationFlags::useDevNumber, 2 },
        { { "-d", "1" }, &SeparationFlags::useDevNumber, 1 },
        { { "--non-responsive" }, &SeparationFlags::nonResponsive, 1 },
        { { "-r" }, &SeparationFlags::nonResponsive, 1 },
        { { "--gpu-polling-mode", "-2" }, &SeparationFlags::pollingMode, -2 },
        { { "-m", "5" }, &SeparationFlags::pollingMode, 5 },
        { { "--gpu-disable-checkpointing" }, &SeparationFlags::disableGPUCheckpointing, 1 },
        { { "-k" }, &SeparationFlags::disableGPUCheckpointing, 1 },
        { { "--platform", "1" }, &SeparationFlags::usePlatform, 1 },
        { { "-l", "0" }, &SeparationFlags::usePlatform, 0 },
        { { "--verbose" }, &SeparationFlags::verbose, 1 },
        { { "--force-no-opencl" }, &SeparationFlags::forceNoOpenCL, 1 },
        { { "--force-no-il-kernel" }, &SeparationFlags::forceNoILKernel, 1 },
        { { "--force-no-intrinsics" }, &SeparationFlags::forceNoIntrinsics, 1 },
        { { "--force-x87" }, &SeparationFlags::forceX87, 1 },
        { { "--force-sse2" }, &SeparationFlags::forceSSE2, 1 },
        { { "--force-sse3" }, &SeparationFlags::forceSSE3, 1 },
        { { "--force-sse4.1" }, &SeparationFlags::forceSSE41, 1 },
        { { "--force-avx" }, &SeparationFlags::forceAVX, 1 },
    };
    for (const auto& c : cases) {
        Args args = { "prog" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        Parsed p(args);
        EXPECT_EQ(p.sf.*c.field, c.value) << c.args[0];
        EXPECT_EQ(p.err, "") << c.args[0];
        // No leftovers means the option took its value with it: in "-e -12" the -12 is read as the
        // seed, neither as another option nor as a leftover.
        EXPECT_EQ(p.sf.numForwardedArgs, 0u) << c.args[0];
    }
}

TEST(CommandLine, TextAndDoubleOptions)
{
    Parsed p({ "prog", "-a", "params.lua", "--star-points-file=my stars.txt", "--platform-vendor", "Vendor X",
               "--gpu-target-frequency", "30.5", "-w", "1.25" });
    EXPECT_EQ(p.err, "");
    EXPECT_STREQ(p.sf.apFile, "params.lua");
    EXPECT_STREQ(p.sf.starPointsFile, "my stars.txt");
    EXPECT_STREQ(p.sf.preferredPlatformVendor, "Vendor X");
    // 30.5 and 1.25 are exact in binary, so plain equality is enough.
    EXPECT_EQ(p.sf.targetFrequency, 30.5);
    EXPECT_EQ(p.sf.waitFactor, 1.25);

    Parsed q({ "prog", "--astronomy-parameter-file", "a.txt", "-s", "s.txt", "-q", "-2" });
    EXPECT_STREQ(q.sf.apFile, "a.txt");
    EXPECT_STREQ(q.sf.starPointsFile, "s.txt");
    EXPECT_EQ(q.sf.targetFrequency, -2.0);
}

using hctest::firstDrawAfterSeed;

/* The worker's evaluation record takes the separation settings from the
 * flags: the generator is seeded only when separating. */
struct WorkerRecord {
    Evaluation ev;
    explicit WorkerRecord(const SeparationFlags& sf)
    {
        const EvaluationOptions options = workerEvaluationOptions();
        initEvaluation(&ev, &options);
        // Must come before applyWorkerSettings: seeding afterwards would hide whether the settings
        // touched the generator.
        dsfmt_init_gen_rand(&ev.separation.random, 12345);
        applyWorkerSettings(&ev, &sf);
    }
    ~WorkerRecord() { freeEvaluation(&ev); }
    // Each call moves the generator on, so only the first one can be compared with
    // firstDrawAfterSeed.
    double draw() { return dsfmt_genrand_close_open(&ev.separation.random); }
};

TEST(CommandLine, SeedSeedsOnlyWhenSeparating)
{
    /* Without an output file the generator is left as it was. */
    {
        // The seed option stands after the fit values, yet it is still parsed, and the leftovers
        // are just 0.5 and 1.5.
        Parsed p({ "prog", "-np", "2", "-p", "0.5", "1.5", "--seed", "7" });
        EXPECT_EQ(p.sf.setSeed, 1);
        EXPECT_EQ(p.sf.separationSeed, 7);
        EXPECT_EQ(p.sf.doSeparation, 0);
        EXPECT_EQ(p.fitValues(), std::vector<double>({ 0.5, 1.5 }));
        EXPECT_EQ(p.leftovers(), std::vector<std::string>({ "0.5", "1.5" }));
        WorkerRecord w(p.sf);
        EXPECT_EQ(w.ev.separation.enabled, 0);
        EXPECT_EQ(w.draw(), firstDrawAfterSeed(12345));
    }

    /* An empty output name does not separate either. */
    {
        Parsed p({ "prog", "--output", "", "--seed", "7" });
        EXPECT_EQ(p.sf.doSeparation, 0);
        // The empty name is kept as a string, not turned into null, so a non-null pointer alone
        // does not mean separating.
        EXPECT_STREQ(p.sf.separationOutFile, "");
        WorkerRecord w(p.sf);
        EXPECT_EQ(w.ev.separation.enabled, 0);
        EXPECT_EQ(w.draw(), firstDrawAfterSeed(12345));
    }

    /* With one, the seed given is used. */
    {
        Parsed p({ "prog", "-np", "2", "-p", "0.5", "1.5", "--seed", "7", "-o", "separation.txt" });
        EXPECT_EQ(p.sf.doSeparation, 1);
        EXPECT_EQ(p.sf.setSeed, 1);
        EXPECT_STREQ(p.sf.separationOutFile, "separation.txt");
        EXPECT_EQ(p.fitValues(), std::vector<double>({ 0.5, 1.5 }));
        WorkerRecord w(p.sf);
        EXPECT_EQ(w.ev.separation.enabled, 1);
        EXPECT_STREQ(w.ev.separation.outputFile, "separation.txt");
        EXPECT_EQ(w.draw(), firstDrawAfterSeed(7));
    }

    /* Separating without a seed seeds from the clock, not with the seed field. */
    {
        Parsed p({ "prog", "-o", "separation.txt" });
        EXPECT_EQ(p.sf.doSeparation, 1);
        EXPECT_EQ(p.sf.setSeed, 0);
        WorkerRecord w(p.sf);
        // Drawn once and kept, since a second call would give the next number and not the first.
        double draw = w.draw();
        EXPECT_NE(draw, firstDrawAfterSeed(12345));
        // 0 is what the seed field holds when no seed is given.
        EXPECT_NE(draw, firstDrawAfterSeed(0));
    }
}

TEST(CommandLine, ServerFitParameters)
{
    {
        /* The values become leftovers and are converted. */
        Parsed p({ "prog", "--ignore-checkpoint", "-np", "3", "-p", "0.5", "-1.5", "2e1", "-a", "p.lua" });
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.sf.ignoreCheckpoint, 1);
        EXPECT_STREQ(p.sf.apFile, "p.lua");
        EXPECT_EQ(p.leftovers(), std::vector<std::string>({ "0.5", "-1.5", "2e1" }));
        EXPECT_EQ(p.fitValues(), std::vector<double>({ 0.5, -1.5, 20.0 }));
        // The list ends with a null after its three values, as argv does.
        EXPECT_EQ(p.sf.forwardedArgs[3], nullptr);
    }
    {
        /* Too few values: parsed as written; the values are still last. */
        Parsed p({ "prog", "-np", "3", "-p", "1", "2" });
        EXPECT_EQ(p.err, "Warning: Number of parameters remaining can't match expected: -np = 3\n");
        EXPECT_EQ(p.fitValues(), std::vector<double>({ 1.0, 2.0 }));
    }
    {
        /* A value out of the double range: no fit vector, the leftovers stay. */
        Parsed p({ "prog", "-np", "2", "-p", "0.5", "1e999", "-i" });
        // 1e999 is beyond the largest double, about 1.8e308. The valid 0.5 before it is dropped
        // from the vector too.
        EXPECT_EQ(p.sf.numArgs, nullptr);
        EXPECT_EQ(p.leftovers(), std::vector<std::string>({ "0.5", "1e999" }));
        // Found at position 0 means the message starts this way; the reason in the brackets is
        // left open.
        EXPECT_EQ(p.err.find("Error parsing command line fit parameters at '1e999' ("), 0u) << p.err;
        EXPECT_EQ(p.sf.ignoreCheckpoint, 1);
    }
    {
        /* Plain leftovers without the server block; a text that is no
         * number gives no vector (the run then fails), never a 0. */
        Parsed p({ "prog", "-i", "0.25", "x" });
        EXPECT_EQ(p.sf.numArgs, nullptr);
        EXPECT_EQ(p.leftovers(), std::vector<std::string>({ "0.25", "x" }));
        EXPECT_EQ(p.err, "Error parsing command line fit parameters at 'x': not a number\n");
        Parsed q({ "prog", "-i", "0.25", "-1.5e2" });
        // After the first leftover, 0.25, the leading minus of "-1.5e2" no longer makes it an
        // option.
        EXPECT_EQ(q.fitValues(), std::vector<double>({ 0.25, -150.0 }));
    }
    {
        /* Everything after the first leftover is a leftover. */
        Parsed p({ "prog", "1", "-i" });
        EXPECT_EQ(p.sf.ignoreCheckpoint, 0);
        EXPECT_EQ(p.leftovers(), std::vector<std::string>({ "1", "-i" }));
    }
}

// The first parse changes several fields and is destroyed before the second, so a value or pointer
// kept between calls would show up here.
TEST(CommandLine, SeparateCallsStartFromTheDefaults)
{
    {
        Parsed p({ "prog", "-i", "-a", "first.lua", "-b", "3", "-o", "out" });
        EXPECT_EQ(p.sf.processPriority, 3);
    }
    Parsed p({ "prog", "-c" });
    EXPECT_EQ(p.sf.ignoreCheckpoint, 0);
    EXPECT_EQ(p.sf.processPriority, -1);
    EXPECT_EQ(p.sf.separationOutFile, nullptr);
    EXPECT_STREQ(p.sf.apFile, "astronomy_parameters.txt");
}

/* Command lines that end the run come back to the caller with what ends
 * it, after their message, and leave the flags alone. */
TEST(CommandLine, EndingCommandLinesReturnHowTheRunEnds)
{
    const struct {
        Args args;
        int expected;
        std::string message; /* a part of what is printed */
    } cases[] = {
        { { "prog" }, COMMAND_LINE_REFUSED, "Usage: prog" },
        { { "prog", "--no-such-option" }, COMMAND_LINE_REFUSED,
          "Argument parsing error: --no-such-option: unknown option" },
        { { "prog", "-b", "x" }, COMMAND_LINE_REFUSED, "Argument parsing error: " },
        { { "prog", "--version" }, COMMAND_LINE_ANSWERED, "halcyra_separation 1.00 Linux ARM double BOINC\n" },
        { { "prog", "--copyright" }, COMMAND_LINE_ANSWERED, "Halcyra Separation client 1.0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<const char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        argv.push_back(NULL);
        SeparationFlags sf;
        // A non-zero pattern makes any write visible, even one that only stores a zero. These
        // flags hold no real pointers and must not be freed.
        memset(&sf, 0x5a, sizeof(sf));
        SeparationFlags before = sf;
        int rc = -1;
        const std::string err = hctest::captureStderr(
            [&] { rc = parseCommandLine((int) c.args.size(), argv.data(), &sf); });
        EXPECT_EQ(rc, c.expected);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(memcmp(&sf, &before, sizeof(sf)), 0);
    }
}

// The --version answer in the test above is this text followed by " BOINC" and a line end.
TEST(CommandLine, VersionString)
{
    char buf[2048];
    separationVersionString(buf, sizeof(buf));
    EXPECT_STREQ(buf, "halcyra_separation 1.00 Linux ARM double");
    // Eight bytes hold seven characters and the closing zero, so the text is cut to "halcyra" and
    // still ends properly.
    char small[8];
    separationVersionString(small, sizeof(small));
    EXPECT_STREQ(small, "halcyra");
}

} // namespace
