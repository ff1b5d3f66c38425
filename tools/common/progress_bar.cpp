/* The terminal progress line of the scan and the fit. */
#include "progress_bar.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Redraws a single text line in place on standard error, and only when that is a terminal.
// startProgress fills the state that updateProgress and finishProgress rely on, so it comes first.
// A descriptor of -1 in that state turns later calls into no-ops, which is also how a failed write
// ends the display.
static double monotonicSeconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

static void formatDuration(char* buf, size_t size, double seconds)
{
    if (seconds < 0.0)
        seconds = 0.0;
    // Rounded before the unit is chosen: 59.6 gives 1m00s, and 3725 gives 1h02m.
    const unsigned long s = (unsigned long) (seconds + 0.5);
    if (s >= 3600)
        snprintf(buf, size, "%luh%02lum", s / 3600, (s / 60) % 60);
    else if (s >= 60)
        snprintf(buf, size, "%lum%02lus", s / 60, s % 60);
    else
        snprintf(buf, size, "%lus", s);
}

static void draw(ProgressBar* bar, uint64_t done, double now)
{
    const double elapsed = now - bar->start;
    const double rate = elapsed > 0.0 ? (double) done / elapsed : 0.0;
    const unsigned width = 30;
    // Integer division rounds down: 50 of 200 points fill 7 of 30 cells. An empty total shows a
    // full bar.
    const unsigned filled = bar->total ? (unsigned) ((done * width) / bar->total) : width;

    char bars[64];
    for (unsigned i = 0; i < width; ++i)
        bars[i] = i < filled ? '#' : '-';
    bars[width] = '\0';

    char left[32] = "?";
    // The estimate stays "?" until a point is done; the second test keeps the unsigned subtraction
    // from wrapping.
    if (rate > 0.0 && done <= bar->total)
        formatDuration(left, sizeof(left), (double) (bar->total - done) / rate);

    char line[256];
    const int n = snprintf(line, sizeof(line), "\r[%s] %llu/%llu points, %.2f points/s, %s left\033[K", bars,
                           (unsigned long long) done, (unsigned long long) bar->total, rate, left);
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
    bar->drawn = false;
    // A duplicate numbered 3 or above, so closing it leaves descriptor 2 open.
    bar->fd = isatty(2) ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
    if (bar->fd >= 0)
        draw(bar, 0, bar->start);
}

void updateProgress(ProgressBar* bar, uint64_t done)
{
    if (bar->fd < 0)
        return;
    const double now = monotonicSeconds();
    // At most about ten redraws a second.
    if (bar->lastDraw >= 0.0 && now - bar->lastDraw < 0.1)
        return;
    draw(bar, done, now);
}

void finishProgress(ProgressBar* bar, uint64_t done)
{
    if (bar->fd < 0)
        return;
    // Skips the redraw interval so the final count is shown.
    draw(bar, done, monotonicSeconds());
    if (bar->fd >= 0) {
        if (bar->drawn && write(bar->fd, "\n", 1) < 0) {
            /* nothing left to tell */
        }
        close(bar->fd);
        bar->fd = -1;
    }
}
