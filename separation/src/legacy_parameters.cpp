/* The legacy parameters file: a fixed sequence of "key: value" lines and
 * array lines, read with the white-space rules of fscanf (a blank or
 * newline in a pattern matches any run of white space, including none).
 * The search bookkeeping of the format (steps, bounds, optimise flags) is
 * read past and discarded.
 *
 * A required scalar or range line that does not convert ends the run at
 * once; the arrays the model needs and the tests over the cuts reject the
 * file instead, and the caller reports the failure. */
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"
#include "parameters.h"
#include "reader_sizes.h"

/* The version that files without a parameters_version line have. */
static const double defaultParametersVersion = 0.01;

/* Values of the two arrays that are copied into the model. */
enum { BACKGROUND_VALUES_USED = 4, STREAM_VALUES_USED = 5 };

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
    int end = -1;
    if (!matchLiteral(f, name) || fscanf(f, "[%u]:%n", &count, &end) != 1 || end < 0) {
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

    double* values = readModelArray(f, "stream_parameters", STREAM_VALUES_USED);
    if (!values) {
        *rejected = 1;
        return;
    }
    s->mu = values[0];
    s->r = values[1];
    s->theta = values[2];
    s->phi = values[3];
    s->sigma = values[4];
    free(values);

    skipSearchBookkeeping(f, "stream");
}

/* Reads "<name>_cut[min,max,steps][%u]: %lf, %lf, %u" into the range. */
static int readCutRange(FILE* f, const char* pattern, double* min, double* max, uint32_t* steps)
{
    unsigned index, n;
    if (fscanf(f, pattern, &index, min, max, &n) != 4)
        return 0;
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
    if (fscanf(f, " number_parameters: %u\n", &numberParameters) != 1)
        fatalLineError("Error reading number_parameters\n");

    if (fscanf(f, " background_weight: %lf\n", &bg->epsilon) != 1)
        fatalLineError("Error reading background_weight\n");

    double* values = readModelArray(f, "background_parameters", BACKGROUND_VALUES_USED);
    if (!values)
        return rejectFile(f, NULL, ap, streams);
    bg->alpha = values[0];
    bg->q = values[1];
    bg->r0 = values[2];
    bg->delta = values[3];
    free(values);

    skipSearchBookkeeping(f, "background");

    int numberStreams;
    unsigned discardedCount;
    if (fscanf(f, " number_streams: %d, %u\n", &numberStreams, &discardedCount) != 2)
        fatalLineError("Error reading number_streams\n");

    /* A negative count becomes a huge unsigned one, which the allocator
     * cannot satisfy and reports itself. */
    const uint32_t nStreams = (uint32_t) numberStreams;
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

    int convolve;
    if (fscanf(f, " convolve: %d\n", &convolve) != 1)
        fatalLineError("Error reading convolve\n");
    ap->convolve = (uint32_t) convolve;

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
    if (fscanf(f, " r[min,max,steps]: %lf, %lf, %u\n", &mainArea.r_min, &mainArea.r_max, &mainArea.r_steps) != 3)
        fatalLineError("Error reading r\n");
    if (fscanf(f, " mu[min,max,steps]: %lf, %lf, %u\n", &mainArea.mu_min, &mainArea.mu_max, &mainArea.mu_steps) != 3)
        fatalLineError("Error reading mu\n");
    if (fscanf(f, " nu[min,max,steps]: %lf, %lf, %u\n", &mainArea.nu_min, &mainArea.nu_max, &mainArea.nu_steps) != 3)
        fatalLineError("Error reading nu\n");
    calcIntegralStepSizes(&mainArea);

    int numberCuts;
    if (fscanf(f, " number_cuts: %d\n", &numberCuts) != 1)
        fatalLineError("Error reading number_cuts\n");
    if (numberCuts < 0) {
        fprintf(stderr, "Invalid number_cuts: %d\n", numberCuts);
        return rejectFile(f, NULL, ap, streams);
    }

    const uint32_t nCuts = (uint32_t) numberCuts + 1u;
    IntegralArea* cuts = (IntegralArea*) hcMallocA(readerArrayBytes(nCuts, sizeof(IntegralArea)));
    cuts[0] = mainArea;

    for (uint32_t k = 1; k < nCuts; ++k) {
        IntegralArea* ia = &cuts[k];
        memset(ia, 0, sizeof(*ia));
        if (!readCutRange(f, " r_cut[min,max,steps][%u]: %lf, %lf, %u\n", &ia->r_min, &ia->r_max, &ia->r_steps))
            fatalLineError("Error reading r for integral %u\n", k);
        if (!readCutRange(f, " mu_cut[min,max,steps][%u]: %lf, %lf, %u\n", &ia->mu_min, &ia->mu_max,
                          &ia->mu_steps))
            fatalLineError("Error reading mu for integral %u\n", k);
        if (!readCutRange(f, " nu_cut[min,max,steps][%u]: %lf, %lf, %u\n", &ia->nu_min, &ia->nu_max,
                          &ia->nu_steps))
            fatalLineError("Error reading nu for integral %u\n", k);
        calcIntegralStepSizes(ia);
    }

    if (checkCuts(ap, cuts, nCuts))
        return rejectFile(f, cuts, ap, streams);

    fclose(f);
    return cuts;
}
