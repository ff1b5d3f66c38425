/* The terminal progress line of the scan and the fit. */
#include "progress_bar.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static double monotonicSeconds(void)
{
    // The monotonic clock does not move when the date is set, so elapsed times and the redraw
    // interval stay right.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

static void formatDuration(char* buf, size_t size, double seconds)
{
    if (seconds < 0.0)
        seconds = 0.0;
    // Rounding comes before the choice of units, so 59.6 shows as 1m00s and not as 60s. From an
    // hour on the seconds are dropped: 3725 gives 1h02m.
    const unsigned long s = (unsigned long) (seconds + 0.5);
    if (s >= 3600)
        snprintf(buf, size, "%luh%02lum", s / 3600, (s / 60) % 60);
    else if (s >= 60)
        snprintf(buf, size, "%lum%02lus", s / 60, s % 60);
    else
        snprintf(buf, size, "%lus", s);
}

size_t formatProgressBar(char* buf, size_t size, double done, uint64_t total, double elapsed, unsigned columns)
{
    if (size == 0)
        return 0;
    buf[0] = '\0';
    const double all = (double) total;
    // Written as a negation so that a NaN becomes 0 too.
    if (!(done >= 0.0))
        done = 0.0;
    if (done > all)
        done = all;
    const double rate = elapsed > 0.0 ? done / elapsed : 0.0;

    /* Whole points as integers; a share of a point under way with one decimal. */
    char count[64];
    // The share is cut, not rounded: 9.96 of 10 shows as 9.9, not as a finished 10.0.
    if (done == floor(done))
        snprintf(count, sizeof(count), "%llu/%llu points", (unsigned long long) done, (unsigned long long) total);
    else
        snprintf(count, sizeof(count), "%.1f/%llu points", floor(done * 10.0) / 10.0, (unsigned long long) total);
    char left[32] = "?";
    if (rate > 0.0)
        formatDuration(left, sizeof(left), (all - done) / rate);

    const size_t room = columns > 1 ? columns - 1 : 1;
    char text[160];
    snprintf(text, sizeof(text), "%s, %.2f points/s, %s left", count, rate, left);
    if (strlen(text) > room)
        snprintf(text, sizeof(text), "%s, %s left", count, left);
    const size_t length = strlen(text);

    /* The bar takes what is left, up to 30 columns; under 5 it is left out. */
    char bars[40] = "";
    // The 3 columns are the brackets and the space, the 5 the shortest bar. With 50 of 100 points
    // after 5 s on 80 columns, the text takes 38 of 79, the remaining 38 are limited to 30, and 15
    // are filled.
    if (length + 3 + 5 <= room) {
        size_t width = room - length - 3;
        if (width > 30)
            width = 30;
        const size_t filled = total ? (size_t) ((done / all) * (double) width) : width;
        for (size_t i = 0; i < width; ++i)
            bars[i] = i < filled ? '#' : '-';
        bars[width] = '\0';
    }
    int n = bars[0] ? snprintf(buf, size, "[%s] %s", bars, text) : snprintf(buf, size, "%s", text);
    if (n < 0)
        return 0;
    // snprintf returns the length the whole text needs, which can exceed the buffer. The limit
    // below cuts the text where even its short form is too wide.
    size_t out = (size_t) n < size ? (size_t) n : size - 1;
    if (out > room)
        out = room;
    buf[out] = '\0';
    return out;
}

static unsigned terminalColumns(int fd)
{
    struct winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// A failed write closes the descriptor and sets it to -1, which turns later updates and the finish
// into no-ops.
static void draw(ProgressBar* bar, double done, double now)
{
    if (done > bar->done)
        bar->done = done;
    char text[256];
    const size_t length = formatProgressBar(text, sizeof(text), bar->done, bar->total, now - bar->start,
                                            terminalColumns(bar->fd));
    char line[300];
    // The carriage return goes back over the old line and the escape sequence erases what a
    // shorter text leaves of it.
    const int n = snprintf(line, sizeof(line), "\r%.*s\033[K", (int) length, text);
    if (n > 0 && write(bar->fd, line, (size_t) n) < 0) {
        /* the terminal went away: stop drawing */
        close(bar->fd);
        bar->fd = -1;
        return;
    }
    bar->drawn = true;
    bar->lastDraw = now;
}

void startProgress(ProgressBar* bar, uint64_t total)
{
    bar->total = total;
    bar->start = monotonicSeconds();
    bar->lastDraw = -1.0;
    bar->done = 0.0;
    bar->drawn = false;
    // The duplicate is numbered 3 or higher and closes on exec. If duplicating fails, the -1
    // switches the bar off as for a non-terminal.
    bar->fd = isatty(2) ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    if (bar->fd >= 0)
        draw(bar, 0, bar->start);
}

void updateProgress(ProgressBar* bar, double done)
{
    if (bar->fd < 0)
        return;
    const double now = monotonicSeconds();
    if (bar->lastDraw >= 0.0 && now - bar->lastDraw < 0.1)
        return;
    draw(bar, done, now);
}

void finishProgress(ProgressBar* bar, double done)
{
    if (bar->fd < 0)
        return;
    // draw keeps the larger count, so without this reset a final 7 could not replace a shown 7.4.
    bar->done = 0.0; /* the final count as it is */
    draw(bar, done, monotonicSeconds());
    // Tested again because draw may just have closed it.
    if (bar->fd >= 0) {
        if (bar->drawn && write(bar->fd, "\n", 1) < 0) {
            /* nothing left to tell */
        }
        close(bar->fd);
        bar->fd = -1;
    }
}
