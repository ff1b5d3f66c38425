/*
 * Checks how the program treats its command line and seeds its random generator. Server-style
 * vectors go through hcFixServerArgs, leftover arguments through hcCopyArgs, and their texts
 * through hcParseFitParameters, which yields doubles; hcSeedRandom is judged by the first number
 * drawn. The three argument functions return NULL or memory that the test releases with free, so
 * contents are compared before that call. Where a message matters, the call runs inside
 * hctest::captureStderr and the captured text is compared too. No test depends on the result of
 * another.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halcyra_args.h"
#include "test_support.h"

namespace {

typedef std::vector<std::string> Args;

// One table row. A row with rewritten false expects NULL from the function, and its out stays
// empty. Exactly one of err and errPrefix is set: the loop looks at err first and passes errPrefix
// to strlen otherwise, so a row with a NULL err must supply the prefix.
struct FixCase {
    const char* what;
    Args in;
    bool rewritten;
    Args out;           /* expected vector when rewritten */
    const char* err;    /* expected standard error, exactly; NULL: prefix below */
    const char* errPrefix;
};

TEST(FixServerArgs, Cases)
{
    // The block is -np, its count, -p and as many values as the count says. In the server's
    // example that is 3 + 2 = 5 entries, which go to the end; what followed the block (--seed 7)
    // then stands ahead of what preceded it (--ignore-checkpoint). A block that is already last
    // still gives a new vector, whereas -np 0 -p with nothing behind it gives NULL without a
    // message.
    const FixCase cases[] = {
        { "no -np", { "prog", "--seed", "7", "1", "2" }, false, {}, "", NULL },
        { "the server's example vector",
          { "prog", "--ignore-checkpoint", "-np", "2", "-p", "0.5", "1.5", "--seed", "7" }, true,
          { "prog", "--seed", "7", "--ignore-checkpoint", "-np", "2", "-p", "0.5", "1.5" }, "", NULL },
        { "block first, options after it",
          { "prog", "-np", "1", "-p", "0.5", "-i", "-o", "out" }, true,
          { "prog", "-i", "-o", "out", "-np", "1", "-p", "0.5" }, "", NULL },
        { "block already last", { "prog", "-np", "2", "-p", "0.5", "1.5" }, true,
          { "prog", "-np", "2", "-p", "0.5", "1.5" }, "", NULL },
        { "only the first three characters are compared",
          { "prog", "-npx", "1", "-p", "3", "-g" }, true, { "prog", "-g", "-npx", "1", "-p", "3" }, "", NULL },
        { "-p prefix is enough", { "prog", "-np", "1", "-pq", "3", "-g" }, true,
          { "prog", "-g", "-np", "1", "-pq", "3" }, "", NULL },
        { "too few values", { "prog", "-np", "3", "-p", "1", "2" }, false, {},
          "Warning: Number of parameters remaining can't match expected: -np = 3\n", NULL },
        { "count but nothing after it", { "prog", "-np", "1" }, false, {},
          "Warning: Number of parameters remaining can't match expected: -np = 1\n", NULL },
        { "negative count", { "prog", "-np", "-1", "-p", "1" }, false, {},
          "Warning: Number of parameters remaining can't match expected: -np = -1\n", NULL },
        { "over-long count", { "prog", "-np", "123456789012345678901234567890", "-p", "1" }, false, {},
          NULL, "Warning: Number of parameters remaining can't match expected: -np = " },
        { "-p missing", { "prog", "-np", "2", "-x", "1", "2" }, false, {}, "Didn't find expected p argument\n", NULL },
        /* No system call failed: no system error in the message. */
        { "count with trailing characters", { "prog", "-np", "2abc", "-p", "1", "2" }, false, {}, "Reading np\n",
          NULL },
        { "non-numeric count", { "prog", "-np", "two", "-p", "1", "2" }, false, {}, "Reading np\n", NULL },
        { "-np is the last argument", { "prog", "-i", "-np" }, false, {}, "", NULL },
        { "zero values, nothing after -p", { "prog", "-np", "0", "-p" }, false, {}, "", NULL },
        { "zero values, options after -p", { "prog", "-np", "0", "-p", "-i" }, true,
          { "prog", "-i", "-np", "0", "-p" }, "", NULL },
    };

    for (const FixCase& c : cases) {
        std::vector<const char*> argv;
        for (const std::string& a : c.in)
            argv.push_back(a.c_str());
        const char** out = NULL;
        std::string err = hctest::captureStderr(
            [&] { out = hcFixServerArgs((int) argv.size(), argv.data()); });

        // The over-long count is the row that uses the prefix, as it leaves open which number the
        // message prints.
        if (c.err)
            EXPECT_EQ(err, c.err) << c.what;
        else
            EXPECT_EQ(err.compare(0, strlen(c.errPrefix), c.errPrefix), 0) << c.what << ": " << err;

        if (!c.rewritten) {
            EXPECT_EQ(out, nullptr) << c.what;
        } else {
            // Stops the test here on NULL, since the loop below reads through out.
            ASSERT_NE(out, nullptr) << c.what;
            Args got;
            // Rewriting only reorders, so the result has as many entries as the input and the
            // input's size bounds the reading.
            for (size_t i = 0; i < c.in.size(); ++i)
                got.push_back(out[i]);
            EXPECT_EQ(got, c.out) << c.what;
            /* The entries are the caller's own strings, not copies. */
            EXPECT_EQ(out[0], argv[0]) << c.what;
        }
        // Also reached with NULL for the rows that are not rewritten, which free accepts.
        free(out);
    }
}

