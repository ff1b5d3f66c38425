/* The star points file: a count, then l, b and r of every star, read with
 * the white-space rules of fscanf so line breaks are free. A count that is
 * not a whole number of 32 bits is refused (%u would wrap a minus sign and
 * stop at a decimal point), and so is a star whose
 * coordinates are not finite or whose distance is not positive: the
 * likelihood takes logarithms of what they give. */
#include "star_points.h"

#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "reader_checks.h"
#include "reader_sizes.h"

/* Star n of count (counted from 1) is finite and lies at a positive
 * distance; else its fault is reported. */
static int starIsUsable(const StarPoint* s, unsigned n, unsigned count, FILE* messages)
{
    if (readerCheckFinite(messages, s->l, "Star point %u of %u: l", n, count)
        || readerCheckFinite(messages, s->b, "Star point %u of %u: b", n, count)
        || readerCheckFinite(messages, s->r, "Star point %u of %u: r", n, count))
        return 0;
    if (!(s->r > 0.0)) {
        fprintf(messages, "Star point %u of %u: r is not a positive distance (%.15g)\n", n, count, s->r);
        return 0;
    }
    return 1;
}

/* A failed read names the system error only when the stream had one. */
static void reportReadFailure(FILE* f, FILE* messages, const char* what)
{
    if (ferror(f))
        hcPerrorTo(messages, "%s", what);
    else
        fprintf(messages, "%s\n", what);
}

/* The count: the first word of the file, all decimal digits (a plus sign
 * allowed, as %u allows it), at most 32 bits. Anything else, "2.9" or
 * "2.0" among them, is refused with its line, so no star is read from
 * what the count left over. */
static int readStarCount(FILE* f, unsigned* count, FILE* messages)
{
    static const char failed[] = "Failed to read number of star points from file";
    unsigned line = 1;
    int c;
    errno = 0;
    while ((c = getc(f)) != EOF && isspace(c)) {
        if (c == '\n')
            ++line;
    }
    if (c == EOF) {
        reportReadFailure(f, messages, failed);
        return 0;
    }

    char word[48];
    size_t n = 0;
    int truncated = 0;
    do {
        if (n + 1 < sizeof(word))
            word[n++] = (char) c;
        else
            truncated = 1;
    } while ((c = getc(f)) != EOF && !isspace(c));
    word[n] = '\0';
    if (c != EOF)
        ungetc(c, f);

    const char* digits = word[0] == '+' ? word + 1 : word;
    int whole = !truncated && *digits != '\0';
    unsigned long long value = 0;
    for (const char* p = digits; whole && *p; ++p) {
        whole = isdigit((unsigned char) *p) && value <= UINT32_MAX;
        value = value * 10u + (unsigned) (*p - '0');
    }
    if (!whole || value > UINT32_MAX) {
        /* A word that starts like a number is named; any other word is no
         * count at all. */
        const int numeric = isdigit((unsigned char) word[0]) || strchr("+-.", word[0]) != NULL;
        if (numeric)
            fprintf(messages, "%s: line %u holds '%s%s', not a whole number from 0 to %u\n", failed, line, word,
                    truncated ? "..." : "", UINT32_MAX);
        else
            fprintf(messages, "%s\n", failed);
        return 0;
    }
    *count = (unsigned) value;
    return 1;
}

int readStarPoints(StarPoints* sp, const char* file, const HcIo* io)
{
    FILE* messages = io->messages;
    FILE* f = hcOpenNamedInput(io, file, "r", "star points file ");
    if (!f)
        return 1;

    unsigned count = 0;
    if (!readStarCount(f, &count, messages)) {
        fclose(f);
        return 1;
    }

    /* At least one record, so an empty list is still a real block. */
    size_t records = count ? (size_t) count : 1;
    sp->number_stars = count;
    sp->stars = (StarPoint*) hcTryMallocA(readerArrayBytes(records, sizeof(StarPoint)), messages);
    if (!sp->stars) {
        sp->number_stars = 0;
        fclose(f);
        return HC_END_RUN(1);
    }

    for (unsigned i = 0; i < count; ++i) {
        StarPoint* s = &sp->stars[i];
        s->unused = 0.0;
        errno = 0;
        if (fscanf(f, "%lf %lf %lf\n", &s->l, &s->b, &s->r) != 3) {
            reportReadFailure(f, messages, "Failed to read star points item");
            fclose(f);
            return 1;
        }
        if (!starIsUsable(s, i + 1, count, messages)) {
            fclose(f);
            return 1;
        }
    }

    fclose(f);
    return 0;
}
