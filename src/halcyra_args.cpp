#include "halcyra_args.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "halcyra_util.h"

/* The server writes "-np N -p v1 ... vN" and may put further options after
 * the values. popt stops at the first non-option argument, so the block is
 * moved behind everything else: argv[0], then what followed the values,
 * then argv[1] up to the last value. */
const char** hcFixServerArgs(int argc, const char** argv)
{
    int i = 0;
    while (i < argc && strncmp(argv[i], "-np", 3) != 0)
        ++i;
    if (i >= argc || i + 1 >= argc)
        return NULL;

    char* end = NULL;
    unsigned long n = strtoul(argv[i + 1], &end, 10);
    if (*end != '\0') {
        /* No system call failed: a count with a tail is just malformed. */
        fprintf(stderr, "Reading np\n");
        return NULL;
    }

    long remaining = (long) argc - i - 3;
    if (remaining < 0 || n > (unsigned long) remaining || n >= (unsigned long) argc) {
        fprintf(stderr, "Warning: Number of parameters remaining can't match expected: -np = %d\n", (int) n);
        return NULL;
    }

    if (i + 2 >= argc || strncmp(argv[i + 2], "-p", 2) != 0) {
        fprintf(stderr, "Didn't find expected p argument\n");
        return NULL;
    }

    if (i + 3 >= argc)
        return NULL;

    /* argc entries; the extra terminating entry is never counted. */
    const char** out = (const char**) hcMalloc(((size_t) argc + 1) * sizeof(const char*));
    int k = 0;
    out[k++] = argv[0];
    for (int j = i + 3 + (int) n; j < argc; ++j)
        out[k++] = argv[j];
    for (int j = 1; k < argc; ++j)
        out[k++] = argv[j];
    out[argc] = NULL;
    return out;
}

int hcReadOptions(poptContext context)
{
    int rc;
    int values = 0;
    while ((rc = poptGetNextOpt(context)) >= 0)
        values |= rc;

    if (rc < -1) {
        fprintf(stderr, "Argument parsing error: %s: %s\n", poptBadOption(context, 0), poptStrerror(rc));
        return -1;
    }
    return values;
}

/* popt owns its leftover texts and frees them with the context, so the
 * array and copies of the texts are made as one block: a single free()
 * releases both, and the texts outlive the option context. */
const char** hcCopyArgs(const char** args, unsigned* countOut)
{
    unsigned count = 0;
    size_t textBytes = 0;
    if (args) {
        while (args[count]) {
            textBytes += strlen(args[count]) + 1;
            ++count;
        }
    }

    *countOut = count;
    if (count == 0)
        return NULL;

    size_t pointerBytes = ((size_t) count + 1) * sizeof(const char*);
    char* block = (char*) hcMalloc(pointerBytes + textBytes);
    const char** copy = (const char**) block;
    char* text = block + pointerBytes;
    for (unsigned i = 0; i < count; ++i) {
        size_t len = strlen(args[i]) + 1;
        memcpy(text, args[i], len);
        copy[i] = text;
        text += len;
    }
    copy[count] = NULL;
    return copy;
}

double* hcParseFitParameters(const char** args, unsigned count)
{
    if (!args || count == 0)
        return NULL;

    double* values = (double*) hcMalloc(count * sizeof(double));
    for (unsigned i = 0; i < count; ++i) {
        if (hcConvertFitParameter(args[i], &values[i], stderr)) {
            free(values);
            return NULL;
        }
    }
    return values;
}

int hcConvertFitParameter(const char* text, double* value, FILE* messages)
{
    char* end = NULL;
    errno = 0;
    const double v = strtod(text, &end);
    if (errno != 0) {
        if (messages)
            hcPerrorTo(messages, "Error parsing command line fit parameters at '%s'", text);
        return 1;
    }
    if (end == text || *end != '\0') {
        if (messages)
            fprintf(messages, "Error parsing command line fit parameters at '%s': not a number\n", text);
        return 1;
    }
    *value = v;
    return 0;
}

uint32_t hcSeedRandom(dsfmt_t* state, int seed, int setSeed)
{
    uint32_t s = setSeed ? (uint32_t) seed : (uint32_t) time(NULL);
    dsfmt_chk_init_gen_rand(state, s, DSFMT_MEXP);
    return s;
}
