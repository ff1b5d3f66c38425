/* The integer-only arithmetic of prob_arm_novfp on IntFp values, exposed
 * for the tests. All of it uses integer instructions only. */
#ifndef PROBABILITIES_ARM_NOVFP_H
#define PROBABILITIES_ARM_NOVFP_H

#include <stdint.h>

#include "intfp.h"

/* Product from three of the four 32 x 32-bit partial products (the low
 * halves' product is dropped); a zero operand gives zero. */
IntFp novfpMul(IntFp a, IntFp b);

/* a * a by the same rule. */
IntFp novfpSquare(IntFp a);

/* Sum; bits shifted out of the smaller operand are dropped. */
IntFp novfpAdd(IntFp a, IntFp b);

/* Square root of v >= 0 from the segment table; the square root of zero is
 * zero. */
IntFp novfpSqrt(IntFp v);

/* 1 / d for a non-zero d: table seed and four Newton steps. */
IntFp novfpReciprocal(IntFp d);

/* e^(-s) for s >= 0, by the power-of-two table; zero once s * log2 e
 * reaches 1024. */
IntFp novfpExpNeg(IntFp s);

/* Conversions between the bit patterns of doubles and IntFp; the kernel's
 * own copies of the engine's rules. */
IntFp novfpFromDouble(double x);
double novfpToDouble(IntFp x);

#endif