TEST(FixServerArgs, EmptyVector)
{
    // With a count of 0 the vector may be NULL, so no entry may be read before the count is
    // checked.
    EXPECT_EQ(hcFixServerArgs(0, NULL), nullptr);
}

TEST(CopyArgs, CopiesOutliveTheirSource)
{
    char first[] = "0.5";
    char second[] = "-1.25";
    const char* args[] = { first, second, NULL };
    // A starting value that no correct result equals, so a count left unwritten is noticed.
    unsigned count = 99;
    const char** copy = hcCopyArgs(args, &count);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(count, 2u);

    /* The option parser frees its leftover texts; the copies must not
     * depend on them. */
    memset(first, 'x', sizeof(first) - 1);
    // The length leaves the terminator in place: a copy that kept only the pointers would now read
    // "yyyyy" here instead of "-1.25".
    memset(second, 'y', sizeof(second) - 1);
    EXPECT_STREQ(copy[0], "0.5");
    EXPECT_STREQ(copy[1], "-1.25");
    // The copy is closed by a NULL entry that the count of 2 does not include.
    EXPECT_EQ(copy[2], nullptr);
    free(copy);
}

TEST(CopyArgs, NoLeftovers)
{
    // A NULL vector and one holding just its terminator are the same case: NULL comes back and the
    // count is set to 0.
    unsigned count = 99;
    EXPECT_EQ(hcCopyArgs(NULL, &count), nullptr);
    EXPECT_EQ(count, 0u);

    const char* none[] = { NULL };
    count = 99;
    EXPECT_EQ(hcCopyArgs(none, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(ParseFitParameters, Conversions)
{
    /* The smallest subnormal, written exactly, is what the text says. */
    const char* args[] = { "0.5", "-1.5e2", "0", "  7", "0x10", "1e308", "0x1p-1074", "-0", "0e-999" };
    double* v = hcParseFitParameters(args, 9);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0.5);
    EXPECT_EQ(v[1], -150.0);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], 7.0);
    EXPECT_EQ(v[4], 16.0);
    EXPECT_EQ(v[5], 1e308);
    EXPECT_EQ(v[6], ldexp(1.0, -1074));
    // -0 compares equal to 0.0, so only the sign bit shows that the sign survived.
    EXPECT_TRUE(v[7] == 0.0 && signbit(v[7]));
    // A zero stays exactly zero whatever its exponent, so this text is no underflow.
    EXPECT_EQ(v[8], 0.0);
    free(v);

    /* Long digits in range parse. */
    std::string digits = "0." + std::string(5000, '5');
    const char* longArgs[] = { digits.c_str() };
    v = hcParseFitParameters(longArgs, 1);
    ASSERT_NE(v, nullptr);
    // 5000 fives after the point differ from 5/9 by far less than a double can resolve, so both
    // round to the same value.
    EXPECT_EQ(v[0], 5.0 / 9.0);
    free(v);

    EXPECT_EQ(hcParseFitParameters(args, 0), nullptr);
    EXPECT_EQ(hcParseFitParameters(NULL, 0), nullptr);
}

