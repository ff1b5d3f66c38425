/* The star points file: a count, then l, b and r of every star, read with
 * the white-space rules of fscanf so line breaks are free. */
#include "star_points.h"

#include <stdio.h>

#include "reader_sizes.h"

int readStarPoints(StarPoints* sp, const char* file, const HcIo* io)
{
    FILE* messages = io->messages;
    FILE* f = hcOpenNamed(io, file, "r");
    if (!f) {
        hcPerrorTo(messages, "Opening star points file '%s'", file);
        return 1;
    }

    unsigned count = 0;
    if (fscanf(f, "%u\n", &count) != 1) {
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
    }

    fclose(f);
    return 0;
}
