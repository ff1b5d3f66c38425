/* The legacy parameters file: a fixed sequence of "key: value" lines and
 * array lines, read with the white-space rules of fscanf (a blank or
 * newline in a pattern matches any run of white space, including none).
 * The search bookkeeping of the format (steps, bounds, optimise flags) is
 * read past and discarded.
 *
 * A required scalar or range line that does not convert ends the run at
 * once; the arrays the model needs, the values the model keeps (which must
 * be finite, with every range of a cut running upward) and the tests over
 * the cuts reject the file instead, and the caller reports the failure.
 * Counts are read with readerReadCount, which refuses a minus sign and a
 * value beyond 32 bits where %u would wrap. */
#include <ctype.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"
#include "parameters.h"
#include "reader_checks.h"
#include "reader_sizes.h"

/* The version that files without a parameters_version line have. */
static const double defaultParametersVersion = 0.01;

/* Values of the two arrays that are copied into the model. */
enum { BACKGROUND_VALUES_USED = 4, STREAM_VALUES_USED = 5 };

static const char* const backgroundValueNames[BACKGROUND_VALUES_USED] = { "alpha", "q", "r0", "delta" };
static const char* const streamValueNames[STREAM_VALUES_USED] = { "mu", "r", "theta", "phi", "sigma" };

[[noreturn]] static void fatalLineError(const char* fmt, ...) HC_PRINTF(1, 2);

static void fatalLineError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    hcFinish(1);
}

static int skipWhiteSpace(FILE* f)
{
    int c;
    do {
        c = getc(f);
    } while (c != EOF && isspace(c));
    if (c != EOF)
        ungetc(c, f);
    return c;
}

/* Matches the literal text, as fscanf does: the first character that
 * differs is left in the stream. */
static int matchLiteral(FILE* f, const char* text)
{
    for (const char* p = text; *p; ++p) {
        int c = getc(f);
        if (c != (unsigned char) *p) {
            if (c != EOF)
                ungetc(c, f);
            return 0;
        }
    }
    return 1;
}

/* Reads "name[count]: v1, v2, ...": the count from the line, then that many
 * values with readValue. The array grows as values arrive, so a count that
 * the line does not live up to never costs a block of its size. */
static void* readArrayLine(FILE* f, const char* name, unsigned* countOut, size_t elementSize,
                           int (*readValue)(FILE*, void*))
{
    if (countOut)
        *countOut = 0;

    skipWhiteSpace(f);
    unsigned count = 0;
    if (!matchLiteral(f, name) || !matchLiteral(f, "[") || !readerReadCount(f, &count) || !matchLiteral(f, "]:")) {
        fprintf(stderr, "Error reading into %s\n", name);
        return NULL;
    }

    size_t capacity = count < 16 ? (count ? count : 1) : 16;
    char* values = (char*) hcMalloc(readerArrayBytes(capacity, elementSize));

    for (unsigned i = 0; i < count; ++i) {
        if (i == capacity) {
            capacity = (capacity > count / 2) ? count : capacity * 2;
            values = (char*) hcRealloc(values, readerArrayBytes(capacity, elementSize));
        }
        int ok = 1;
        if (i > 0)
            ok = matchLiteral(f, ",");
        if (!ok || !readValue(f, values + (size_t) i * elementSize)) {
            fprintf(stderr, "Error reading into %s\n", name);
            free(values);
            return NULL;
        }
    }

    skipWhiteSpace(f);
    if (countOut)
        *countOut = count;
    return values;
}

static int readDoubleValue(FILE* f, void* out)
{
    return fscanf(f, "%lf", (double*) out) == 1;
}

static int readIntValue(FILE* f, void* out)
{
    return fscanf(f, "%d", (int*) out) == 1;
}

double* readDoubleArrayLine(FILE* f, const char* name, unsigned* countOut)
{
    return (double*) readArrayLine(f, name, countOut, sizeof(double), readDoubleValue);
}

int* readIntArrayLine(FILE* f, const char* name, unsigned* countOut)
{
    return (int*) readArrayLine(f, name, countOut, sizeof(int), readIntValue);
}

