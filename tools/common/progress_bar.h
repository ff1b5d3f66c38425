/* A progress line on standard error while points are evaluated: points
 * done of the total, the rate and the time left. Drawn only when standard
 * error is a terminal, at most ten times a second, through a descriptor of
 * its own duplicated from standard error when the bar is created. */
#ifndef PROGRESS_BAR_H
#define PROGRESS_BAR_H

#include <stdint.h>

struct ProgressBar {
    int fd = -1;          /* -1: not a terminal, nothing is drawn */
    uint64_t total = 0;
    double start = 0.0;
    double lastDraw = -1.0;
    bool drawn = false;
};

/* total: the number of points expected (for the fit, its upper bound). */
void startProgress(ProgressBar* bar, uint64_t total);
void updateProgress(ProgressBar* bar, uint64_t done);
/* Draws the last state and ends the line. */
void finishProgress(ProgressBar* bar, uint64_t done);

#endif
