/* The fast and exact evaluations inside the IntFp engine, for the tests
 * that hold them to each other: the T0/T1 polynomial that defines the
 * exponential and the 64-bit approximation the double wrappers use where
 * the host has a 64x64-bit multiply; the exact and fast logarithms. */
#ifndef INTFP_INTERNAL_H
#define INTFP_INTERNAL_H

#include <stdint.h>

#include "intfp.h"

/* acc <- the T0/T1 polynomial value of 2^f; f < 2^95 at scale 2^95, acc at
 * scale 2^95; three words, least significant first. */
void intFpExp2Fraction(const uint32_t f[3], uint32_t acc[3]);

/* *mantissa <- 2^f at scale 2^63, less than 3 units below and 1 unit
 * above; false (nothing stored) where the host has no 64x64-bit multiply
 * or f is within 2^-40 of 1. */
bool intFpExp2FractionFast(const uint32_t f[3], uint64_t* mantissa);

/* true where fpExp and fpExp10 take the fast approximation of 2^f for the
 * double (it lies far enough from every midpoint), false where the T0/T1
 * polynomial decides. */
bool intFpExp2FractionDecides(const uint32_t f[3]);

/* intFpToDouble(intFpExp2Scaled(intFpFromDouble(x), k)), always through
 * the T0/T1 polynomial; fpExp and fpExp10 return the same bits. */
double fpExp2ScaledPortable(double x, const IntFpConstant* k);

/* The fast logarithm alone, of |x|: true with *out set where it decides
 * the double, false where the exact path must (or the host has no 128-bit
 * integers, or x is zero, infinite or a NaN). */
bool intFpLogFast(double x, bool base10, double* out);

/* intFpToDouble(intFpLn or intFpLog10 (intFpFromDouble(x))), always through
 * the exact path; fpLog and fpLog10 return the same bits for every finite
 * x. */
double fpLogPortable(double x, bool base10);

#endif