/* Reads past the search bookkeeping after a parameter array: <prefix>_step,
 * <prefix>_min, <prefix>_max and optimize_parameter. A failure has been
 * reported by the array reader, and reading goes on from where the input
 * stands. */
static void skipSearchBookkeeping(FILE* f, const char* prefix)
{
    static const char* const suffixes[] = { "_step", "_min", "_max" };
    for (const char* suffix : suffixes) {
        char name[64];
        snprintf(name, sizeof(name), "%s%s", prefix, suffix);
        free(readDoubleArrayLine(f, name, NULL));
    }
    free(readIntArrayLine(f, "optimize_parameter", NULL));
}

/* An array whose first values go into the model: NULL when it does not
 * read or has fewer than `used` values. */
static double* readModelArray(FILE* f, const char* name, unsigned used)
{
    unsigned count = 0;
    double* values = readDoubleArrayLine(f, name, &count);
    if (values && count < used) {
        free(values);
        return NULL;
    }
    return values;
}

/* "<key> <count>" with the white space the patterns allow around it. */
static int readKeyCount(FILE* f, const char* key, unsigned* count)
{
    skipWhiteSpace(f);
    if (!matchLiteral(f, key) || !readerReadCount(f, count))
        return 0;
    skipWhiteSpace(f);
    return 1;
}

/* "number_streams: <count>, <count>": the comma right after the first. */
static int readStreamCounts(FILE* f, unsigned* numberStreams, unsigned* discarded)
{
    skipWhiteSpace(f);
    if (!matchLiteral(f, "number_streams:") || !readerReadCount(f, numberStreams) || !matchLiteral(f, ",")
        || !readerReadCount(f, discarded))
        return 0;
    skipWhiteSpace(f);
    return 1;
}

/* Item 1 is optional. Only a line that starts like it is tried, so a file
 * without it keeps the next key intact. */
static double readParametersVersion(FILE* f)
{
    double version = defaultParametersVersion;
    if (skipWhiteSpace(f) == 'p') {
        double v;
        if (fscanf(f, "parameters_version: %lf\n", &v) == 1)
            version = v;
    }
    return version;
}

static void readStreamBlock(FILE* f, StreamParameters* s, int index, int* rejected)
{
    double discarded;
    int flag;

    if (fscanf(f, " stream_weight: %lf\n", &s->epsilon) != 1)
        fatalLineError("Error reading stream_weight for stream %d\n", index);
    if (fscanf(f, " stream_weight_step: %lf\n", &discarded) != 1)
        fatalLineError("Error reading stream_weight_step for stream %d\n", index);
    if (fscanf(f, " stream_weight_min: %lf\n", &discarded) != 1)
        fatalLineError("Error reading stream_weight_min for stream %d\n", index);
    if (fscanf(f, " stream_weight_max: %lf\n", &discarded) != 1)
        fatalLineError("Error reading stream_weight_max for stream %d\n", index);
    if (fscanf(f, " optimize_weight: %d\n", &flag) != 1)
        fatalLineError("Error reading optimize_weight for stream %d\n", index);

    if (readerCheckFinite(s->epsilon, "stream_weight for stream %d", index)) {
        *rejected = 1;
        return;
    }

    double* values = readModelArray(f, "stream_parameters", STREAM_VALUES_USED);
    if (!values) {
        *rejected = 1;
        return;
    }
    for (int i = 0; i < STREAM_VALUES_USED; ++i) {
        if (readerCheckFinite(values[i], "stream_parameters for stream %d: %s", index, streamValueNames[i])) {
            free(values);
            *rejected = 1;
            return;
        }
    }
    s->mu = values[0];
    s->r = values[1];
    s->theta = values[2];
    s->phi = values[3];
    s->sigma = values[4];
    free(values);

    skipSearchBookkeeping(f, "stream");
}

/* Reads "<key> %lf, %lf, <count>" into the range: the main area's
 * "r[min,max,steps]:" and the like, or a further cut's
 * "r_cut[min,max,steps][<count>]:", whose bracketed index is read and
 * ignored. */
