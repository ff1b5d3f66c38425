/* Checks of the values the readers store in the model: every number a run
 * computes with must be finite, a star must lie at a positive distance and
 * every range of a cut must run from a smaller to a larger value within its
 * coordinate's domain; a count or an integer must be what its text says. A
 * failing check prints one line on the messages stream that names the value
 * and where it was found, and returns 1 (0 for the reading functions); the
 * reader then fails as for any other unusable input. */
#ifndef READER_CHECKS_H
#define READER_CHECKS_H

#include <stdio.h>

#include "halcyra_util.h"
#include "separation_types.h"

/* 0 for a finite value; else "<name> is not a finite number (<value>)\n",
 * the name formatted from fmt. */
int readerCheckFinite(FILE* messages, double value, const char* fmt, ...) HC_PRINTF(3, 4);

/* 0 when the r, mu and nu ranges of the cut are finite with min < max and
 * nu lies within [-90, 90]; else one line for the first fault, in the order
 * r, mu, nu, then the nu domain:
 * "<cut>: r_min is not a finite number (nan)\n",
 * "<cut>: r_min (22) is not below r_max (16)\n" or
 * "<cut>: nu_min (-180) is outside [-90, 90]\n". */
int readerCheckCutRanges(FILE* messages, const IntegralArea* ia, const char* cut);

/* Reads a count as %u does (leading white space skipped, decimal digits,
 * an optional plus sign) and returns 1; returns 0, leaving the offending
 * character unread, for a count with a minus sign, which %u would accept
 * and wrap (-2 as 4294967294), for one beyond 32 bits, which %u
 * truncates or saturates depending on the C library, and for digits that
 * run on into something other than white space, a comma or a closing
 * bracket (a count of "2.9" is no count of 2). */
int readerReadCount(FILE* f, unsigned* count);

/* Reads a signed 32-bit integer as %d does and returns 1; returns 0 for
 * text that does not convert, and for a value beyond the range of int
 * (which %d saturates), then printing "<name> (<text>) is out of the range
 * of a 32-bit integer\n". */
int readerReadInt(FILE* f, int* value, const char* name, FILE* messages);

#endif
