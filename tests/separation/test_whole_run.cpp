/* End-to-end runs of the built worker on small workunits, compared with
 * the independent reference computation in scripts/separation_reference.py. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation.h"
#include "halcyra_util.h"
#include "intfp.h"
#include "model_constants.h"
#include "result_block.h"
#include "separation_results.h"
#include "test_support.h"
#include "worker_evaluation.h"

namespace {

// Taken from the source tree, whose path the build supplies as a macro, because the tests run the
// worker in temporary directories.
const std::string referenceScript = std::string(HALCYRA_SOURCE_DIR) + "/scripts/separation_reference.py";

using hctest::parseResultBlock;
using hctest::ResultBlock;

/* Within the reference's relative tolerance plus the rounding of the
 * 15 printed decimals. */
void expectClose(const std::string& printed, double reference, const char* what)
{
    // Printing with 15 decimals is off by at most 5e-16, and 6e-16 leaves a little room. For a
    // reference of 2 the relative part, 2e-12, dominates; for 1e-5 it is 1e-17 and the rounding
    // part decides. A printed nan fails, as it is near nothing.
    double v = strtod(printed.c_str(), NULL);
    EXPECT_NEAR(v, reference, 1e-12 * fabs(reference) + 6e-16) << what << ": printed " << printed;
}

// Gives each test its own directory, which is also the worker's working directory. Fixtures are
// copied in under short names, so the arguments of run() are plain file names, and the worker's
// stderr.txt, checkpoint and output files appear beside them.
class WholeRun : public ::testing::Test {
protected:
    hctest::TempDir dir;

    void copyFixture(const std::string& name, const std::string& as)
    {
        hctest::writeFile(dir.file(as), hctest::readFile(hctest::dataPath(name)));
    }

    hctest::RunResult run(const std::vector<std::string>& args) { return hctest::runSeparation(args, dir.path()); }

    // The worker appends to this file, so after several runs in one directory it holds the texts
    // of all of them.
    std::string stderrTxt() { return hctest::readFile(dir.file("stderr.txt")); }

    /* The reference results of the parameters and stars in the directory. */
    SeparationResults* reference(const std::string& params, const std::string& stars, uint32_t streams)
    {
        // env finds python3 through PATH. The script's output takes a detour through a file
        // because readReferenceResults expects a path.
        hctest::RunResult r = hctest::runProgram("/usr/bin/env",
                                                 { "python3", referenceScript, dir.file(params), dir.file(stars) });
        EXPECT_EQ(r.status, 0) << r.err;
        hctest::writeFile(dir.file("reference.txt"), r.out);
        // The caller owns the result and releases it with freeSeparationResults. It can be null,
        // so check it before use.
        return readReferenceResults(dir.file("reference.txt").c_str(), streams);
    }

    void compareWithReference(const std::string& params)
    {
        copyFixture(params, "params.txt");
        compareParametersWithReference();
    }

    /* params.txt, written already, run on the tiny workunit's stars; the
     * block it prints. */
    std::string compareParametersWithReference()
    {
        copyFixture("tiny_one_stream_stars.txt", "stars.txt");
        hctest::RunResult r = run({ "-a", "params.txt", "-s", "stars.txt" });
        std::string err = stderrTxt();
        EXPECT_EQ(r.status, 0) << err;

        ResultBlock b = parseResultBlock(err);
        EXPECT_TRUE(b.complete) << err;
        EXPECT_EQ(b.values["stream_integral"].size(), 1u);
        EXPECT_EQ(b.values["stream_only_likelihood"].size(), 1u);
        // ASSERT macros need a function returning void, so the conditions are tested again here.
        // Returning early protects the [0] accesses below, and the empty string tells the caller
        // that there is no block to compare.
        if (!b.complete || b.values["stream_integral"].size() != 1 || b.values["stream_only_likelihood"].size() != 1)
            return std::string();

        // Reads the same params.txt and stars.txt that the worker was given, so both compute the
        // same model.
        SeparationResults* ref = reference("params.txt", "stars.txt", 1);
        EXPECT_NE(ref, nullptr);
        if (!ref)
            return std::string();
        expectClose(b.values["background_integral"][0], ref->backgroundIntegral, "background integral");
        expectClose(b.values["stream_integral"][0], ref->streamIntegrals[0], "stream integral");
        expectClose(b.values["background_likelihood"][0], ref->backgroundLikelihood, "background likelihood");
        expectClose(b.values["stream_only_likelihood"][0], ref->streamLikelihoods[0], "stream-only likelihood");
        expectClose(b.values["search_likelihood"][0], ref->likelihood, "search likelihood");
        freeSeparationResults(ref);
        return b.text;
    }
};

