/* A progress line on standard error while points are evaluated: points
 * done of the total (with the share of the points under way), the rate and
 * the time left, as wide as the terminal allows. Drawn only when standard
 * error is a terminal, at most ten times a second, through a descriptor of
 * its own duplicated from standard error when the bar is created. */
#ifndef PROGRESS_BAR_H
#define PROGRESS_BAR_H

#include <stddef.h>
#include <stdint.h>

struct ProgressBar {
    int fd = -1;          /* -1: not a terminal, nothing is drawn */
    uint64_t total = 0;
    double start = 0.0;
    double lastDraw = -1.0;
    double done = 0.0;    /* the most shown so far: the line never goes back */
    bool drawn = false;
};

/* total: the number of points expected (for the fit, its upper bound). */
void startProgress(ProgressBar* bar, uint64_t total);
/* done: points done, a fraction for those under way. */
void updateProgress(ProgressBar* bar, double done);
/* Draws the last state and ends the line. */
void finishProgress(ProgressBar* bar, double done);

/* The line's text for done of total points after elapsed seconds, at most
 * columns - 1 characters (so it never wraps): a bar, the points, the rate
 * and the time left, the bar and then the rate left out where it does not
 * fit. Returns its length. */
size_t formatProgressBar(char* buf, size_t size, double done, uint64_t total, double elapsed, unsigned columns);

#endif
