/* The progress line: its text, its redraws on a clock the test moves by
 * hand (at most ten a second), its clearing before other output, and the
 * host's fraction done that it keeps reporting. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "boinc_api.h"
#include "halcyra_terminal.h"
#include "progress.h"
#include "terminal_progress.h"

namespace {

double fakeNow = 0.0;
double fakeClock(void)
{
    return fakeNow;
}

/* Everything written to a temporary file so far. */
std::string contents(FILE* f)
{
    fflush(f);
    std::string s;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    fseek(f, 0, SEEK_END);
    return s;
}

class TerminalProgressTest : public ::testing::Test {
protected:
    FILE* out = nullptr;
    TerminalProgress tp;

    void SetUp() override
    {
        out = tmpfile();
        ASSERT_NE(out, nullptr);
        initTerminalProgress(&tp, out, 2);
        tp.clock = fakeClock;
        tp.width = 100;
        fakeNow = 0.0;
    }
    void TearDown() override { fclose(out); }

    void report(double now, ProgressPhase phase, uint32_t cut, uint64_t done, double total)
    {
        fakeNow = now;
        const ProgressReport r = { phase, cut, done, total };
        terminalProgress(&tp, &r);
    }
};

TEST(TerminalProgressText, TimeLeft)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { -3.0, "0 s" },          { 0.0, "0 s" },           { 0.49, "0 s" },
        { 0.5, "1 s" },           { 59.4, "59 s" },         { 59.5, "1 min 00 s" },
        { 125.0, "2 min 05 s" },  { 3599.4, "59 min 59 s" }, { 3600.0, "1 h 00 min" },
        { 4020.0, "1 h 07 min" }, { 90000.0, "25 h 00 min" },
    };
    for (const auto& c : cases) {
        char buf[64];
        formatTimeLeft(buf, sizeof(buf), c.seconds);
        EXPECT_STREQ(buf, c.text) << c.seconds;
    }
}

TEST(TerminalProgressText, Lines)
{
    const struct {
        ProgressReport report;
        uint32_t cuts;
        double left;
        const char* text;
    } cases[] = {
        { { PROGRESS_INTEGRAL, 0, 0, 640.0 }, 2, -1.0, "Integral: cut 1 of 2, 0.0%" },
        { { PROGRESS_INTEGRAL, 1, 320, 640.0 }, 2, -1.0, "Integral: cut 2 of 2, 50.0%" },
        { { PROGRESS_INTEGRAL, 0, 1, 3.0 }, 1, 65.0, "Integral: cut 1 of 1, 33.3%, about 1 min 05 s left" },
        /* A count past the total (a wrapped position) shows as done. */
        { { PROGRESS_INTEGRAL, 0, 700, 640.0 }, 1, -1.0, "Integral: cut 1 of 1, 100.0%" },
        { { PROGRESS_INTEGRAL, 0, 0, 0.0 }, 1, -1.0, "Integral: cut 1 of 1, 0.0%" },
        { { PROGRESS_LIKELIHOOD, 0, 1200, 20000.0 }, 2, -1.0, "Likelihood: 1200 of 20000 stars, 6.0%" },
        { { PROGRESS_LIKELIHOOD, 0, 1, 3.0 }, 2, 0.4, "Likelihood: 1 of 3 stars, 33.3%, about 0 s left" },
    };
    for (const auto& c : cases) {
        char buf[128];
        const size_t n = formatProgressLine(buf, sizeof(buf), &c.report, c.cuts, c.left);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(n, strlen(c.text));
    }

    /* Cut to the buffer, terminated. */
    char small[10];
    const ProgressReport r = { PROGRESS_INTEGRAL, 0, 0, 640.0 };
    EXPECT_EQ(formatProgressLine(small, sizeof(small), &r, 2, -1.0), 9u);
    EXPECT_STREQ(small, "Integral:");
}