TEST_F(WholeRun, FastProfileMatchesTheReference)
{
    /* alpha = delta = 1: the fast background profile. */
    compareWithReference("tiny_one_stream_params.txt");
}

TEST_F(WholeRun, GeneralProfileMatchesTheReference)
{
    /* alpha 0.9, delta 1.2: the general profile with its powers. */
    compareWithReference("tiny_one_stream_slow_params.txt");
}

/* A script whose q passes through a subnormal number (the script shows
 * that q is 0.625 exactly): the run prints the block of the legacy file
 * with q = 0.625 written out, which matches the reference. Where
 * subnormals are flushed to zero q would be 0.5 and the block another. */
TEST_F(WholeRun, SubnormalIntermediateOfAScriptIsKept)
{
    std::string legacy = hctest::readFile(hctest::dataPath("tiny_one_stream_params.txt"));
    const std::string line = "background_parameters[4]: 1, 0.7, 12.0, 1\n";
    // Without this check a changed fixture would pass npos to replace, which throws.
    ASSERT_NE(legacy.find(line), std::string::npos);
    legacy.replace(legacy.find(line), line.size(), "background_parameters[4]: 1, 0.625, 12.0, 1\n");
    hctest::writeFile(dir.file("params.txt"), legacy);
    // Also compares the edited legacy run with the reference, so the block the script run is
    // measured against has itself been checked.
    const std::string expected = compareParametersWithReference();
    ASSERT_FALSE(expected.empty());

    // A second directory keeps the first run's stderr.txt, which would be appended to, and its
    // other files away from the script run.
    hctest::TempDir scriptDir;
    hctest::writeFile(scriptDir.file("params.lua"),
                      hctest::readFile(hctest::dataPath("lua/tiny_one_stream_subnormal.lua")));
    copyFixture("tiny_one_stream_stars.txt", "stars.txt");
    hctest::writeFile(scriptDir.file("stars.txt"), hctest::readFile(dir.file("stars.txt")));
    hctest::RunResult r = hctest::runSeparation({ "-a", "params.lua", "-s", "stars.txt" }, scriptDir.path());
    const std::string err = hctest::readFile(scriptDir.file("stderr.txt"));
    ASSERT_EQ(r.status, 0) << err;
    // Compares the printed text, not numbers within a tolerance: the script's q has to be exactly
    // the 0.625 of the legacy file.
    EXPECT_EQ(parseResultBlock(err).text, expected) << err;
}

/* The same comparison in full double precision: the evaluation run in
 * this process on the tiny workunit, without the printed rounding. */
TEST_F(WholeRun, EvaluationMatchesTheReferenceInFullPrecision)
{
    // One fixture for each background profile, fast and general.
    for (const char* fixture : { "tiny_one_stream_params.txt", "tiny_one_stream_slow_params.txt" }) {
        copyFixture(fixture, "params.txt");
        copyFixture("tiny_one_stream_stars.txt", "stars.txt");
        SeparationResults* ref = reference("params.txt", "stars.txt", 1);
        ASSERT_NE(ref, nullptr);

        EvaluationOptions options = workerEvaluationOptions();
        // Progress reports are switched off, since this evaluation runs inside the test process
        // and not in the worker.
        options.progress.function = nullptr;
        Evaluation ev;
        initEvaluation(&ev, &options);
        ASSERT_EQ(evaluationFromFile(&ev, dir.file("params.txt").c_str(), nullptr), 0);
        // The evaluation is handed a bare pointer, so the string needs a name and must live until
        // evaluate has returned; a temporary would be gone before that.
        const std::string stars = dir.file("stars.txt");
        ev.starPointsFile = stars.c_str();
        // Sized by the stream count of the model, so it has to come after evaluationFromFile.
        SeparationResults* results = newSeparationResults(ev.model.ap.number_streams);
        int rc = evaluate(&ev, results);
        ASSERT_EQ(rc, 0) << fixture;

        // The bound is purely relative here: the extra 6e-16 in expectClose covers printed
        // decimals, and nothing is printed in this test.
        EXPECT_NEAR(results->backgroundIntegral, ref->backgroundIntegral, 1e-12 * fabs(ref->backgroundIntegral));
        EXPECT_NEAR(results->streamIntegrals[0], ref->streamIntegrals[0], 1e-12 * fabs(ref->streamIntegrals[0]));
        EXPECT_NEAR(results->backgroundLikelihood, ref->backgroundLikelihood,
                    1e-12 * fabs(ref->backgroundLikelihood));
        EXPECT_NEAR(results->streamLikelihoods[0], ref->streamLikelihoods[0], 1e-12 * fabs(ref->streamLikelihoods[0]));
        EXPECT_NEAR(results->likelihood, ref->likelihood, 1e-12 * fabs(ref->likelihood));

        freeSeparationResults(results);
        freeSeparationResults(ref);
        freeEvaluation(&ev);
    }
}

