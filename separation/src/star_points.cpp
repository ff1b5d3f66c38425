/* The star points file: a count, then l, b and r of every star, read with
 * the white-space rules of fscanf so line breaks are free. A count with a
 * minus sign is refused (%u would wrap it), and so is a star whose
 * coordinates are not finite or whose distance is not positive: the
 * likelihood takes logarithms of what they give. */
#include "star_points.h"

#include <stdio.h>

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

int readStarPoints(StarPoints* sp, const char* file, const HcIo* io)
{
    FILE* messages = io->messages;
    FILE* f = hcOpenNamed(io, file, "r");
    if (!f) {
        hcPerrorTo(messages, "Opening star points file '%s'", file);
        return 1;
    }

    unsigned count = 0;
    if (!readerReadCount(f, &count)) {
        hcPerrorTo(messages, "Failed to read number of star points from file\n");
        fclose(f);
        return 1;
    }

    /* At least one record, so an empty list is still a real block. */
    size_t records = count ? (size_t) count : 1;
    sp->number_stars = count;
    sp->stars = (StarPoint*) hcMallocA(readerArrayBytes(records, sizeof(StarPoint)));

    for (unsigned i = 0; i < count; ++i) {
        StarPoint* s = &sp->stars[i];
        s->unused = 0.0;
        if (fscanf(f, "%lf %lf %lf\n", &s->l, &s->b, &s->r) != 3) {
            hcPerrorTo(messages, "Failed to read star points item\n");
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
