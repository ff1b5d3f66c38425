/*
 * Checks the text block that separation results are printed as, and the reading of a reference
 * results file back into the same structure. The block tests fill a Block through fillBlock, set
 * the stream entries they need, print it while the output is captured, and compare the captured
 * text. Other tests feed such text to the shared parser or send the block to a device that refuses
 * writes. The reference tests go the other way: the fixture writes a text to a temporary file, and
 * the reader must return the values or null.
 */
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "result_block.h"
#include "separation_results.h"
#include "test_support.h"

namespace {

using hctest::captureMergedOutput;

// Storage for one result set. The stream pointers in r refer to the arrays beside it once
// fillBlock has run, so a copied Block would still point into the original. The arrays start
// uninitialised and hold at most four streams.
struct Block {
    double streamIntegrals[4];
    double streamLikelihoods[4];
    SeparationResults r;
};

// Sets the three totals and ties the stream pointers to the block's own arrays, which is why the
// block comes by reference. Stream values stay unset: a test must assign as many as the count it
// prints.
void fillBlock(Block& b, double likelihood, double bgIntegral, double bgLikelihood)
{
    b.r.likelihood = likelihood;
    b.r.backgroundIntegral = bgIntegral;
    b.r.backgroundLikelihood = bgLikelihood;
    b.r.streamIntegrals = b.streamIntegrals;
    b.r.streamLikelihoods = b.streamLikelihoods;
}

TEST(ResultBlock, TwoStreamsByteExact)
{
    Block b;
    fillBlock(b, -3.125, 1.5, -2.75);
    // The inputs are exact binary fractions (12345.0625 is 12345 + 1/16), so fifteen decimals show
    // them without rounding.
    b.streamIntegrals[0] = 0.25;
    b.streamIntegrals[1] = 12345.0625;
    b.streamLikelihoods[0] = -4.5;
    b.streamLikelihoods[1] = -238.0;

    std::string out = captureMergedOutput([&] { printSeparationResults(&b.r, 2); });
    EXPECT_EQ(out,
              "<background_integral> 1.500000000000000 </background_integral>\n"
              "<stream_integral>  0.250000000000000  12345.062500000000000 </stream_integral>\n"
              "<background_likelihood> -2.750000000000000 </background_likelihood>\n"
              "<stream_only_likelihood>  -4.500000000000000  -238.000000000000000 </stream_only_likelihood>\n"
              "<search_likelihood> -3.125000000000000 </search_likelihood>\n");
}

/* The parser the end-to-end tests share, on the printed forms above: it
 * takes the last block of an output and says when one is cut short. */
TEST(ResultBlock, SharedParserReadsTheLastCompleteBlock)
{
    const std::string first = "<background_integral> 9.000000000000000 </background_integral>\n"
                              "<stream_integral> </stream_integral>\n"
                              "<background_likelihood> nan </background_likelihood>\n"
                              "<stream_only_likelihood> </stream_only_likelihood>\n"
                              "<search_likelihood> nan </search_likelihood>\n";
    const std::string last =
        "<background_integral> 1.500000000000000 </background_integral>\n"
        "<stream_integral>  0.250000000000000  12345.062500000000000 </stream_integral>\n"
        "<background_likelihood> -2.750000000000000 </background_likelihood>\n"
        "<stream_only_likelihood>  -4.500000000000000  -238.000000000000000 </stream_only_likelihood>\n"
        "<search_likelihood> -3.125000000000000 </search_likelihood>\n";
    // Unrelated lines stand before and between the blocks, and the two blocks differ in every
    // value, so picking the wrong one would show.
    const hctest::ResultBlock b = hctest::parseResultBlock("Integral 0 time = 1.0 s\n" + first + "more\n" + last);
    ASSERT_TRUE(b.complete);
    EXPECT_EQ(b.text, last);
    EXPECT_EQ(b.values.at("stream_only_likelihood"),
              (std::vector<std::string>{ "-4.500000000000000", "-238.000000000000000" }));
    // The numbers follow the printed order: with two streams 1 + 2 + 1 + 2 + 1 = 7 values, the
    // search likelihood last.
    EXPECT_EQ(b.numbers(), (std::vector<double>{ 1.5, 0.25, 12345.0625, -2.75, -4.5, -238.0, -3.125 }));

    const hctest::ResultBlock none = hctest::parseResultBlock(first);
    ASSERT_TRUE(none.complete);
    EXPECT_TRUE(none.values.at("stream_integral").empty());
    // Empty stream lists add nothing, while the two nan entries still count.
    EXPECT_EQ(none.numbers().size(), 3u);

    // The closing tag and newline take 21 characters, so dropping 25 also removes a space and
    // three zeros. What remains, -3.125000000000, still reads as a number; only the missing tag
    // tells that the block is cut.
    const hctest::ResultBlock cut = hctest::parseResultBlock(last.substr(0, last.size() - 25));
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.text, "");
}