TEST_F(WholeRun, SeparationIsReproducedBySeed)
{
    copyFixture("tiny_one_stream_params.txt", "params.txt");
    copyFixture("tiny_one_stream_stars.txt", "stars.txt");
    // The contents of both output files, kept to be compared after the loop.
    std::string files[2];
    for (int rep = 0; rep < 2; ++rep) {
        std::string out = "sep" + std::to_string(rep) + ".txt";
        // Same inputs and seed in both rounds; the output name differs, giving sep0.txt and
        // sep1.txt, so the second run cannot pass by leaving the first file in place.
        hctest::RunResult r = run({ "-a", "params.txt", "-s", "stars.txt", "-o", out, "--seed", "11" });
        ASSERT_EQ(r.status, 0) << stderrTxt();
        EXPECT_NE(r.out.find("\nTransformation matrix:\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n60 total stars\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" stars separated into stream\n"), std::string::npos) << r.out;
        files[rep] = hctest::readFile(dir.file(out));
    }
    EXPECT_EQ(files[0], files[1]);
    // One line for each of the 60 stars. Without this count two empty files would pass as equal.
    EXPECT_EQ(std::count(files[0].begin(), files[0].end(), '\n'), 60);
}

/* Without --seed the seed comes from the clock and is said on standard
 * output; giving it back with --seed repeats the separation. */
TEST_F(WholeRun, ASeedFromTheClockIsSaidAndRepeatsTheSeparation)
{
    copyFixture("tiny_one_stream_params.txt", "params.txt");
    copyFixture("tiny_one_stream_stars.txt", "stars.txt");
    hctest::RunResult first = run({ "-a", "params.txt", "-s", "stars.txt", "-o", "clock.txt" });
    ASSERT_EQ(first.status, 0) << stderrTxt();
    // Holds iterators into first.out, so that string must stay alive and unchanged while m is
    // used.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.out, m,
                                  std::regex("Separation seed ([0-9]+), taken from the clock \\(--seed ([0-9]+) "
                                             "repeats this separation\\)\n")))
        << first.out;
    // The announced seed and the one in the repeat hint have to agree; the run below then uses it.
    EXPECT_EQ(m[1].str(), m[2].str());
    const std::string seed = m[1].str();
    hctest::RunResult again = run({ "-a", "params.txt", "-s", "stars.txt", "-o", "seeded.txt", "--seed", seed });
    ASSERT_EQ(again.status, 0) << stderrTxt();
    // A seed given by the user is not announced.
    EXPECT_EQ(again.out.find("Separation seed"), std::string::npos) << again.out;
    EXPECT_EQ(hctest::readFile(dir.file("clock.txt")), hctest::readFile(dir.file("seeded.txt")));
}

/* The texts of a whole run with separation and clean-up, line by line, on
 * the stream each belongs to. Lines of the host library (time, process id in
 * brackets) are left out; numbers and Lua's own error text are patterns. */
