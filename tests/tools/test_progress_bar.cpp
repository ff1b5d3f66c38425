/* The scan's and the fit's progress line at the widths of real terminals. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "progress_bar.h"

namespace {

std::string line(double done, uint64_t total, double elapsed, unsigned columns)
{
    char buf[256];
    const size_t n = formatProgressBar(buf, sizeof(buf), done, total, elapsed, columns);
    EXPECT_EQ(n, strlen(buf));
    return buf;
}

size_t count(const std::string& s, char c)
{
    size_t n = 0;
    for (char x : s)
        n += x == c;
    return n;
}

} // namespace

TEST(ProgressBar, FitsEveryWidthAndKeepsWhatMattersFirst)
{
    /* 12.5 of 25 points in 25 s: 0.5 points/s, 25 s left. The text is 39
     * characters; the bar takes the rest of columns - 1 up to 30, half of
     * it filled (rounded down), and goes below 5; then the rate goes. */
    const struct {
        unsigned columns;
        const char* expected;
    } cases[] = {
        { 120, "[###############---------------] 12.5/25 points, 0.50 points/s, 25s left" },
        { 80, "[###############---------------] 12.5/25 points, 0.50 points/s, 25s left" },
        { 60, "[########---------] 12.5/25 points, 0.50 points/s, 25s left" },
        { 50, "[###----] 12.5/25 points, 0.50 points/s, 25s left" },
        { 45, "12.5/25 points, 0.50 points/s, 25s left" },
        { 35, "[###----] 12.5/25 points, 25s left" },
        { 30, "12.5/25 points, 25s left" },
        { 20, "12.5/25 points, 25s" },
    };
    for (const auto& c : cases) {
        const std::string l = line(12.5, 25, 25.0, c.columns);
        EXPECT_EQ(l, c.expected) << c.columns << " columns";
        EXPECT_LE(l.size(), (size_t) c.columns - 1) << c.columns << " columns";
    }
}

TEST(ProgressBar, ShareOfThePointsUnderWayAndTheTimeLeft)
{
    /* 0.37 of the first of 3 points after 7.4 s: 0.05 points/s, (3 - 0.37)
     * / 0.05 = 52.6 s left; a share never rounds up to a whole point. */
    EXPECT_EQ(line(0.37, 3, 7.4, 80), "[###---------------------------] 0.3/3 points, 0.05 points/s, 53s left");
    EXPECT_EQ(line(0.999, 3, 1.0, 80).find("] 0.9/3 points"), (size_t) 31);
    /* 2 of 2000 in 1 s: 2 points/s, 1998 / 2 = 999 s = 16m39s. */
    EXPECT_NE(line(2, 2000, 1.0, 80).find("] 2/2000 points, 2.00 points/s, 16m39s left"), std::string::npos);
    /* Nothing done yet: no rate, the time left unknown (text 33, bar 23). */
    EXPECT_EQ(line(0, 4, 0.0, 60), "[-----------------------] 0/4 points, 0.00 points/s, ? left");
    /* Done, and more than the total shown as the total. */
    const std::string full = line(9, 4, 2.0, 60);
    EXPECT_EQ(full.find("4/4 points"), full.find(']') + 2) << full;
    EXPECT_EQ(count(full, '-'), 0u) << full;
}
