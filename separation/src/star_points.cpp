/* The star points file: a count, then l, b and r of every star, read with
 * the white-space rules of fscanf so line breaks are free. A count with a
 * minus sign is refused (%u would wrap it), and so is a star whose
 * coordinates are not finite or whose distance is not positive: the
 * likelihood takes logarithms of what they give. */
#include <stdio.h>

#include "halcyra_util.h"
#include "parameters.h"
#include "reader_checks.h"
#include "reader_sizes.h"

/* Star n of count (counted from 1) is finite and lies at a positive
 * distance; else its fault is reported. */
static int starIsUsable(const StarPoint* s, unsigned n, unsigned count)
{
    if (readerCheckFinite(s->l, "Star point %u of %u: l", n, count)
        || readerCheckFinite(s->b, "Star point %u of %u: b", n, count)
        || readerCheckFinite(s->r, "Star point %u of %u: r", n, count))
        return 0;
    if (!(s->r > 0.0)) {
        fprintf(stderr, "Star point %u of %u: r is not a positive distance (%.15g)\n", n, count, s->r);
        return 0;
    }
    return 1;
}

int readStarPoints(StarPoints* sp, const char* file)
{
    FILE* f = hcOpenResolved(file, "r");
    if (!f) {
        hcPerror("Opening star points file '%s'", file);
        return 1;
    }

    unsigned count = 0;
    if (!readerReadCount(f, &count)) {
        hcPerror("Failed to read number of star points from file\n");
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
            hcPerror("Failed to read star points item\n");
            fclose(f);
            return 1;
        }
        if (!starIsUsable(s, i + 1, count)) {
            fclose(f);
            return 1;
        }
    }

    fclose(f);
    return 0;
}
