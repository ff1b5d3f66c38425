/* A progress line on the terminal of standard output, redrawn in place at
 * most ten times a second: the cut being integrated, the share of the
 * integral done and the time left, then the stars of the likelihood done.
 * It is cleared before any other line reaches the terminal, so what the run
 * prints reads as it would without it. The worker draws it only when
 * standard output is a terminal. */
#ifndef TERMINAL_PROGRESS_H
#define TERMINAL_PROGRESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "progress.h"

typedef struct {
    FILE* out;
    uint32_t numberCuts;
    double (*clock)(void); /* seconds on a steady clock */
    int width;             /* columns; 0: asked of the terminal at each redraw */
    size_t drawn;          /* columns the line covers now; 0: no line */
    double lastDraw;       /* clock of the last redraw; < 0: none yet */
    int phase;             /* of the last report; -1: none yet */
    double phaseStart;     /* clock and done of the phase's first report */
    uint64_t phaseStartDone;
} TerminalProgress;

/* The line on out for a model of numberCuts cuts, on the steady clock. */
void initTerminalProgress(TerminalProgress* tp, FILE* out, uint32_t numberCuts);

/* The progress callback (context: the TerminalProgress): the host's
 * fraction done as hostFractionDone reports it, then a redraw when the last
 * one is at least a tenth of a second old. */
void terminalProgress(void* context, const ProgressReport* report);

/* Removes the line from the terminal, if it is there. */
void clearTerminalProgress(TerminalProgress* tp);

/* A stream that clears the line before each write and passes the bytes on
 * to target unchanged; unbuffered, so the order of the bytes on target
 * stays as written. NULL when it cannot be made. */
FILE* openClearingStream(TerminalProgress* tp, FILE* target);

/* While set (NULL: none), the end of the run clears this line first. */
void setRunTerminalProgress(TerminalProgress* tp);

/* The line's text for a report, without a line end, into buf; secondsLeft
 * < 0 when not known yet. Returns its length. */
size_t formatProgressLine(char* buf, size_t size, const ProgressReport* report, uint32_t numberCuts,
                          double secondsLeft);

/* The time left, rounded to whole seconds: "45 s", "2 min 05 s",
 * "1 h 07 min". */
void formatTimeLeft(char* buf, size_t size, double seconds);

#endif
