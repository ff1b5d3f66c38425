/*
 * Keeps one line of text up to date on a terminal by returning to column 0 and writing over it,
 * and blanks it when other output is due. A report enters through terminalProgress, which draws
 * nothing if the last redraw is too recent, and otherwise estimates the time left, formats the
 * text and passes it to redraw. The TerminalProgress record holds the state between calls, and its
 * drawn width tells both redraw and clearTerminalProgress how much to blank. initTerminalProgress
 * has to fill the record before the first report or clear.
 */
#include "terminal_progress.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "halcyra_terminal.h"
#include "halcyra_util.h"

/* Redraws at most this often, in seconds. */
static const double redrawInterval = 0.1;
/* The time left is estimated once the phase has run this long. */
static const double estimateAfter = 1.0;

static double steadyClock(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

void initTerminalProgress(TerminalProgress* tp, FILE* out, uint32_t numberCuts)
{
    memset(tp, 0, sizeof(*tp));
    tp->out = out;
    tp->numberCuts = numberCuts;
    tp->clock = steadyClock;
    tp->lastDraw = -1.0;
    tp->phase = -1;
}

void formatTimeLeft(char* buf, size_t size, double seconds)
{
    // Rounding comes before the choice of unit, so 59.6 becomes 60 and reads "1 min 00 s", not "60
    // s". Zero and negative times give "0 s".
    const long s = seconds > 0.0 ? (long) floor(seconds + 0.5) : 0;
    if (s < 60)
        snprintf(buf, size, "%ld s", s);
    else if (s < 3600)
        snprintf(buf, size, "%ld min %02ld s", s / 60, s % 60);
    else
        snprintf(buf, size, "%ld h %02ld min", s / 3600, (s % 3600) / 60);
}

size_t formatProgressLine(char* buf, size_t size, const ProgressReport* r, uint32_t numberCuts,
                          double secondsLeft)
{
    // A total of 0 shows as 0.0% instead of dividing by zero, and a done count past the total is
    // held at 100.
    double percent = r->total > 0.0 ? 100.0 * (double) r->done / r->total : 0.0;
    if (percent > 100.0)
        percent = 100.0;

    char left[64] = "";
    if (secondsLeft >= 0.0) {
        char t[48];
        formatTimeLeft(t, sizeof(t), secondsLeft);
        snprintf(left, sizeof(left), ", about %s left", t);
    }

    int n;
    if (r->phase == PROGRESS_INTEGRAL)
        n = snprintf(buf, size, "Integral: cut %u of %u, %.1f%%%s", r->cut + 1, numberCuts, percent, left);
    else
        n = snprintf(buf, size, "Likelihood: %llu of %llu stars, %.1f%%%s", (unsigned long long) r->done,
                     (unsigned long long) r->total, percent, left);
    // snprintf returns the length the whole text would need, so a cut text is reported as size -
    // 1, the characters really in buf; redraw hands this length to fwrite. size must be at least
    // 1.
    if (n < 0)
        return 0;
    return (size_t) n < size ? (size_t) n : size - 1;
}

static int terminalWidth(const TerminalProgress* tp)
{
    if (tp->width > 0)
        return tp->width;
    struct winsize ws;
    if (ioctl(fileno(tp->out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

static void writeSpaces(FILE* out, size_t n)
{
    while (n-- > 0)
        fputc(' ', out);
}

void clearTerminalProgress(TerminalProgress* tp)
{
    if (!tp || tp->drawn == 0)
        return;
    fputc('\r', tp->out);
    writeSpaces(tp->out, tp->drawn);
    fputc('\r', tp->out);
    fflush(tp->out);
    tp->drawn = 0;
}

static void redraw(TerminalProgress* tp, const char* text, size_t length)
{
    /* One column less than the terminal has, so the line never wraps. */
    const int width = terminalWidth(tp);
    const size_t room = width > 1 ? (size_t) width - 1 : 1;
    if (length > room)
        length = room;

    fputc('\r', tp->out);
    fwrite(text, 1, length, tp->out);
    // A shorter text blanks the tail of the longer one before it. drawn then keeps the larger
    // width: after 50 columns, a text of 45 adds 5 spaces and drawn stays 50.
    if (tp->drawn > length)
        writeSpaces(tp->out, tp->drawn - length);
    else
        tp->drawn = length;
    fflush(tp->out);
}

void terminalProgress(void* context, const ProgressReport* report)
{
    // Comes before the redraw limit, so the host gets each report, drawn or not.
    hostFractionDone(NULL, report);

    TerminalProgress* tp = (TerminalProgress*) context;
    const double now = tp->clock();
    if (tp->phase != (int) report->phase) {
        tp->phase = (int) report->phase;
        tp->phaseStart = now;
        tp->phaseStartDone = report->done;
    }
    if (tp->lastDraw >= 0.0 && now - tp->lastDraw < redrawInterval)
        return;
    tp->lastDraw = now;

    double secondsLeft = -1.0;
    const double elapsed = now - tp->phaseStart;
    if (elapsed >= estimateAfter && report->done > tp->phaseStartDone) {
        const double remaining = report->total - (double) report->done;
        // The rate counts only work done since the phase's first report, so a phase that starts
        // part way is not overrated. Starting at 200 of 1000 and reaching 300 after 4 s gives 4 *
        // 700 / 100 = 28 s.
        secondsLeft = elapsed * (remaining > 0.0 ? remaining : 0.0) / (double) (report->done - tp->phaseStartDone);
    }

    char line[256];
    const size_t length = formatProgressLine(line, sizeof(line), report, tp->numberCuts, secondsLeft);
    redraw(tp, line, length);
}

typedef struct {
    TerminalProgress* tp;
    FILE* target;
} ClearingStream;

static ssize_t clearingWrite(void* cookie, const char* buf, size_t size)
{
    ClearingStream* cs = (ClearingStream*) cookie;
    // The clear is flushed to tp->out first, so the line is gone before these bytes even when
    // target is a different stream.
    clearTerminalProgress(cs->tp);
    const size_t n = fwrite(buf, 1, size, cs->target);
    return n == 0 && size > 0 ? -1 : (ssize_t) n;
}

static int clearingClose(void* cookie)
{
    // Only the cookie is freed; target belongs to the caller and stays open.
    free(cookie);
    return 0;
}

FILE* openClearingStream(TerminalProgress* tp, FILE* target)
{
    ClearingStream* cs = (ClearingStream*) hcMalloc(sizeof(ClearingStream));
    cs->tp = tp;
    cs->target = target;
    cookie_io_functions_t functions;
    memset(&functions, 0, sizeof(functions));
    functions.write = clearingWrite;
    functions.close = clearingClose;
    FILE* f = fopencookie(cs, "w", functions);
    if (!f) {
        free(cs);
        return NULL;
    }
    // With a buffer, text could wait in f while a redraw puts the line back, and the clear would
    // come too late.
    setvbuf(f, NULL, _IONBF, 0);
    return f;
}

// The clear hook takes no argument, so the record is kept here; it must stay valid until
// setRunTerminalProgress is called with NULL.
static TerminalProgress* runProgress = NULL;

static void clearRunProgress(void)
{
    clearTerminalProgress(runProgress);
}

void setRunTerminalProgress(TerminalProgress* tp)
{
    runProgress = tp;
    hcSetTerminalLineClear(tp ? clearRunProgress : NULL);
}