// With a count of 0 the unset stream arrays must not be read, and each stream line keeps a single
// space between its tags. 0.1 has no exact binary form but rounds to 0.100000000000000 at fifteen
// decimals.
TEST(ResultBlock, NoStreamsAndUncomputedValues)
{
    Block b;
    fillBlock(b, NAN, 0.1, NAN);

    std::string out = captureMergedOutput([&] { printSeparationResults(&b.r, 0); });
    EXPECT_EQ(out,
              "<background_integral> 0.100000000000000 </background_integral>\n"
              "<stream_integral> </stream_integral>\n"
              "<background_likelihood> nan </background_likelihood>\n"
              "<stream_only_likelihood> </stream_only_likelihood>\n"
              "<search_likelihood> nan </search_likelihood>\n");
}

TEST(ResultBlock, FailedRunPrintsNanForEveryStream)
{
    Block b;
    fillBlock(b, NAN, NAN, NAN);
    b.streamIntegrals[0] = NAN;
    b.streamLikelihoods[0] = NAN;

    std::string out = captureMergedOutput([&] { printSeparationResults(&b.r, 1); });
    EXPECT_EQ(out,
              "<background_integral> nan </background_integral>\n"
              "<stream_integral>  nan </stream_integral>\n"
              "<background_likelihood> nan </background_likelihood>\n"
              "<stream_only_likelihood>  nan </stream_only_likelihood>\n"
              "<search_likelihood> nan </search_likelihood>\n");
}

/* A NaN that x86 arithmetic made (sign bit set) prints as on ARM: "nan". */
TEST(ResultBlock, EveryNanPrintsAsNan)
{
    // The volatile operand keeps the division at run time, so the NaN carries the sign the
    // processor gives it.
    volatile double zero = 0.0;
    const double computed = zero / zero;
    Block b;
    // Passing both computed and its negation covers both sign bits, whichever one the hardware
    // produced.
    fillBlock(b, computed, copysign(NAN, -1.0), -computed);
    b.streamIntegrals[0] = computed;
    b.streamLikelihoods[0] = copysign(NAN, -1.0);

    const std::string expected = "<background_integral> nan </background_integral>\n"
                                 "<stream_integral>  nan </stream_integral>\n"
                                 "<background_likelihood> nan </background_likelihood>\n"
                                 "<stream_only_likelihood>  nan </stream_only_likelihood>\n"
                                 "<search_likelihood> nan </search_likelihood>\n";
    EXPECT_EQ(captureMergedOutput([&] { EXPECT_EQ(printSeparationResults(&b.r, 1), 0); }), expected);
    EXPECT_EQ(captureMergedOutput([&] { EXPECT_EQ(writeResultBlock(stdout, &b.r, 1), 0); }), expected);
}

/* The block is one write: on a device that takes nothing the call says so. */
TEST(ResultBlock, ABlockThatCannotBeWrittenIsReported)
{
    Block b;
    fillBlock(b, 1.0, 2.0, 3.0);
    // Opening this device succeeds and writing to it fails with ENOSPC. The block is small enough
    // to sit in a stdio buffer, so the failure has to surface before the call returns.
    FILE* full = fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(writeResultBlock(full, &b.r, 0), 1);
    fclose(full);

    fflush(stderr);
    // Keeps the real standard error so that it can be put back after descriptor 2 is pointed at
    // the full device.
    const int saved = dup(2);
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    // Cleared so that the ENOSPC checked below can only come from the call.
    errno = 0;
    const int rc = printSeparationResults(&b.r, 0);
    // Saved at once, since dup2 and close may change errno. The expectations wait until descriptor
    // 2 is restored.
    const int err = errno;
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, ENOSPC);
}

