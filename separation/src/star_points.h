/* The reader of the star points file: a count, then l, b and r of every
 * star. */
#ifndef STAR_POINTS_H
#define STAR_POINTS_H

#include "halcyra_util.h"
#include "separation_types.h"

/* Fills sp from the file, opened as io says; 0, or 1 after the message on
 * io->messages, or HC_END_RUN(1) after the allocation's message when the
 * count's array cannot be allocated. The stars array (at least one
 * record) is kept in sp even when a star does not read; release it with
 * free(). */
int readStarPoints(StarPoints* sp, const char* file, const HcIo* io);

#endif