TEST_F(WholeRun, RunTextsAreTheWholeOutputOnTheirStreams)
{
    copyFixture("tiny_one_stream_params.txt", "params.txt");
    copyFixture("tiny_one_stream_stars.txt", "stars.txt");
    hctest::RunResult r =
        run({ "-a", "params.txt", "-s", "stars.txt", "-o", "sep.txt", "--seed", "5", "--cleanup-checkpoint" });
    ASSERT_EQ(r.status, 0) << stderrTxt();

    // Patterns for numbers with 6 and 15 decimals. Neither accepts nan or inf, so a result that is
    // not finite fails the match.
    const std::string f = "-?[0-9]+\\.[0-9]{6}";
    const std::string f15 = "-?[0-9]+\\.[0-9]{15}";
    // A time as HH:MM:SS; the seconds may reach 60, as in a leap second.
    const std::string stamp = "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]";
    // The whole of standard output in order. Brackets and parentheses of the text itself are
    // escaped, because the string is a regular expression.
    const std::string out = "\nTransformation matrix:\n"
                            "\t" + f + " " + f + " " + f + "\n"
                            "\t" + f + " " + f + " " + f + "\n"
                            "\t" + f + " " + f + " " + f + "\n"
                            "==============================================\n"
                            "bint: " + f + "\n"
                            "sint\\[0\\]: " + f + "\n"
                            "epsilon_s\\[0\\]: " + f + "\n"
                            "epsilon_b:    " + f + "\n"
                            "60 total stars\n" +
                            f + " in stream\\[0\\] \\(" + f + "%\\)\n"
                            "[0-9]+ stars separated into stream\n" +
                            stamp + ": Removing checkpoint file 'separation_checkpoint'\n";
    EXPECT_TRUE(std::regex_match(r.out, std::regex(out))) << r.out;

    // The legacy file is tried as a Lua script first, hence the error lines before the old format
    // is read. The IntFp line is optional and may be missing without failing the test.
    const std::string err = "<search_application> halcyra_separation 1\\.00 Linux ARM double </search_application>\n"
                            "Error loading Lua script 'params\\.txt': [^\n]* \n"
                            "Error reading astronomy parameters from file 'params\\.txt'\n"
                            "  Trying old parameters file\n"
                            "(Use IntFp Engine\n)?"
                            "Integral 0 time = " + f + " s\n"
                            "Integral 1 time = " + f + " s\n"
                            "Running likelihood with 60 stars\n"
                            "Likelihood time = " + f + " s\n"
                            "<background_integral> " + f15 + " </background_integral>\n"
                            "<stream_integral>  " + f15 + " </stream_integral>\n"
                            "<background_likelihood> " + f15 + " </background_likelihood>\n"
                            "<stream_only_likelihood>  " + f15 + " </stream_only_likelihood>\n"
                            "<search_likelihood> " + f15 + " </search_likelihood>\n";
    // Collects the lines that do not begin with a time and a process id, in their order, so they
    // can be matched as one text.
    std::string own;
    std::istringstream lines(stderrTxt());
    const std::regex hostLine(stamp + " \\([0-9]+\\): .*");
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, hostLine))
            own += line + "\n";
    }
    EXPECT_TRUE(std::regex_match(own, std::regex(err))) << own;

    const std::string sep = hctest::readFile(dir.file("sep.txt"));
    std::istringstream sepLines(sep);
    // A 0 or 1 followed by three numbers with 6 decimals.
    const std::regex sepLine("[01] " + f + " " + f + " " + f);
    // Advanced in the loop header, so it counts the lines that do not match as well.
    size_t n = 0;
    for (std::string line; std::getline(sepLines, line); ++n)
        EXPECT_TRUE(std::regex_match(line, sepLine)) << line;
    EXPECT_EQ(n, 60u);
    // Agrees with the removal message at the end of the output: --cleanup-checkpoint must really
    // delete the file.
    EXPECT_FALSE(hctest::fileExists(dir.file("separation_checkpoint")));
}

/* A sound script is read in a child process and its model brought back:
 * the run prints what the legacy file of the same model gives, byte for
 * byte, on both streams (the library's time-stamped lines aside). */
TEST_F(WholeRun, ScriptRunEqualsTheLegacyRunOfTheSameModel)
{
    copyFixture("tiny_one_stream_stars.txt", "stars.txt");
    copyFixture("tiny_one_stream_params.txt", "params.txt");
    copyFixture("lua/tiny_one_stream.lua", "params.lua");
    // Drops lines such as "12:34:56 (789): text". Their time and process id differ from run to run
    // and would spoil a comparison.
    const auto withoutLibraryLines = [](const std::string& text) {
        std::istringstream in(text);
        std::string kept;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, std::regex("^[0-9:]+ \\([0-9]+\\): ")))
                kept += line + "\n";
        }
        return kept;
    };
    std::string out[2], err[2];
    const char* files[2] = { "params.txt", "params.lua" };
    for (int i = 0; i < 2; ++i) {
        // Both files survive a run. The log would be appended to, and the second run could find
        // the first one's checkpoint.
        unlink(dir.file("stderr.txt").c_str());
        unlink(dir.file("separation_checkpoint").c_str());
        // Apart from the parameters file, both runs get the same arguments, including the output
        // name and the seed, so their standard output can be compared as a whole.
        hctest::RunResult r = run({ "-a", files[i], "-s", "stars.txt", "-o", "sep.txt", "--seed", "3" });
        ASSERT_EQ(r.status, 0) << stderrTxt();
        out[i] = r.out;
        err[i] = withoutLibraryLines(stderrTxt());
    }
    /* The legacy file goes through the script reader first and fails there. */
    const std::string fallback = "Error loading Lua script 'params.txt'";
    ASSERT_NE(err[0].find(fallback), std::string::npos) << err[0];
    const size_t block = err[0].find("<background_integral>");
    ASSERT_NE(block, std::string::npos) << err[0];
    // The comparison starts at the result block, because the text before it contains measured
    // times and, for the legacy file, the messages of the failed script attempt.
    EXPECT_EQ(err[1].substr(err[1].find("<background_integral>")), err[0].substr(block));
    EXPECT_TRUE(parseResultBlock(err[1]).complete) << err[1];
    // The script must be read at the first attempt, with no fallback to the legacy reader.
    EXPECT_EQ(err[1].find("Error"), std::string::npos) << err[1];
    EXPECT_EQ(out[1], out[0]);
}