// The block goes to standard error while the summary waits in the buffer of standard output, so
// the summary comes first only if that buffer is flushed before the block is written.
TEST(ResultBlock, PendingStandardOutputComesFirst)
{
    Block b;
    fillBlock(b, 1.0, 2.0, 3.0);

    std::string out = captureMergedOutput([&] {
        /* Still buffered (the descriptor is a file) when the block starts. */
        printf("separation summary\n");
        printSeparationResults(&b.r, 0);
    });
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the output begins with this text.
    EXPECT_EQ(out.rfind("separation summary\n<background_integral> 2.000000000000000", 0), 0u) << out;
}

class ReferenceResults : public ::testing::Test {
protected:
    hctest::TempDir dir;

    // Returns what the reader makes of the text: null if it is rejected, otherwise a result the
    // test must release with freeSeparationResults.
    SeparationResults* read(const std::string& text, uint32_t streams)
    {
        std::string path = dir.file("reference.txt");
        hctest::writeFile(path, text);
        return readReferenceResults(path.c_str(), streams);
    }
};

TEST_F(ReferenceResults, OneStream)
{
    SeparationResults* r = read("likelihood: -3.25\n"
                                "background_integral: 0.5\n"
                                "background_likelihood: -3.5\n"
                                "stream_integral: 12.75\n"
                                "stream_likelihood: -40.125\n",
                                1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->likelihood, -3.25);
    EXPECT_EQ(r->backgroundIntegral, 0.5);
    EXPECT_EQ(r->backgroundLikelihood, -3.5);
    EXPECT_EQ(r->streamIntegrals[0], 12.75);
    EXPECT_EQ(r->streamLikelihoods[0], -40.125);
    freeSeparationResults(r);
}

// Leading lines that start with '#' or a space are skipped. Streams come as integral and
// likelihood pairs, so index 1 holds the second pair, 3 and -4.
TEST_F(ReferenceResults, CommentsBeforeTheDataAndTrailingText)
{
    SeparationResults* r = read("# reference of the tiny workunit\n"
                                " indented note\n"
                                "likelihood: -3.25\n"
                                "background_integral: 0.5\n"
                                "background_likelihood: -3.5\n"
                                "stream_integral: 1\n"
                                "stream_likelihood: -2\n"
                                "stream_integral: 3\n"
                                "stream_likelihood: -4\n"
                                "anything after the values\n",
                                2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->likelihood, -3.25);
    EXPECT_EQ(r->backgroundLikelihood, -3.5);
    EXPECT_EQ(r->streamIntegrals[1], 3.0);
    EXPECT_EQ(r->streamLikelihoods[1], -4.0);
    freeSeparationResults(r);
}

TEST_F(ReferenceResults, Rejected)
{
    // Each text is read with a count of 2. The out-of-order case has both stream pairs, so the
    // swapped background keys are its only fault.
    const char* const bad[] = {
        /* fewer stream pairs than requested */
        "likelihood: -3.25\nbackground_integral: 0.5\nbackground_likelihood: -3.5\n"
        "stream_integral: 1\nstream_likelihood: -2\n",
        /* keys out of order */
        "likelihood: -3.25\nbackground_likelihood: -3.5\nbackground_integral: 0.5\n"
        "stream_integral: 1\nstream_likelihood: -2\nstream_integral: 1\nstream_likelihood: -2\n",
        /* an empty line is the data line */
        "# comment\n\nlikelihood: -3.25\n",
        /* only comments */
        "# comment\n # another\n",
        "",
    };
    for (const char* text : bad)
        EXPECT_EQ(read(text, 2), nullptr) << text;
}

// A file that cannot be opened gives null and a message with the path, the errno value (2 is
// ENOENT) and its text.
TEST_F(ReferenceResults, MissingFile)
{
    std::string path = dir.file("none.txt");
    std::string out = captureMergedOutput([&] { EXPECT_EQ(readReferenceResults(path.c_str(), 0), nullptr); });
    EXPECT_EQ(out, "Opening reference results '" + path + "' (2): No such file or directory\n");
}

} // namespace
