/* The forms of prob_arm_novfp and the choice of the one that runs, and its
 * integer-only arithmetic on IntFp values, exposed for the tests. All of it
 * uses integer instructions only (the AVX2 form's leading-zero count aside,
 * see probabilities_arm_novfp_avx2.cpp).
 *
 * Every form gives the same bits: the vector forms compute one point per
 * lane with the portable form's operations, the ARM form the same integers
 * in its own instruction sequences, and every sum still takes its terms in
 * point order. The form that runs is chosen once, at start-up,
 * from the processor's features (the widest it has); a build configured
 * with HALCYRA_NOVFP_FORM (a test-only switch, see tests/CMakeLists.txt)
 * starts with that form instead. */
#ifndef PROBABILITIES_ARM_NOVFP_H
#define PROBABILITIES_ARM_NOVFP_H

#include <stdint.h>

#include <stddef.h>

#include "intfp.h"

typedef enum {
    NOVFP_FORM_PORTABLE = 0, /* one point at a time (blocks of four on 64-bit hosts) */
    NOVFP_FORM_AVX2,         /* x86-64: 16 points in four vectors of AVX2 lanes */
    NOVFP_FORM_AVX512,       /* x86-64: 32 points in four vectors of AVX-512 lanes */
    NOVFP_FORM_ARM,          /* 32-bit ARM in ARM state: one point at a time, no branch */
    NOVFP_FORMS
} NovfpForm;

/* Whether this build and processor can run the form. */
int novfpFormAvailable(NovfpForm form);

/* The form prob_arm_novfp runs. */
NovfpForm novfpActiveForm(void);

/* Makes prob_arm_novfp run the form from now on (tests and benchmarks; not
 * to be called while a kernel runs): 0, or 1 when it is not available
 * (nothing changes). */
int novfpUseForm(NovfpForm form);

/* "portable", "avx2", "avx512", "arm". */
const char* novfpFormName(NovfpForm form);

typedef enum {
    NOVFP_OP_MUL = 0,   /* a * b */
    NOVFP_OP_ADD,       /* a + b */
    NOVFP_OP_SQRT,      /* sqrt(a) */
    NOVFP_OP_RECIPROCAL, /* 1 / a */
    NOVFP_OP_EXP_NEG,   /* e^(-a) */
    NOVFP_OP_ADD_SAME_SIGN, /* a + b by the sum for operands of the same sign */
    NOVFP_OP_POINT_SUM,     /* a + b by the form's sums over the points */
    NOVFP_OP_POINT_SUM_SAME_SIGN /* the same, for operands of the same sign */
} NovfpOp;

/* out[i] = op(a[i], b[i]) for i < n, by the form's own arithmetic (b only
 * for the two-operand operations); 0, or 1 when the form is not
 * available. */
int novfpApply(NovfpForm form, NovfpOp op, const IntFp* a, const IntFp* b, IntFp* out, size_t n);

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