TEST_F(WholeRun, NoStarsIsANonFiniteResult)
{
    copyFixture("tiny_one_stream_params.txt", "params.txt");
    // A valid list with a count of 0, so the run reaches the likelihood instead of failing in the
    // star reader.
    hctest::writeFile(dir.file("stars.txt"), "0\n");
    hctest::RunResult r = run({ "-a", "params.txt", "-s", "stars.txt" });
    std::string err = stderrTxt();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(err.find("Running likelihood with 0 stars\n"), std::string::npos) << err;
    // The two messages have to follow each other directly, and the status is 1 although the block
    // is still printed.
    EXPECT_NE(err.find("Non-finite result\nFailed to calculate likelihood\n"), std::string::npos) << err;

    /* The integrals are computed; the likelihoods are 0/0. */
    ResultBlock b = parseResultBlock(err);
    ASSERT_TRUE(b.complete) << err;
    EXPECT_NE(b.values["background_integral"][0].find("0.000"), std::string::npos);
    // Searches for "nan" instead of comparing, because the sign bit of 0/0 differs between
    // platforms and may print as "-nan".
    for (const char* tag : { "background_likelihood", "search_likelihood" })
        EXPECT_NE(b.values[tag][0].find("nan"), std::string::npos) << tag;
    EXPECT_NE(b.values["stream_only_likelihood"][0].find("nan"), std::string::npos);
}

TEST_F(WholeRun, FailedRunStillPrintsTheWholeBlock)
{
    copyFixture("tiny_one_stream_params.txt", "params.txt");
    /* The stars file is missing: the run fails after the integrals. */
    hctest::RunResult r = run({ "-a", "params.txt", "-s", "missing.txt" });
    std::string err = stderrTxt();
    EXPECT_EQ(r.status, 1) << err;
    // The block has to follow the failure message directly and start with the integral that was
    // already computed.
    EXPECT_NE(err.find("Failed to calculate likelihood\n<background_integral> 0.000"), std::string::npos) << err;

    ResultBlock b = parseResultBlock(err);
    ASSERT_TRUE(b.complete) << err;
    // These were not computed in this run, and they have to print as nan so that they cannot be
    // taken for results.
    EXPECT_EQ(b.values["search_likelihood"][0], "nan");
    EXPECT_EQ(b.values["background_likelihood"][0], "nan");
}

std::string manyStars(unsigned n)
{
    std::string s = std::to_string(n) + "\n";
    // The longest line, such as "239.900000 79.200000 22.980000" with its line end, takes 31
    // characters.
    char line[96];
    for (unsigned i = 0; i < n; ++i) {
        snprintf(line, sizeof(line), "%.6f %.6f %.6f\n", 200.0 + (i % 400) * 0.1, 60.0 + (i % 97) * 0.2,
                 3.0 + (i % 1000) * 0.02);
        s += line;
    }
    return s;
}

TEST_F(WholeRun, PeakMemoryGrowsOnlyByTheStarArray)
{
    copyFixture("tiny_one_stream_params.txt", "params.txt");
    hctest::writeFile(dir.file("few.txt"), manyStars(1000));
    hctest::writeFile(dir.file("many.txt"), manyStars(100000));

    // Both runs use the same parameters, so memory for the integrals and the program itself
    // cancels out in the difference.
    hctest::RunResult few = run({ "-a", "params.txt", "-s", "few.txt" });
    ASSERT_EQ(few.status, 0) << stderrTxt();
    hctest::RunResult many = run({ "-a", "params.txt", "-s", "many.txt" });
    ASSERT_EQ(many.status, 0) << stderrTxt();

    /* 99,000 more stars of 32 bytes are about 3.1 MB; anything kept per
     * star and convolution point (8 points of 16 bytes) would add 12.7 MB. */
    const long starArrayKb = 99000L * 32 / 1024;
    EXPECT_LT(many.maxRssKb - few.maxRssKb, starArrayKb + 6 * 1024)
        << "1k stars: " << few.maxRssKb << " kB, 100k stars: " << many.maxRssKb << " kB";
}

} // namespace