static int readRange(FILE* f, const char* key, int indexed, double* min, double* max, uint32_t* steps)
{
    skipWhiteSpace(f);
    if (!matchLiteral(f, key))
        return 0;
    if (indexed) {
        unsigned index;
        if (!readerReadCount(f, &index) || !matchLiteral(f, "]:"))
            return 0;
    }
    unsigned n;
    if (fscanf(f, " %lf, %lf,", min, max) != 2 || !readerReadCount(f, &n))
        return 0;
    skipWhiteSpace(f);
    *steps = n;
    return 1;
}

/* Size test, then the shape test; 0 when every cut passes. The totals are
 * stored between the two. */
static int checkCuts(AstronomyParameters* ap, const IntegralArea* cuts, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (integralAreaTooLarge(&cuts[i])) {
            fprintf(stderr, "Integral area { %u, %u, %u } will overflow progress calculation\n",
                    cuts[i].nu_steps, cuts[i].mu_steps, cuts[i].r_steps);
            return 1;
        }
    }

    ap->total_calc_probs = calcTotalCalcProbs(cuts, n);
    ap->number_integrals = n;

    for (uint32_t i = 0; i < n; ++i) {
        const IntegralArea* ia = &cuts[i];
        if (ia->nu_steps == 0 || ia->r_steps == 0 || ia->mu_steps == 0) {
            fprintf(stderr, "Integral area dimensions cannot be 0\n");
            return 1;
        }
        if ((ia->nu_steps % 2) || (ia->r_steps % 2) || (ia->mu_steps % 2)) {
            fprintf(stderr,
                    "Integral area dimensions must be even: cut %d: "
                    "{ nu_steps = %u, mu_steps = %u, r_steps = %u }\n",
                    (int) i, ia->nu_steps, ia->mu_steps, ia->r_steps);
            return 1;
        }
    }
    return 0;
}

static IntegralArea* rejectFile(FILE* f, IntegralArea* cuts, AstronomyParameters* ap, Streams* streams)
{
    fprintf(stderr, "Error reading parameters file\n");
    fclose(f);
    free(cuts);
    free(streams->parameters);
    streams->parameters = NULL;
    streams->number_streams = 0;
    ap->number_streams = 0;
    return NULL;
}

