/* The legacy parameters file: a fixed sequence of "key: value" lines and
 * array lines, read with the white-space rules of fscanf (a blank or
 * newline in a pattern matches any run of white space, including none).
 * The search bookkeeping of the format (steps, bounds, optimise flags) is
 * read past and discarded.
 *
 * A required scalar or range line that does not convert stops the reading
 * at once with its own message (the worker ends the run there); the arrays
 * the model needs, the values the model keeps (which must be finite, with
 * every range of a cut running upward) and the tests over the cuts reject
 * the file instead, and the caller reports the failure. Counts are read
 * with readerReadCount, which refuses a minus sign, a value beyond 32 bits
 * where %u would wrap and a fraction where %u would stop short; integers
 * with readerReadInt, which names a value beyond int where %d would
 * saturate. */
#include "legacy_parameters.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "reader_checks.h"
#include "reader_sizes.h"

/* The version that files without a parameters_version line have. */
static const double defaultParametersVersion = 0.01;

/* Values of the two arrays that are copied into the model. */
enum { BACKGROUND_VALUES_USED = 4, STREAM_VALUES_USED = 5 };

static const char* const backgroundValueNames[BACKGROUND_VALUES_USED] = { "alpha", "q", "r0", "delta" };
static const char* const streamValueNames[STREAM_VALUES_USED] = { "mu", "r", "theta", "phi", "sigma" };

static int lineError(FILE* messages, const char* fmt, ...) HC_PRINTF(2, 3);

/* Reports a required line that does not convert; the reading stops. */
static int lineError(FILE* messages, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vfprintf(messages, fmt, args);
    va_end(args);
    return LEGACY_UNREADABLE_LINE;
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
                           int (*readValue)(FILE*, void*, const char*, FILE*), FILE* messages)
{
    if (countOut)
        *countOut = 0;

    skipWhiteSpace(f);
    unsigned count = 0;
    if (!matchLiteral(f, name) || !matchLiteral(f, "[") || !readerReadCount(f, &count) || !matchLiteral(f, "]:")) {
        fprintf(messages, "Error reading into %s\n", name);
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
        if (!ok || !readValue(f, values + (size_t) i * elementSize, name, messages)) {
            fprintf(messages, "Error reading into %s\n", name);
            free(values);
            return NULL;
        }
    }

    skipWhiteSpace(f);
    if (countOut)
        *countOut = count;
    return values;
}

static int readDoubleValue(FILE* f, void* out, const char*, FILE*)
{
    return fscanf(f, "%lf", (double*) out) == 1;
}

static int readIntValue(FILE* f, void* out, const char* name, FILE* messages)
{
    return readerReadInt(f, (int*) out, name, messages);
}

double* readDoubleArrayLine(FILE* f, const char* name, unsigned* countOut, FILE* messages)
{
    return (double*) readArrayLine(f, name, countOut, sizeof(double), readDoubleValue, messages);
}

int* readIntArrayLine(FILE* f, const char* name, unsigned* countOut, FILE* messages)
{
    return (int*) readArrayLine(f, name, countOut, sizeof(int), readIntValue, messages);
}

/* Reads past the search bookkeeping after a parameter array: <prefix>_step,
 * <prefix>_min, <prefix>_max and optimize_parameter. A failure has been
 * reported by the array reader, and reading goes on from where the input
 * stands. */
static void skipSearchBookkeeping(FILE* f, const char* prefix, FILE* messages)
{
    static const char* const suffixes[] = { "_step", "_min", "_max" };
    for (const char* suffix : suffixes) {
        char name[64];
        snprintf(name, sizeof(name), "%s%s", prefix, suffix);
        free(readDoubleArrayLine(f, name, NULL, messages));
    }
    free(readIntArrayLine(f, "optimize_parameter", NULL, messages));
}

/* An array whose first values go into the model: NULL when it does not
 * read or has fewer than `used` values. */
