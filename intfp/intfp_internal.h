/* The two evaluations of 2^f inside the IntFp exponential, for the tests
 * that hold them to each other: the T0/T1 polynomial that defines the
 * result and the 64-bit approximation the double wrappers use where the
 * host has a 64x64-bit multiply. */
#ifndef INTFP_INTERNAL_H
#define INTFP_INTERNAL_H

#include <stdint.h>

#include "intfp.h"

/* acc <- the T0/T1 polynomial value of 2^f; f < 2^95 at scale 2^95, acc at
 * scale 2^95; three words, least significant first. */
void intFpExp2Fraction(const uint32_t f[3], uint32_t acc[3]);

/* *mantissa <- 2^f at scale 2^63 within 8 units; false (nothing stored)
 * where the host has no 64x64-bit multiply or f is within 2^-40 of 1. */
bool intFpExp2FractionFast(const uint32_t f[3], uint64_t* mantissa);

/* intFpToDouble(intFpExp2Scaled(intFpFromDouble(x), k)), always through
 * the T0/T1 polynomial; fpExp and fpExp10 return the same bits. */
double fpExp2ScaledPortable(double x, const IntFpConstant* k);

#endif
