#include "reader_checks.h"

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "halcyra_util.h"

int readerCheckFinite(FILE* messages, double value, const char* fmt, ...)
{
    if (isfinite(value))
        return 0;
    va_list args;
    va_start(args, fmt);
    vfprintf(messages, fmt, args);
    va_end(args);
    fprintf(messages, " is not a finite number (%.15g)\n", hcPrintable(value));
    return 1;
}

static int checkRange(FILE* messages, const char* cut, const char* name, double min, double max)
{
    if (readerCheckFinite(messages, min, "%s: %s_min", cut, name) || readerCheckFinite(messages, max, "%s: %s_max", cut, name))
        return 1;
    if (min < max)
        return 0;
    fprintf(messages, "%s: %s_min (%.15g) is not below %s_max (%.15g)\n", cut, name, min, name, max);
    return 1;
}

int readerCheckCutRanges(FILE* messages, const IntegralArea* ia, const char* cut)
{
    return checkRange(messages, cut, "r", ia->r_min, ia->r_max) || checkRange(messages, cut, "mu", ia->mu_min, ia->mu_max)
           || checkRange(messages, cut, "nu", ia->nu_min, ia->nu_max);
}

int readerReadCount(FILE* f, unsigned* count)
{
    int c;
    do {
        c = getc(f);
    } while (c != EOF && isspace(c));
    if (c == EOF)
        return 0;
    ungetc(c, f);
    if (c == '-')
        return 0;

    unsigned long long value;
    if (fscanf(f, "%llu", &value) != 1 || value > UINT32_MAX)
        return 0;
    *count = (unsigned) value;
    return 1;
}