TEST(ParseFitParameters, OutOfRangeValueFails)
{
    const std::string longNumber = "1" + std::string(400, '0');
    struct {
        std::vector<const char*> args;
        const char* bad;
    } cases[] = {
        { { "1e999" }, "1e999" },
        { { "0.5", "-1e999", "2" }, "-1e999" },
        { { "0.5", "1e-400" }, "1e-400" },
        { { "1e-999", "0.5" }, "1e-999" },
        { { "1e-310" }, "1e-310" }, /* a subnormal the text does not say exactly */
        { { longNumber.c_str() }, longNumber.c_str() },
    };
    for (auto& c : cases) {
        // Starts as something other than NULL, so that the NULL expected below must come from the
        // call.
        double* v = (double*) 1;
        std::string err = hctest::captureStderr(
            [&] { v = hcParseFitParameters(c.args.data(), (unsigned) c.args.size()); });
        EXPECT_EQ(v, nullptr) << c.bad;
        // Built at run time because the number of ERANGE and its text belong to the platform.
        std::string expected = std::string("Error parsing command line fit parameters at '") + c.bad + "' ("
            + std::to_string(ERANGE) + "): " + strerror(ERANGE) + "\n";
        EXPECT_EQ(err, expected);
    }
}

/* A text that strtod does not convert to its end is refused by name, never
 * read as 0 or as its leading number. */
TEST(ParseFitParameters, IncompleteConversionFails)
{
    const std::string junk(5000, 'x');
    // A trailing blank is refused although leading blanks are accepted, as "  7" shows above. The
    // 5000-character text must appear in the message uncut.
    const char* const texts[] = { "abc", "3abc", "", "1.5 ", "0.7,12", junk.c_str() };
    for (const char* bad : texts) {
        const char* args[] = { "0.5", bad };
        double* v = (double*) 1;
        std::string err = hctest::captureStderr([&] { v = hcParseFitParameters(args, 2); });
        EXPECT_EQ(v, nullptr) << bad;
        EXPECT_EQ(err, std::string("Error parsing command line fit parameters at '") + bad + "': not a number\n");
    }
}

using hctest::firstDrawAfterSeed;

TEST(SeedRandom, GivenSeedOrTime)
{
    // The state consists of 128-bit words, which vector code loads from aligned addresses.
    alignas(16) dsfmt_t state;
    hcSeedRandom(&state, 7, 1);
    EXPECT_EQ(dsfmt_genrand_close_open(&state), firstDrawAfterSeed(7));

    hcSeedRandom(&state, -3, 1);
    // A negative seed is taken modulo 2^32, so -3 becomes 4294967293.
    EXPECT_EQ(dsfmt_genrand_close_open(&state), firstDrawAfterSeed((uint32_t) -3));

    time_t before = time(NULL);
    hcSeedRandom(&state, 7, 0);
    time_t after = time(NULL);
    double draw = dsfmt_genrand_close_open(&state);
    bool matched = false;
    // The clock may tick during the call, so each second from before to after is tried as the
    // seed.
    for (time_t t = before; t <= after; ++t)
        matched = matched || draw == firstDrawAfterSeed((uint32_t) t);
    EXPECT_TRUE(matched);
    EXPECT_NE(draw, firstDrawAfterSeed(7));
}

} // namespace
