/* The reader of the legacy parameters file, the line-oriented format that
 * precedes the Lua script. */
#ifndef LEGACY_PARAMETERS_H
#define LEGACY_PARAMETERS_H

#include <stdio.h>

#include "halcyra_util.h"
#include "separation_types.h"

/* What the reader makes of a file. */
enum {
    LEGACY_ACCEPTED = 0,
    LEGACY_REJECTED = 1,       /* after its message; the caller reports the failed read */
    LEGACY_UNREADABLE_LINE = 2 /* a required line did not convert; its message is the last word */
};

/* Fills the model (background, streams, convolve, wedge, the cut counts)
 * and its cuts from the file, opened as io says, messages on io->messages.
 * On any status but LEGACY_ACCEPTED no stream parameters or cuts are kept;
 * a cut count whose array cannot be allocated gives HC_END_RUN(1) after
 * the allocation's message (halcyra_util.h). */
int readLegacyParameters(SearchModel* model, const char* file, const HcIo* io);

/* "name[count]: v1, v2, ...": the count values as a new array (count in
 * *countOut when given), or NULL after "Error reading into %s\n". */
double* readDoubleArrayLine(FILE* f, const char* name, unsigned* countOut, FILE* messages);
int* readIntArrayLine(FILE* f, const char* name, unsigned* countOut, FILE* messages);

#endif
