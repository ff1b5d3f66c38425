/*
 * Runs the star points reader on fixture files and on texts written to a temporary directory, and
 * checks the return code, the exact error text and the stars left in the record. A test declares a
 * StarRead, fills it through readStars or readStarText and then inspects it, usually with
 * expectStars. The record owns the star array, so the stars can be examined even after a failed
 * read and are released when the test leaves the scope.
 */
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "test_support.h"

using readertest::startsWith;

namespace {

// Owns the array that readStarPoints puts into sp. The null start value lets the destructor run
// after a read that allocated nothing, and rc starts at -1 so that neither expected code, 0 or 1,
// can be there by chance. Pass it by pointer or reference: a copy would free the same array twice.
struct StarRead {
    StarPoints sp = { 0, nullptr };
    int rc = -1;
    std::string err;
    ~StarRead() { free(sp.stars); }
};

void readStars(const std::string& path, StarRead* r)
{
    // The return code is stored from inside the lambda, so one call yields both it and the
    // captured error text.
    r->err = readertest::captureStderr([&] { r->rc = readStarPoints(&r->sp, path.c_str(), readertest::workerIo()); });
}

void readStarText(const std::string& text, StarRead* r)
{
    // Has to outlive the readStars call below, which opens the file in it.
    hctest::TempDir dir;
    hctest::writeFile(dir.file("stars.txt"), text);
    readStars(dir.file("stars.txt"), r);
}

struct Star {
    double l, b, r;
};

void expectStars(const StarRead& r, const std::vector<Star>& want)
{
    // A failed ASSERT leaves this helper but not the calling test. The size check must come first,
    // because the loop indexes the array by the wanted count.
    ASSERT_EQ(r.sp.number_stars, want.size());
    // Holds for an empty list too: a count of 0 still has to give an array that is not null.
    ASSERT_NE(r.sp.stars, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.sp.stars) % 16, 0u);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.sp.stars[i].l, want[i].l) << "star " << i;
        EXPECT_EQ(r.sp.stars[i].b, want[i].b) << "star " << i;
        EXPECT_EQ(r.sp.stars[i].r, want[i].r) << "star " << i;
    }
}

TEST(StarPoints, FixtureInFileOrder)
{
    StarRead r;
    readStars(hctest::dataPath("stars/three.txt"), &r);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    expectStars(r, { { 10.5, -20.25, 5 }, { 200, 30, 12.5 }, { 359.9, -89.5, 0.75 } });
}

TEST(StarPoints, EmptyList)
{
    StarRead r;
    readStars(hctest::dataPath("stars/empty_list.txt"), &r);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    expectStars(r, {});
}

TEST(StarPoints, OnlyTheOrderOfNumbersMatters)
{
    // The last text has a third star and words after the two counted stars; the reader must stop
    // at the count and not complain.
    const std::vector<Star> want = { { 1, 2, 3 }, { 4, 5, 6 } };
    const char* const texts[] = {
        "2\n1\n2\n3\n4\n5\n6\n",          /* one number a line */
        "2 1 2 3 4 5 6",                  /* all on one line, no final newline */
        "  2\n\n1 2\n3 4\n5\t6\n",        /* stars sharing lines */
        "2\r\n1 2 3\r\n4 5 6\r\n",
        "2\n1 2 3\n4 5 6\n7 8 9\ntext after the last star\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        StarRead r;
        readStarText(text, &r);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.err, "");
        expectStars(r, want);
    }
}

TEST(StarPoints, Failures)
{
    struct Case {
        const char* what;
        const char* text;
        const char* message;
        // Faults in the stars leave the count that was read, while faults in the count itself
        // leave 0.
        unsigned count; /* number_stars left in the record */
    } const cases[] = {
        { "count larger than the stars given", "3\n1 2 3\n4 5 6\n", "Failed to read star points item\n", 3 },
        { "star with two numbers", "1\n1 2\n", "Failed to read star points item\n", 1 },
        { "star with a word", "2\n1 2 3\n4 five 6\n", "Failed to read star points item\n", 2 },
        { "empty file", "", "Failed to read number of star points from file\n", 0 },
        { "count that is no number", "many\n1 2 3\n", "Failed to read number of star points from file\n", 0 },
        /* A count that is not whole would shift every star by one number. */
        { "count with a fraction", "2.9\n1 2 3\n4 5 6\n",
          "Failed to read number of star points from file: line 1 holds '2.9', not a whole number from 0 to "
          "4294967295\n", 0 },
        { "count written as a decimal, after blank lines", "\n\n  2.0 1 2 3\n4 5 6\n",
          "Failed to read number of star points from file: line 3 holds '2.0', not a whole number from 0 to "
          "4294967295\n", 0 },
        { "count in exponent form", "2e0\n1 2 3\n4 5 6\n",
          "Failed to read number of star points from file: line 1 holds '2e0', not a whole number from 0 to "
          "4294967295\n", 0 },
        { "count beyond 32 bits", "4294967296\n",
          "Failed to read number of star points from file: line 1 holds '4294967296', not a whole number from 0 to "
          "4294967295\n", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StarRead r;
        readStarText(c.text, &r);
        EXPECT_EQ(r.rc, 1);
        /* A format fault is no system error: nothing is appended. */
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.sp.number_stars, c.count);
    }

    /* The largest count and a plus sign read as %u reads them. */
    {
        StarRead r;
        readStarText("+1\n1 2 3\n", &r);
        EXPECT_EQ(r.rc, 0) << r.err;
        expectStars(r, { { 1, 2, 3 } });
    }

    /* The stars read before the failing line stay in the record. */
    StarRead r;
    // Three stars are announced and two given, so the read fails at the third; index 1 is the last
    // complete star.
    readStarText("3\n1 2 3\n4 5 6\n", &r);
    ASSERT_NE(r.sp.stars, nullptr);
    EXPECT_EQ(r.sp.stars[1].l, 4.0);
    EXPECT_EQ(r.sp.stars[1].r, 6.0);
}

TEST(StarPoints, MissingFile)
{
    hctest::TempDir dir;
    const std::string path = dir.file("no_stars.txt");
    StarRead r;
    readStars(path, &r);
    EXPECT_EQ(r.rc, 1);
    // The 2 is ENOENT. The system's own wording after it is not compared.
    EXPECT_TRUE(startsWith(r.err, "Opening star points file '" + path + "' (2): ")) << r.err;
    EXPECT_EQ(r.sp.stars, nullptr);
}

} // namespace
