/* HC_INVARIANT(condition): a condition the code after it relies on and that
 * no input can break, only a fault of the program. Where
 * HALCYRA_CHECK_INVARIANTS is defined (the sanitizer and fuzzing builds, or
 * any build configured with -DHALCYRA_CHECK_INVARIANTS=ON) a false condition
 * prints "Invariant failed: <condition> (<file>:<line>)" on standard error
 * and aborts. Elsewhere, as assert() under NDEBUG, the condition is compiled
 * but never evaluated, and the program's code is what it is without it. */
#ifndef HALCYRA_INVARIANT_H
#define HALCYRA_INVARIANT_H

#ifdef HALCYRA_CHECK_INVARIANTS
#include <stdio.h>
#include <stdlib.h>

static inline void hcInvariantFailed(const char* condition, const char* file, int line)
{
    fprintf(stderr, "Invariant failed: %s (%s:%d)\n", condition, file, line);
    abort();
}

#define HC_INVARIANT(condition) \
    ((condition) ? (void) 0 : hcInvariantFailed(#condition, __FILE__, __LINE__))
#else
#define HC_INVARIANT(condition) ((void) sizeof(!(condition)))
#endif

#endif
