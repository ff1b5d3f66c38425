/* Fit vectors from texts and files, --vary ranges and grids, and
 * the rows the scan writes. */
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit_vectors.h"
#include "point_evaluation.h"
#include "scan_rows.h"
#include "test_support.h"
#include "tool_start.h"

namespace {

// Blanks beside a comma belong to that separator, so " 0.7 , 12 ,-1.5 " has three fields and no
// empty one between them. Text that is empty or all blanks is a valid vector of no values, not an
// error; whether the length suits the model is not decided here.
TEST(FitVector, SeparatorsAreCommasAndBlanksInAnyMix)
{
    const struct {
        const char* text;
        std::vector<double> values;
    } cases[] = {
        { "0.7,12,-1.5", { 0.7, 12.0, -1.5 } },
        { "0.7 12\t-1.5", { 0.7, 12.0, -1.5 } },
        { " 0.7 , 12 ,-1.5 ", { 0.7, 12.0, -1.5 } },
        { "1e-3", { 0.001 } },
        { "", {} },
        { "   ", {} },
    };
    for (const auto& c : cases) {
        // Each case gets a fresh point and message, so values left by an earlier text cannot
        // satisfy a later check.
        FitPoint p;
        std::string why;
        ASSERT_EQ(parseFitVector(c.text, &p, &why), 0) << c.text << ": " << why;
        EXPECT_EQ(p.values, c.values) << c.text;
        EXPECT_EQ(p.texts.size(), c.values.size()) << c.text;
    }
}

// The text is kept beside the number because it can't be rebuilt from it: 0.70 printed back at 17
// digits would read 0.69999999999999996.
TEST(FitVector, KeepsTheTextsAsWritten)
{
    FitPoint p;
    std::string why;
    ASSERT_EQ(parseFitVector("0.70, 1e1", &p, &why), 0);
    EXPECT_EQ(p.texts, (std::vector<std::string>{ "0.70", "1e1" }));
}

TEST(FitVector, RejectsWhatIsNotOneFiniteNumberPerField)
{
    // An empty field is refused at the start, in the middle and at the end, unlike the wholly
    // empty text, which is a vector of no values. strtod by itself would take "nan" and "inf",
    // turn "1e999" into infinity and stop quietly at the x of "1.5x", so success needs both a
    // finite result and a field read to its end.
    const char* bad[] = { "1,,2", ",1", "1,", "1,abc", "1.5x", "1e999", "nan", "inf", "1;2" };
    for (const char* text : bad) {
        FitPoint p;
        std::string why;
        EXPECT_EQ(parseFitVector(text, &p, &why), 1) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

/* A number that underflows is not what its text says; a zero, or a
 * subnormal written exactly, is. */
TEST(FitVector, UnderflowIsRefusedAsOutOfRange)
{
    // 1e-310 lies below the smallest normal double, about 2.2e-308, and can only be stored rounded
    // to a coarser subnormal. In "0.7,1e-310" the good first field does not save the vector.
    for (const char* text : { "1e-999", "0.7,1e-310", "-1e-400" }) {
        FitPoint p;
        std::string why;
        EXPECT_EQ(parseFitVector(text, &p, &why), 1) << text;
        EXPECT_NE(why.find("' is out of the range of a double"), std::string::npos) << why;
    }
    FitPoint p;
    std::string why;
    // 0x1p-1074 is the smallest subnormal and exactly representable, so a tiny result alone is no
    // ground for refusal. The comparison treats -0 and 0 as equal, so the sign of the zero is not
    // checked.
    ASSERT_EQ(parseFitVector("0e-999, -0, 0x1p-1074", &p, &why), 0) << why;
    EXPECT_EQ(p.values, (std::vector<double>{ 0.0, 0.0, ldexp(1.0, -1074) }));
}

// The comparison is exact, with no tolerance: the texts must carry enough digits (17 suffice for
// any double) to give back the same bits, even for 1/3, which has no finite decimal form.
TEST(FitVector, FromValuesConvertsBackExactly)
{
    const std::vector<double> values = { 0.1, 1.0 / 3.0, -2.5e-300, 185.0 };
    const FitPoint p = fitPointFromValues(values);
    ASSERT_EQ(p.texts.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(strtod(p.texts[i].c_str(), NULL), values[i]) << p.texts[i];
}

TEST(PointsFile, CommentsBlankLinesAndLineNumbers)
{
    hctest::TempDir dir;
    const std::string path = dir.file("points.txt");
    // Six lines, three of them points: a # ends the data wherever it stands, and a line with
    // nothing before it yields no point.
    hctest::writeFile(path, "# q r0\n"
                            "0.7, 12   # the model's own\n"
                            "\n"
                            "   # only a comment\n"
                            "0.6 11\n"
                            "0.5,10"); /* no final line end */
    std::vector<FitPoint> points;
    std::vector<unsigned> lines;
    std::string why;
    ASSERT_EQ(readPointsFile(path, &points, &why, &lines), 0) << why;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].values, (std::vector<double>{ 0.7, 12.0 }));
    EXPECT_EQ(points[1].values, (std::vector<double>{ 0.6, 11.0 }));
    EXPECT_EQ(points[2].values, (std::vector<double>{ 0.5, 10.0 }));
    EXPECT_EQ(lines, (std::vector<unsigned>{ 2, 5, 6 }));
}

TEST(PointsFile, ABadValueNamesItsLine)
{
    hctest::TempDir dir;
    const std::string path = dir.file("points.txt");
    hctest::writeFile(path, "0.7 12\n0.7 twelve\n");
    std::vector<FitPoint> points;
    std::string why;
    // The last argument, the line numbers, may be left out; the message still names the line.
    ASSERT_EQ(readPointsFile(path, &points, &why), 1);
    EXPECT_NE(why.find("line 2"), std::string::npos) << why;
    EXPECT_NE(why.find("'twelve'"), std::string::npos) << why;
}

TEST(PointsFile, AMissingFileIsAnError)
{
    hctest::TempDir dir;
    std::vector<FitPoint> points;
    std::string why;
    EXPECT_EQ(readPointsFile(dir.file("none.txt"), &points, &why), 1);
    EXPECT_NE(why.find("none.txt"), std::string::npos) << why;
}

TEST(Vary, WellFormedRanges)
{
    // The component is written from 1 and stored from 0, so "8=" gives index 7. A range may run
    // downwards (3 to -1), and a count of 1 is allowed.
    const struct {
        const char* text;
        unsigned index;
        double low, high;
        unsigned count;
    } cases[] = {
        { "1=0.5:0.9:3", 0, 0.5, 0.9, 3 },
        { "8=3:-1:2", 7, 3.0, -1.0, 2 },
        { "2=12:12:1", 1, 12.0, 12.0, 1 },
        { "3=-2e0:1e1:11", 2, -2.0, 10.0, 11 },
    };
    for (const auto& c : cases) {
        VaryRange s;
        std::string why;
        ASSERT_EQ(parseVary(c.text, &s, &why), 0) << c.text << ": " << why;
        EXPECT_EQ(s.index, c.index) << c.text;
        EXPECT_EQ(s.low, c.low) << c.text;
        EXPECT_EQ(s.high, c.high) << c.text;
        EXPECT_EQ(s.count, c.count) << c.text;
    }
}

TEST(Vary, MalformedRanges)
{
    // The bad texts cover missing and surplus parts, a wrong separator, and counts that are zero,
    // negative, fractional or followed by a letter. Component 0 is refused because numbering
    // starts at 1; taking 1 off it in an unsigned index would wrap around.
    const char* bad[] = { "", "1", "1=", "1=0:1", "1=0:1:2:3", "0=0:1:3", "-1=0:1:3", "x=0:1:3", "1=a:1:3",
                          "1=0:b:3", "1=0:1:0", "1=0:1:-2", "1=0:1:2.5", "1:0:1:3", "1=0:1:3x", "1=nan:1:3" };
    for (const char* text : bad) {
        VaryRange s;
        std::string why;
        EXPECT_EQ(parseVary(text, &s, &why), 1) << text;
        EXPECT_NE(why.find("malformed --vary"), std::string::npos) << text << ": " << why;
    }
}

TEST(Vary, EvenlySpacedWithExactEnds)
{
    /* 0.1 + k (0.7 - 0.1) / 6 by hand for k = 1 ... 5, the ends as given. */
    const VaryRange s = { 0, 0.1, 0.7, 7 };
    // The ends are compared exactly: low + k (high - low) / (count - 1) can round to a neighbour
    // of high at the last k, so the end values have to come back as given.
    EXPECT_EQ(varyValue(s, 0), 0.1);
    EXPECT_EQ(varyValue(s, 6), 0.7);
    // The order of operations is part of what is checked: multiplying by k before dividing by 6
    // can differ in the last bit from adding k times a rounded step.
    for (unsigned k = 1; k < 6; ++k)
        EXPECT_EQ(varyValue(s, k), 0.1 + (k * (0.7 - 0.1)) / 6.0) << k;

    // Here the steps are exact in binary: k = 3 gives 0 + 3 * 1 / 4 = 0.75.
    const VaryRange quarter = { 0, 0.0, 1.0, 5 };
    const double expected[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
    for (unsigned k = 0; k < 5; ++k)
        EXPECT_EQ(varyValue(quarter, k), expected[k]) << k;

    // With a count of 1 the divisor count - 1 is zero and the formula would give 0 / 0, a NaN. The
    // low end is the answer and the high end, 9, plays no part.
    const VaryRange single = { 0, 3.0, 9.0, 1 };
    EXPECT_EQ(varyValue(single, 0), 3.0);
}

TEST(Vary, RangesMustFitTheVectorAndNotRepeat)
{
    std::string why;
    // Indices here count from 0, so 7 is the last of 8 components. The message for index 8 speaks
    // of component 9, the number as the user writes it.
    EXPECT_EQ(checkVaryRanges({ { 0, 0, 1, 2 }, { 7, 0, 1, 2 } }, 8, &why), 0);
    EXPECT_EQ(checkVaryRanges({ { 8, 0, 1, 2 } }, 8, &why), 1);
    EXPECT_NE(why.find("component 9"), std::string::npos) << why;
    // A repeated component is refused even though 0 to 1 and 5 to 6 do not overlap: a point can
    // hold only one value for it.
    EXPECT_EQ(checkVaryRanges({ { 2, 0, 1, 2 }, { 2, 5, 6, 2 } }, 8, &why), 1);
    EXPECT_NE(why.find("twice"), std::string::npos) << why;
}

TEST(Grid, FirstSweepSlowestOthersKeepTheBase)
{
    FitPoint base;
    std::string why;
    ASSERT_EQ(parseFitVector("0.70,12,-1.5", &base, &why), 0);
    const std::vector<VaryRange> ranges = { { 0, 0.5, 0.6, 2 }, { 2, 1.0, 3.0, 3 } };
    const std::vector<FitPoint> grid = buildGrid(base, ranges);

    // The last range turns fastest, like the last digit of a counter: row 4 = 1 * 3 + 1 takes the
    // second value of the first range, 0.6, and the second of the other, 2.0.
    const double expected[6][3] = {
        { 0.5, 12, 1.0 }, { 0.5, 12, 2.0 }, { 0.5, 12, 3.0 },
        { 0.6, 12, 1.0 }, { 0.6, 12, 2.0 }, { 0.6, 12, 3.0 },
    };
    ASSERT_EQ(grid.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(grid[i].values, (std::vector<double>{ expected[i][0], expected[i][1], expected[i][2] })) << i;
        EXPECT_EQ(grid[i].texts[1], "12") << i; /* the base's own text */
    }
    EXPECT_EQ(grid[0].texts[0], "0.5");
}

TEST(Grid, NoSweepIsTheBaseAlone)
{
    const FitPoint base = fitPointFromValues({ 1.0, 2.0 });
    // No ranges make an empty product, one point, so a run without any sweep needs no separate
    // path.
    const std::vector<FitPoint> grid = buildGrid(base, {});
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0].values, base.values);
}

TEST(Grid, SizeStopsAtTheLimit)
{
    EXPECT_EQ(gridSize({ { 0, 0, 1, 10 }, { 1, 0, 1, 20 } }, 1000), 200u);
    // 100 * 100 = 10000 is one more than 9999 allows, and 0 reports that. It can't be confused
    // with a real size, since parseVary refuses a count of 0 and no ranges give 1.
    EXPECT_EQ(gridSize({ { 0, 0, 1, 100 }, { 1, 0, 1, 100 } }, 9999), 0u);
    // The product of the three counts, about 7.9e28, does not fit in 64 bits. The limit must be
    // tested before a multiplication can wrap, or a huge grid could pass as a small one.
    EXPECT_EQ(gridSize({ { 0, 0, 1, 4294967295u }, { 1, 0, 1, 4294967295u }, { 2, 0, 1, 4294967295u } },
                       100000000ull),
              0u);
    EXPECT_EQ(gridSize({}, 10), 1u);
}

TEST(Count, PositiveDecimalOnly)
{
    unsigned v = 0;
    EXPECT_EQ(parseCount("4", &v), 0);
    EXPECT_EQ(v, 4u);
    // 4294967296 is 2^32, one past the largest 32-bit unsigned value. The C library's strtoul
    // would accept "+2" and wrap "-1", so the sign has to be refused separately.
    const char* bad[] = { "", "0", "-1", "+2", "2.5", "x", "4294967296" };
    for (const char* text : bad)
        EXPECT_EQ(parseCount(text, &v), 1) << text;
}

/* ---- rows ---- */

PointResult twoStreamResult()
{
    // The numbers all differ, so a swapped column shows up in the expected rows. Only 0.1 has no
    // exact binary form and shows the 17 digits.
    PointResult r;
    r.ok = true;
    r.status = "ok";
    r.backgroundIntegral = 0.25;
    r.streamIntegrals = { 1.5, -2.0 };
    r.backgroundLikelihood = -3.0;
    r.streamOnlyLikelihoods = { -4.5, 0.1 };
    r.searchLikelihood = -2.75;
    return r;
}

TEST(Rows, CsvHeaderNamesEveryColumn)
{
    // Columns are grouped by quantity, not by stream, and rows must follow the same order. With no
    // streams their columns vanish altogether.
    EXPECT_EQ(headerLine(ROW_FORMAT_CSV, { "q", "r0" }, 2),
              "index,q,r0,background_integral,stream_integral_1,stream_integral_2,background_likelihood,"
              "stream_only_likelihood_1,stream_only_likelihood_2,search_likelihood,status\n");
    EXPECT_EQ(headerLine(ROW_FORMAT_CSV, { "q", "r0" }, 0),
              "index,q,r0,background_integral,background_likelihood,search_likelihood,status\n");
    // JSON rows name their own fields, so the header is empty.
    EXPECT_EQ(headerLine(ROW_FORMAT_JSON, { "q", "r0" }, 2), "");
}

TEST(Rows, CsvRowFullPrecision)
{
    const FitPoint p = fitPointFromValues({ 0.1, 12.0 });
    EXPECT_EQ(rowLine(ROW_FORMAT_CSV, 3, { "q", "r0" }, p, twoStreamResult()),
              "3,0.10000000000000001,12,0.25,1.5,-2,-3,-4.5,0.10000000000000001,-2.75,ok\n");
}

TEST(Rows, CsvEmptyFieldsForNumbersNotComputedAndQuotedStatus)
{
    // A field is quoted only if it holds a comma, a quote or a line break, and inner quotes are
    // doubled; blanks alone need none.
    const struct {
        const char* status;
        const char* field;
    } cases[] = {
        { "Non-finite result", "Non-finite result" },
        { "a, b", "\"a, b\"" },
        { "say \"x\"", "\"say \"\"x\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
    };
    for (const auto& c : cases) {
        PointResult r = twoStreamResult();
        r.ok = false;
        r.status = c.status;
        // In CSV a NaN becomes an empty field while an infinity stays visible as inf. A failed
        // point still shows the numbers it has, so the row keeps its column count.
        r.backgroundIntegral = nan("");
        r.streamOnlyLikelihoods[1] = nan("");
        r.searchLikelihood = INFINITY;
        const FitPoint p = fitPointFromValues({ 1.0 });
        EXPECT_EQ(rowLine(ROW_FORMAT_CSV, 0, { "q" }, p, r),
                  std::string("0,1,,1.5,-2,-3,-4.5,,inf,") + c.field + "\n")
            << c.status;
    }
}

TEST(Rows, JsonLine)
{
    const FitPoint p = fitPointFromValues({ 0.5, 12.0 });
    EXPECT_EQ(rowLine(ROW_FORMAT_JSON, 7, { "q", "r0" }, p, twoStreamResult()),
              "{\"index\":7,\"fit\":{\"q\":0.5,\"r0\":12},\"background_integral\":0.25,"
              "\"stream_integral\":[1.5,-2],\"background_likelihood\":-3,"
              "\"stream_only_likelihood\":[-4.5,0.10000000000000001],\"search_likelihood\":-2.75,"
              "\"status\":\"ok\"}\n");
}

TEST(Rows, JsonNullForNonFiniteAndEscapedStatus)
{
    PointResult r = twoStreamResult();
    r.status = "Error \"x\"\\\n\x01";
    // JSON has no literal for NaN or infinity, so both become null, unlike in CSV. This result
    // still has ok set: the nulls follow from the values, not from the flag.
    r.backgroundIntegral = nan("");
    r.streamIntegrals = {};
    r.streamOnlyLikelihoods = {};
    r.searchLikelihood = -INFINITY;
    const FitPoint p = fitPointFromValues({ 2.0 });
    EXPECT_EQ(rowLine(ROW_FORMAT_JSON, 0, { "fit_1" }, p, r),
              "{\"index\":0,\"fit\":{\"fit_1\":2},\"background_integral\":null,\"stream_integral\":[],"
              "\"background_likelihood\":-3,\"stream_only_likelihood\":[],\"search_likelihood\":null,"
              "\"status\":\"Error \\\"x\\\"\\\\\\n\\u0001\"}\n");
}

TEST(Rows, FormatNames)
{
    RowFormat f;
    EXPECT_EQ(rowFormatFromName("csv", &f), 0);
    EXPECT_EQ(f, ROW_FORMAT_CSV);
    EXPECT_EQ(rowFormatFromName("json", &f), 0);
    EXPECT_EQ(f, ROW_FORMAT_JSON);
    // Names are matched with their case.
    EXPECT_EQ(rowFormatFromName("JSON", &f), 1);
    EXPECT_EQ(rowFormatFromName("tsv", &f), 1);
}

/* The values the scan and the fit take after --kernel: the tools' own
 * spelling "auto" and the worker's "automatic" both choose as the worker
 * does; the others force the kernel of that name; anything else is refused
 * with the list the help texts give. */
TEST(Kernels, TheKernelOptionTakesEitherSpellingAndListsTheNamesItRefuses)
{
    const struct {
        const char* value;
        KernelId id;
    } names[] = { { "auto", KERNEL_AUTOMATIC }, { "automatic", KERNEL_AUTOMATIC }, { "slow", KERNEL_SLOW },
                  { "fast", KERNEL_FAST },      { "vfp", KERNEL_VFP },             { "vfpv3", KERNEL_VFPV3 },
                  { "novfp", KERNEL_NOVFP } };
    for (const auto& n : names) {
        // Starting from a different kernel makes a parser that returns 0 without setting the id
        // fail.
        KernelId id = n.id == KERNEL_SLOW ? KERNEL_FAST : KERNEL_SLOW; /* any other */
        std::string message;
        ASSERT_EQ(parseKernelOption(n.value, &id, &message), 0) << n.value;
        EXPECT_EQ(id, n.id) << n.value;
        EXPECT_EQ(message, "");
    }
    for (const char* unknown : { "vfpv4", "", "Slow", "auto " }) {
        KernelId id = KERNEL_FAST;
        std::string message;
        EXPECT_EQ(parseKernelOption(unknown, &id, &message), 1) << unknown;
        // A refusal leaves the caller's kernel untouched.
        EXPECT_EQ(id, KERNEL_FAST);
        EXPECT_EQ(message, std::string("unknown kernel '") + unknown + "' (auto, slow, fast, vfp, vfpv3 or novfp)");
    }
    // The argument is the column where the description starts: "      --kernel K" takes 16
    // characters, so 24 adds eight blanks and 22 adds six.
    EXPECT_EQ(kernelOptionHelp(24), "      --kernel K        auto (as the worker on this host) or a kernel to force\n");
    EXPECT_EQ(kernelOptionHelp(22), "      --kernel K      auto (as the worker on this host) or a kernel to force\n");
}

} // namespace
