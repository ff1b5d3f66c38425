/*
 * Guards the numbers taken from input in two ways. The range checks look at values already stored
 * and return 1 after printing one line, while the two reading functions parse straight from the
 * stream and return 0 on failure. Both readers look one character past the digits and push it
 * back, so the caller's parser still finds the separator. Their output value is written only on
 * success.
 */
#include "reader_checks.h"

#include <ctype.h>
#include <limits.h>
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
    // Finiteness comes first because an infinite bound could pass the comparison below. The ||
    // stops at the first fault, so one line at most is printed.
    if (readerCheckFinite(messages, min, "%s: %s_min", cut, name) || readerCheckFinite(messages, max, "%s: %s_max", cut, name))
        return 1;
    if (min < max)
        return 0;
    fprintf(messages, "%s: %s_min (%.15g) is not below %s_max (%.15g)\n", cut, name, min, name, max);
    return 1;
}

/* nu is a latitude across the wedge's great circle: the volume of a nu step
 * is its width in sin nu, which turns negative beyond the poles. */
static int checkLatitude(FILE* messages, const char* cut, const char* name, double value)
{
    // Both poles are accepted, and a NaN would fail the test because it is written as what must
    // hold.
    if (value >= -90.0 && value <= 90.0)
        return 0;
    fprintf(messages, "%s: %s (%.15g) is outside [-90, 90]\n", cut, name, value);
    return 1;
}

int readerCheckCutRanges(FILE* messages, const IntegralArea* ia, const char* cut)
{
    return checkRange(messages, cut, "r", ia->r_min, ia->r_max) || checkRange(messages, cut, "mu", ia->mu_min, ia->mu_max)
           || checkRange(messages, cut, "nu", ia->nu_min, ia->nu_max)
           || checkLatitude(messages, cut, "nu_min", ia->nu_min) || checkLatitude(messages, cut, "nu_max", ia->nu_max);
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
    // Read into a type wider than the result, so that 4294967296 is seen as too large instead of
    // wrapping to 0.
    if (fscanf(f, "%llu", &value) != 1 || value > UINT32_MAX)
        return 0;
    /* A count ends where its item does: "2.9" or "8e1" is no count. */
    c = getc(f);
    if (c != EOF)
        ungetc(c, f);
    if (c != EOF && !isspace(c) && c != ',' && c != ']')
        return 0;
    *count = (unsigned) value;
    return 1;
}

int readerReadInt(FILE* f, int* value, const char* name, FILE* messages)
{
    int c;
    do {
        c = getc(f);
    } while (c != EOF && isspace(c));

    /* The sign and the digits, as %d takes them; a long run of digits is
     * kept in part for the message. */
    char text[40];
    size_t n = 0;
    int truncated = 0;
    if (c == '+' || c == '-') {
        text[n++] = (char) c;
        c = getc(f);
    }
    int digits = 0;
    long long v = 0;
    int overflow = 0;
    while (c != EOF && isdigit(c)) {
        // Keeps at most 39 characters, sign included, which leaves room for the terminator. Later
        // digits still count towards the value.
        if (n + 1 < sizeof(text))
            text[n++] = (char) c;
        else
            truncated = 1;
        // The bound guarantees that v * 10 + 9 still fits. Once it is passed v stays put, but the
        // loop goes on so that the whole number is consumed.
        if (v > (LLONG_MAX - 9) / 10)
            overflow = 1;
        else
            v = v * 10 + (c - '0');
        ++digits;
        c = getc(f);
    }
    text[n] = '\0';
    if (c != EOF)
        ungetc(c, f);
    // Text that is no integer fails without a message; only the range check below prints one.
    if (!digits || (c != EOF && !isspace(c) && c != ',' && c != ']'))
        return 0;

    // The sign is applied before the range check, so -2147483648 is accepted and 2147483648 is
    // refused.
    if (text[0] == '-')
        v = -v;
    if (overflow || v > INT_MAX || v < INT_MIN) {
        fprintf(messages, "%s (%s%s) is out of the range of a 32-bit integer\n", name, text, truncated ? "..." : "");
        return 0;
    }
    *value = (int) v;
    return 1;
}
