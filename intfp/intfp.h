/* IntFp: the program's own extended-precision number format (64-bit
 * mantissa, 96-bit intermediates, integer arithmetic only) and the double
 * exponential, power of ten and logarithms built on it. */
#ifndef INTFP_H
#define INTFP_H

#include <stdint.h>

/* 12 bytes, little-endian: mantissa (bytes 0-7, bit 63 set for non-zero
 * values), exponent (bytes 8-9, signed, unbiased), sign (bytes 10-11,
 * 0x0000 positive, 0xFFFF negative).
 * Value = (-1)^sign * mantissa / 2^63 * 2^exponent. */
typedef struct {
    uint32_t mantissa[2]; /* least significant word first */
    int16_t exponent;
    uint16_t sign;
} IntFp;

/* 96-bit mantissa (three words, least significant first) and exponent;
 * value = mantissa / 2^95 * 2^exponent. */
typedef struct {
    uint32_t mantissa[3];
    int32_t exponent;
} IntFpConstant;

#ifdef __cplusplus
static_assert(sizeof(IntFp) == 12, "IntFp is 12 bytes");
static_assert(sizeof(IntFpConstant) == 16, "IntFpConstant is 16 bytes");
#endif

extern const IntFpConstant intFpLog2E;
extern const IntFpConstant intFpLog2Ten;

void intFpFromDouble(double x, IntFp* out);
void intFpToDouble(const IntFp* x, double* out);

void intFpExp2Scaled(IntFp* x, const IntFpConstant* k); /* x <- 2^(x*k) */
void intFpExp(IntFp* x);                               /* x <- e^x */
void intFpExp10(IntFp* x);                             /* x <- 10^x */
void intFpLn(IntFp* x);                                /* x <- ln x */
void intFpLog10(IntFp* x);                             /* x <- log10 x */

double fpExp(double x);
double fpExp10(double x);
double fpLog(double x);
double fpLog10(double x);

/* out[k] = fpExp(x[k]) for k < n, bit for bit: eight at a time in AVX-512
 * lanes where the processor has them (their proof: intfp_exp_lanes.h),
 * one by one elsewhere. */
void fpExpBlock(const double* x, double* out, int n);

/* Whether fpExpBlock and fpExp use the lanes (fpExp their scalar form)
 * from now on: 0, or 1 when on is set and this build or processor has none
 * (nothing changes); the lanes are on from the start where there are any.
 * fpExp gives the same bits either way. */
int fpExpUseLanes(int on);
int fpExpLanesActive(void);

/* Whether fpLog and fpLog10 take their floating-point path (x86-64 with
 * AVX-512 F; intfp_log_float.h) from now on rather than their integer
 * one, with the same bits: 0, or 1 when on is set and this build or
 * processor has none (nothing changes); on from the start where there is
 * one. */
int fpLogUseFloat(int on);
int fpLogFloatActive(void);

#endif