IntegralArea* readLegacyParameters(const char* file, AstronomyParameters* ap, BackgroundParameters* bg,
                                   Streams* streams)
{
    FILE* f = hcOpenResolved(file, "r");
    if (!f) {
        hcPerror("Opening astronomy parameters file '%s'", file);
        return NULL;
    }

    const double version = readParametersVersion(f);

    unsigned numberParameters;
    if (!readKeyCount(f, "number_parameters:", &numberParameters))
        fatalLineError("Error reading number_parameters\n");

    if (fscanf(f, " background_weight: %lf\n", &bg->epsilon) != 1)
        fatalLineError("Error reading background_weight\n");
    if (readerCheckFinite(bg->epsilon, "background_weight"))
        return rejectFile(f, NULL, ap, streams);

    double* values = readModelArray(f, "background_parameters", BACKGROUND_VALUES_USED);
    if (!values)
        return rejectFile(f, NULL, ap, streams);
    for (int i = 0; i < BACKGROUND_VALUES_USED; ++i) {
        if (readerCheckFinite(values[i], "background_parameters: %s", backgroundValueNames[i])) {
            free(values);
            return rejectFile(f, NULL, ap, streams);
        }
    }
    bg->alpha = values[0];
    bg->q = values[1];
    bg->r0 = values[2];
    bg->delta = values[3];
    free(values);

    skipSearchBookkeeping(f, "background");

    unsigned numberStreams, discardedCount;
    if (!readStreamCounts(f, &numberStreams, &discardedCount))
        fatalLineError("Error reading number_streams\n");

    /* A count too large for memory ends the run in the allocator. */
    const uint32_t nStreams = numberStreams;
    streams->number_streams = nStreams;
    ap->number_streams = nStreams;
    streams->parameters =
        nStreams ? (StreamParameters*) hcCalloc((size_t) nStreams, sizeof(StreamParameters)) : NULL;

    for (uint32_t i = 0; i < nStreams; ++i) {
        int rejected = 0;
        readStreamBlock(f, &streams->parameters[i], (int) i, &rejected);
        if (rejected)
            return rejectFile(f, NULL, ap, streams);
    }

    unsigned convolve;
    if (!readKeyCount(f, "convolve:", &convolve))
        fatalLineError("Error reading convolve\n");
    ap->convolve = convolve;

    int sgrCoordinates;
    if (fscanf(f, " sgr_coordinates: %d\n", &sgrCoordinates) != 1)
        fatalLineError("Error reading sgr_coordinates\n");
    if (sgrCoordinates != 0)
        fatalLineError("sgr_coordinates unimplemented\n");

    if (version > defaultParametersVersion) {
        if (fscanf(f, " aux_bg_profile: %d\n", &ap->aux_bg_profile) != 1)
            fatalLineError("Error reading aux_bg_profile\n");
    }

    if (fscanf(f, " wedge: %d\n", &ap->wedge) != 1)
        fatalLineError("Error reading wedge\n");

    IntegralArea mainArea;
    memset(&mainArea, 0, sizeof(mainArea));
    if (!readRange(f, "r[min,max,steps]:", 0, &mainArea.r_min, &mainArea.r_max, &mainArea.r_steps))
        fatalLineError("Error reading r\n");
    if (!readRange(f, "mu[min,max,steps]:", 0, &mainArea.mu_min, &mainArea.mu_max, &mainArea.mu_steps))
        fatalLineError("Error reading mu\n");
    if (!readRange(f, "nu[min,max,steps]:", 0, &mainArea.nu_min, &mainArea.nu_max, &mainArea.nu_steps))
        fatalLineError("Error reading nu\n");
    if (readerCheckCutRanges(&mainArea, "cut 0"))
        return rejectFile(f, NULL, ap, streams);
    calcIntegralStepSizes(&mainArea);

    /* Read wide, so that a count beyond int is refused instead of wrapped. */
    long long numberCuts;
    if (fscanf(f, " number_cuts: %lld\n", &numberCuts) != 1 || numberCuts > INT_MAX)
        fatalLineError("Error reading number_cuts\n");
    if (numberCuts < 0) {
        fprintf(stderr, "Invalid number_cuts: %lld\n", numberCuts);
        return rejectFile(f, NULL, ap, streams);
    }

    const uint32_t nCuts = (uint32_t) numberCuts + 1u;
    IntegralArea* cuts = (IntegralArea*) hcMallocA(readerArrayBytes(nCuts, sizeof(IntegralArea)));
    cuts[0] = mainArea;

    for (uint32_t k = 1; k < nCuts; ++k) {
        IntegralArea* ia = &cuts[k];
        memset(ia, 0, sizeof(*ia));
        if (!readRange(f, "r_cut[min,max,steps][", 1, &ia->r_min, &ia->r_max, &ia->r_steps))
            fatalLineError("Error reading r for integral %u\n", k);
        if (!readRange(f, "mu_cut[min,max,steps][", 1, &ia->mu_min, &ia->mu_max, &ia->mu_steps))
            fatalLineError("Error reading mu for integral %u\n", k);
        if (!readRange(f, "nu_cut[min,max,steps][", 1, &ia->nu_min, &ia->nu_max, &ia->nu_steps))
            fatalLineError("Error reading nu for integral %u\n", k);
        char cutName[32];
        snprintf(cutName, sizeof(cutName), "cut %u", k);
        if (readerCheckCutRanges(ia, cutName))
            return rejectFile(f, cuts, ap, streams);
        calcIntegralStepSizes(ia);
    }

    if (checkCuts(ap, cuts, nCuts))
        return rejectFile(f, cuts, ap, streams);

    fclose(f);
    return cuts;
}