TEST_F(TerminalProgressTest, RedrawsAtMostTenTimesASecond)
{
    /* Reports every 1/1024 s for one second: with a tenth of a second
     * between redraws they come 103 reports apart (102.4 rounded up), at
     * reports 0, 103, ..., 927: ten of them. */
    for (int i = 0; i < 1024; ++i)
        report(i / 1024.0, PROGRESS_INTEGRAL, 0, (uint64_t) i, 1024.0);
    const std::string s = contents(out);
    size_t redraws = 0;
    for (char c : s)
        redraws += c == '\r';
    EXPECT_EQ(redraws, 10u);
    EXPECT_EQ(s.compare(0, 28, "\rIntegral: cut 1 of 2, 0.0%\r"), 0) << s;
    EXPECT_NE(s.find("\rIntegral: cut 1 of 2, 10.1%\r"), std::string::npos) << s; /* report 103 */
}

TEST_F(TerminalProgressTest, TimeLeftFromTheRateOfThePhase)
{
    report(0.0, PROGRESS_INTEGRAL, 0, 0, 400.0);
    report(0.5, PROGRESS_INTEGRAL, 0, 50, 400.0);   /* too early to tell */
    report(2.0, PROGRESS_INTEGRAL, 0, 100, 400.0);  /* 100 in 2 s: 300 more in 6 s */
    /* The likelihood's rate counts from its own first report. */
    report(10.0, PROGRESS_LIKELIHOOD, 0, 1, 61.0);
    report(11.0, PROGRESS_LIKELIHOOD, 0, 31, 61.0); /* 30 in 1 s: 30 more in 1 s */
    EXPECT_EQ(contents(out), std::string("\rIntegral: cut 1 of 2, 0.0%"
                                         "\rIntegral: cut 1 of 2, 12.5%"
                                         "\rIntegral: cut 1 of 2, 25.0%, about 6 s left"
                                         "\rLikelihood: 1 of 61 stars, 1.6%            "
                                         "\rLikelihood: 31 of 61 stars, 50.8%, about 1 s left"));
}

TEST_F(TerminalProgressTest, LineFitsTheTerminalAndIsClearedWhole)
{
    tp.width = 20;
    report(0.0, PROGRESS_INTEGRAL, 0, 0, 640.0);
    EXPECT_EQ(contents(out), "\rIntegral: cut 1 of ");
    clearTerminalProgress(&tp);
    clearTerminalProgress(&tp); /* nothing left to clear */
    EXPECT_EQ(contents(out), "\rIntegral: cut 1 of \r" + std::string(19, ' ') + "\r");
}

TEST_F(TerminalProgressTest, ClearedBeforeEveryWriteOfAnotherStream)
{
    FILE* target = tmpfile();
    ASSERT_NE(target, nullptr);
    FILE* notices = openClearingStream(&tp, target);
    ASSERT_NE(notices, nullptr);

    fprintf(notices, "before any line\n");
    report(0.0, PROGRESS_INTEGRAL, 0, 0, 640.0);
    fprintf(notices, "%s: %d\n", "a notice", 7);
    fputs("partial ", notices);
    fputs("line\n", notices);
    fclose(notices);

    const std::string line = "Integral: cut 1 of 2, 0.0%";
    EXPECT_EQ(contents(out), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
    EXPECT_EQ(contents(target), "before any line\na notice: 7\npartial line\n");
    fclose(target);

    /* Cleared, the line is drawn again at the next report that is due. */
    report(0.25, PROGRESS_INTEGRAL, 0, 64, 640.0);
    EXPECT_EQ(contents(out), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r\rIntegral: cut 1 of 2, 10.0%");
}

TEST_F(TerminalProgressTest, TheEndOfTheRunClearsTheLine)
{
    report(0.0, PROGRESS_LIKELIHOOD, 0, 5, 10.0);
    setRunTerminalProgress(&tp);
    hcEndTerminalNotes(1); /* no notes started: only the line goes */
    setRunTerminalProgress(NULL);
    const std::string line = "Likelihood: 5 of 10 stars, 50.0%";
    EXPECT_EQ(contents(out), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

TEST_F(TerminalProgressTest, TheHostStillGetsTheFractionDone)
{
    report(0.0, PROGRESS_INTEGRAL, 1, 96, 128.0);
    EXPECT_EQ(boinc_get_fraction_done(), 0.75);
    /* The likelihood reports nothing to the host. */
    report(0.01, PROGRESS_LIKELIHOOD, 0, 1, 4.0);
    EXPECT_EQ(boinc_get_fraction_done(), 0.75);
}

} // namespace
