/* The results record, the result block and the reader of reference result
 * files. */
#include "separation_results.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "halcyra_boinc_util.h"
#include "halcyra_terminal.h"
#include "halcyra_util.h"

// The bits are those of an IEEE double with all exponent bits and the top fraction bit set, which
// is a quiet NaN. memcpy moves them without breaking the aliasing rules.
static double quietNaN(void)
{
    const uint64_t bits = 0x7FF8000000000000ull;
    double d;
    memcpy(&d, &bits, sizeof(d));
    return d;
}

// Every value starts as NaN, so one that is never computed fails checkSeparationResults, where a
// zero would pass as a result. The caller owns the record and must use the same numberStreams with
// the other functions, since the record does not store it.
SeparationResults* newSeparationResults(uint32_t numberStreams)
{
    SeparationResults* results = (SeparationResults*) hcCalloc(1, sizeof(SeparationResults));
    results->streamIntegrals = (double*) hcCalloc(numberStreams, sizeof(double));
    results->streamLikelihoods = (double*) hcCalloc(numberStreams, sizeof(double));

    const double nan = quietNaN();
    results->likelihood = nan;
    results->backgroundIntegral = nan;
    results->backgroundLikelihood = nan;
    for (uint32_t i = 0; i < numberStreams; ++i) {
        results->streamIntegrals[i] = nan;
        results->streamLikelihoods[i] = nan;
    }
    return results;
}

void freeSeparationResults(SeparationResults* results)
{
    if (!results)
        return;
    // The arrays go first, because their pointers live in the record.
    free(results->streamIntegrals);
    free(results->streamLikelihoods);
    free(results);
}

int checkSeparationResults(const SeparationResults* results, uint32_t numberStreams, FILE* messages)
{
    // isfinite refuses infinities as well as NaN. However many values fail, the message is printed
    // once.
    int ok = isfinite(results->likelihood) && isfinite(results->backgroundIntegral)
             && isfinite(results->backgroundLikelihood);
    for (uint32_t i = 0; i < numberStreams; ++i)
        ok = ok && isfinite(results->streamIntegrals[i]) && isfinite(results->streamLikelihoods[i]);

    if (!ok) {
        fprintf(messages, "Non-finite result\n");
        return 1;
    }
    return 0;
}

static void appendValue(std::string& out, const char* format, double v)
{
    // The largest double has 309 digits before the point; with sign, point and 15 decimals that is
    // 326 characters, and the longest pair of tags brings the line to 376.
    char buf[512]; /* the longest double with 15 decimals and its tags */
    snprintf(buf, sizeof(buf), format, hcPrintable(v));
    out += buf;
}

std::string resultBlockText(const SeparationResults* results, uint32_t numberStreams)
{
    std::string out;
    appendValue(out, "<background_integral> %.15f </background_integral>\n", results->backgroundIntegral);

    out += "<stream_integral> ";
    // Each value brings a blank on both sides, so neighbours are two blanks apart; with no streams
    // just the tags and one blank remain.
    for (uint32_t i = 0; i < numberStreams; ++i)
        appendValue(out, " %.15f ", results->streamIntegrals[i]);
    out += "</stream_integral>\n";

    appendValue(out, "<background_likelihood> %.15f </background_likelihood>\n", results->backgroundLikelihood);

    out += "<stream_only_likelihood> ";
    for (uint32_t i = 0; i < numberStreams; ++i)
        appendValue(out, " %.15f ", results->streamLikelihoods[i]);
    out += "</stream_only_likelihood>\n";

    appendValue(out, "<search_likelihood> %.15f </search_likelihood>\n", results->likelihood);
    return out;
}

int writeResultBlock(FILE* out, const SeparationResults* results, uint32_t numberStreams)
{
    const std::string text = resultBlockText(results, numberStreams);
    // Flushing here makes an error that stdio would hold back in its buffer show up in the return
    // value.
    if (fwrite(text.data(), 1, text.size(), out) != text.size() || fflush(out) != 0)
        return 1;
    return 0;
}

int printSeparationResults(const SeparationResults* results, uint32_t numberStreams)
{
    // Built before the critical section, so that the section covers only the output itself.
    const std::string text = resultBlockText(results, numberStreams);

    /* The host must not suspend or end the process in the middle of the block. */
    hcBeginCriticalSection();

    // hcWriteWhole goes straight to the descriptor, past the stdio buffers. Text still waiting in
    // stderr would otherwise appear after the block.
    fflush(stdout);
    hcNoteResultBlock();
    fflush(stderr);
    const int rc = hcWriteWhole(STDERR_FILENO, text.data(), text.size());
    // Kept across hcEndCriticalSection, so the caller can still read the reason of a failed write.
    const int err = errno;

    hcEndCriticalSection();
    errno = err;
    return rc;
}

/* Reads the data lines that follow the comments; 0 when all matched. */
static int readReferenceValues(FILE* f, SeparationResults* r, uint32_t numberStreams)
{
    char buf[256] = "";

    /* Comment lines begin with '#' or a blank; a file that ends inside
     * them has no data. */
    do {
        if (!fgets(buf, sizeof(buf), f))
            return 1;
    } while (buf[0] == '#' || buf[0] == ' ');

    // The loop has already consumed the first data line, so it is parsed from buf; the remaining
    // values come from the file.
    if (sscanf(buf, "likelihood: %lf\n", &r->likelihood) != 1)
        return 1;

    // The newline in the format skips any run of white space, which places the next read at the
    // following label.
    if (fscanf(f, "background_integral: %lf\n", &r->backgroundIntegral) != 1)
        return 1;
    if (fscanf(f, "background_likelihood: %lf\n", &r->backgroundLikelihood) != 1)
        return 1;

    // The streams must come in order, each with its integral followed by its likelihood; a missing
    // or renamed label fails the read.
    for (uint32_t i = 0; i < numberStreams; ++i) {
        if (fscanf(f, "stream_integral: %lf\n", &r->streamIntegrals[i]) != 1)
            return 1;
        if (fscanf(f, "stream_likelihood: %lf\n", &r->streamLikelihoods[i]) != 1)
            return 1;
    }

    return 0;
}

// Returns a complete record, which the caller frees, or NULL. Only a failed open prints a message;
// a file with unexpected content gives NULL silently.
SeparationResults* readReferenceResults(const char* file, uint32_t numberStreams)
{
    FILE* f = fopen(file, "r");
    if (!f) {
        hcPerror("Opening reference results '%s'", file);
        return NULL;
    }

    SeparationResults* r = newSeparationResults(numberStreams);
    if (readReferenceValues(f, r, numberStreams)) {
        freeSeparationResults(r);
        r = NULL;
    }

    fclose(f);
    return r;
}