static double* readModelArray(FILE* f, const char* name, unsigned used, FILE* messages)
{
    unsigned count = 0;
    double* values = readDoubleArrayLine(f, name, &count, messages);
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

/* "<key> <int>", the value named by the key without its colon when it is
 * beyond the range of int. */
static int readKeyInt(FILE* f, const char* key, int* value, FILE* messages)
{
    skipWhiteSpace(f);
    if (!matchLiteral(f, key))
        return 0;
    char name[32];
    snprintf(name, sizeof(name), "%.*s", (int) strlen(key) - 1, key);
    if (!readerReadInt(f, value, name, messages))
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

/* The version line is optional. Only a line that starts like it is tried,
 * so a file without it keeps the next key intact. */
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

/* One stream's lines; LEGACY_ACCEPTED, or the status that stops the file. */
static int readStreamBlock(FILE* f, StreamParameters* s, int index, FILE* messages)
{
    double discarded;
    int flag;

    if (fscanf(f, " stream_weight: %lf\n", &s->epsilon) != 1)
        return lineError(messages, "Error reading stream_weight for stream %d\n", index);
    if (fscanf(f, " stream_weight_step: %lf\n", &discarded) != 1)
        return lineError(messages, "Error reading stream_weight_step for stream %d\n", index);
    if (fscanf(f, " stream_weight_min: %lf\n", &discarded) != 1)
        return lineError(messages, "Error reading stream_weight_min for stream %d\n", index);
    if (fscanf(f, " stream_weight_max: %lf\n", &discarded) != 1)
        return lineError(messages, "Error reading stream_weight_max for stream %d\n", index);
    if (!readKeyInt(f, "optimize_weight:", &flag, messages))
        return lineError(messages, "Error reading optimize_weight for stream %d\n", index);

    if (readerCheckFinite(messages, s->epsilon, "stream_weight for stream %d", index))
        return LEGACY_REJECTED;

    double* values = readModelArray(f, "stream_parameters", STREAM_VALUES_USED, messages);
    if (!values)
        return LEGACY_REJECTED;
    for (int i = 0; i < STREAM_VALUES_USED; ++i) {
        if (readerCheckFinite(messages, values[i], "stream_parameters for stream %d: %s", index,
                              streamValueNames[i])) {
            free(values);
            return LEGACY_REJECTED;
        }
    }
    s->mu = values[0];
    s->r = values[1];
    s->theta = values[2];
    s->phi = values[3];
    s->sigma = values[4];
    free(values);

    skipSearchBookkeeping(f, "stream", messages);
    return LEGACY_ACCEPTED;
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
static int checkCuts(AstronomyParameters* ap, const IntegralArea* cuts, uint32_t n, FILE* messages)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (integralAreaTooLarge(&cuts[i])) {
            fprintf(messages, "Integral area { %u, %u, %u } will overflow progress calculation\n",
                    cuts[i].nu_steps, cuts[i].mu_steps, cuts[i].r_steps);
            return 1;
        }
    }

    ap->total_calc_probs = calcTotalCalcProbs(cuts, n);
    ap->number_integrals = n;

    for (uint32_t i = 0; i < n; ++i) {
        const IntegralArea* ia = &cuts[i];
        if (ia->nu_steps == 0 || ia->r_steps == 0 || ia->mu_steps == 0) {
            fprintf(messages, "Integral area dimensions cannot be 0\n");
            return 1;
        }
        if ((ia->nu_steps % 2) || (ia->r_steps % 2) || (ia->mu_steps % 2)) {
            fprintf(messages,
                    "Integral area dimensions must be even: cut %d: "
                    "{ nu_steps = %u, mu_steps = %u, r_steps = %u }\n",
                    (int) i, ia->nu_steps, ia->mu_steps, ia->r_steps);
            return 1;
        }
    }
    return 0;
}

/* Ends the reading with status: the message of a rejected file, the file
 * closed and nothing of the model kept. */
static int stopReading(FILE* f, int status, IntegralArea* cuts, SearchModel* model, FILE* messages)
{
    if (status == LEGACY_REJECTED)
        fprintf(messages, "Error reading parameters file\n");
    fclose(f);
    free(cuts);
    free(model->streams.parameters);
    model->streams.parameters = NULL;
    model->streams.number_streams = 0;
    model->ap.number_streams = 0;
    return status;
}

static int readCuts(FILE* f, IntegralArea* cuts, uint32_t nCuts, FILE* messages)
{
    for (uint32_t k = 1; k < nCuts; ++k) {
        IntegralArea* ia = &cuts[k];
        memset(ia, 0, sizeof(*ia));
        if (!readRange(f, "r_cut[min,max,steps][", 1, &ia->r_min, &ia->r_max, &ia->r_steps))
            return lineError(messages, "Error reading r for integral %u\n", k);
        if (!readRange(f, "mu_cut[min,max,steps][", 1, &ia->mu_min, &ia->mu_max, &ia->mu_steps))
            return lineError(messages, "Error reading mu for integral %u\n", k);
        if (!readRange(f, "nu_cut[min,max,steps][", 1, &ia->nu_min, &ia->nu_max, &ia->nu_steps))
            return lineError(messages, "Error reading nu for integral %u\n", k);
        char cutName[32];
        snprintf(cutName, sizeof(cutName), "cut %u", k);
        if (readerCheckCutRanges(messages, ia, cutName))
            return LEGACY_REJECTED;
        calcIntegralStepSizes(ia);
    }
    return LEGACY_ACCEPTED;
}

/* Everything up to number_cuts; the main area into *mainArea. */
static int readModelLines(FILE* f, SearchModel* model, IntegralArea* mainArea, int* numberCuts, FILE* messages)
{
    AstronomyParameters* ap = &model->ap;
    BackgroundParameters* bg = &model->bg;
    Streams* streams = &model->streams;

    const double version = readParametersVersion(f);

    unsigned numberParameters;
    if (!readKeyCount(f, "number_parameters:", &numberParameters))
        return lineError(messages, "Error reading number_parameters\n");

    if (fscanf(f, " background_weight: %lf\n", &bg->epsilon) != 1)
        return lineError(messages, "Error reading background_weight\n");
    if (readerCheckFinite(messages, bg->epsilon, "background_weight"))
        return LEGACY_REJECTED;

    double* values = readModelArray(f, "background_parameters", BACKGROUND_VALUES_USED, messages);
    if (!values)
        return LEGACY_REJECTED;
    for (int i = 0; i < BACKGROUND_VALUES_USED; ++i) {
        if (readerCheckFinite(messages, values[i], "background_parameters: %s", backgroundValueNames[i])) {
            free(values);
            return LEGACY_REJECTED;
        }
    }
    bg->alpha = values[0];
    bg->q = values[1];
    bg->r0 = values[2];
    bg->delta = values[3];
    free(values);

    skipSearchBookkeeping(f, "background", messages);

    unsigned numberStreams, discardedCount;
    if (!readStreamCounts(f, &numberStreams, &discardedCount))
        return lineError(messages, "Error reading number_streams\n");

    /* A count too large for memory ends the run in the allocator. */
    const uint32_t nStreams = numberStreams;
    streams->number_streams = nStreams;
    ap->number_streams = nStreams;
    streams->parameters =
        nStreams ? (StreamParameters*) hcCalloc((size_t) nStreams, sizeof(StreamParameters)) : NULL;

    for (uint32_t i = 0; i < nStreams; ++i) {
        int rc = readStreamBlock(f, &streams->parameters[i], (int) i, messages);
        if (rc)
            return rc;
    }

    unsigned convolve;
    if (!readKeyCount(f, "convolve:", &convolve))
        return lineError(messages, "Error reading convolve\n");
    ap->convolve = convolve;

    int sgrCoordinates;
    if (!readKeyInt(f, "sgr_coordinates:", &sgrCoordinates, messages))
        return lineError(messages, "Error reading sgr_coordinates\n");
    if (sgrCoordinates != 0)
        return lineError(messages, "sgr_coordinates unimplemented\n");

    if (version > defaultParametersVersion) {
        if (!readKeyInt(f, "aux_bg_profile:", &ap->aux_bg_profile, messages))
            return lineError(messages, "Error reading aux_bg_profile\n");
    }

    if (!readKeyInt(f, "wedge:", &ap->wedge, messages))
        return lineError(messages, "Error reading wedge\n");

    memset(mainArea, 0, sizeof(*mainArea));
    if (!readRange(f, "r[min,max,steps]:", 0, &mainArea->r_min, &mainArea->r_max, &mainArea->r_steps))
        return lineError(messages, "Error reading r\n");
    if (!readRange(f, "mu[min,max,steps]:", 0, &mainArea->mu_min, &mainArea->mu_max, &mainArea->mu_steps))
        return lineError(messages, "Error reading mu\n");
    if (!readRange(f, "nu[min,max,steps]:", 0, &mainArea->nu_min, &mainArea->nu_max, &mainArea->nu_steps))
        return lineError(messages, "Error reading nu\n");
    if (readerCheckCutRanges(messages, mainArea, "cut 0"))
        return LEGACY_REJECTED;
    calcIntegralStepSizes(mainArea);

    int cutsRead;
    if (!readKeyInt(f, "number_cuts:", &cutsRead, messages))
        return lineError(messages, "Error reading number_cuts\n");
    if (cutsRead < 0) {
        fprintf(messages, "Invalid number_cuts: %d\n", cutsRead);
        return LEGACY_REJECTED;
    }
    *numberCuts = cutsRead;
    return LEGACY_ACCEPTED;
}

int readLegacyParameters(SearchModel* model, const char* file, const HcIo* io)
{
    FILE* messages = io->messages;
    FILE* f = hcOpenNamedInput(io, file, "r", "astronomy parameters file ");
    if (!f)
        return LEGACY_REJECTED;

    IntegralArea mainArea;
    int numberCuts = 0;
    int rc = readModelLines(f, model, &mainArea, &numberCuts, messages);
    if (rc)
        return stopReading(f, rc, NULL, model, messages);

    const uint32_t nCuts = (uint32_t) numberCuts + 1u;
    IntegralArea* cuts = (IntegralArea*) hcTryMallocA(readerArrayBytes(nCuts, sizeof(IntegralArea)), messages);
    if (!cuts)
        return stopReading(f, HC_END_RUN(1), NULL, model, messages);
    cuts[0] = mainArea;

    rc = readCuts(f, cuts, nCuts, messages);
    if (!rc && checkCuts(&model->ap, cuts, nCuts, messages))
        rc = LEGACY_REJECTED;
    if (rc)
        return stopReading(f, rc, cuts, model, messages);

    fclose(f);
    model->cuts = cuts;
    return LEGACY_ACCEPTED;
}
