/* The vector forms of prob_arm_novfp, each compiled in its own file for its
 * instruction set; they exist on x86-64 builds by GCC only. Each must only
 * be called once novfpFormAvailable says the processor has its unit. */
#ifndef PROBABILITIES_ARM_NOVFP_FORMS_H
#define PROBABILITIES_ARM_NOVFP_FORMS_H

#include "probabilities.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HALCYRA_NOVFP_X86_FORMS 1

double prob_arm_novfp_avx2(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                           const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                           double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp);
void novfpApplyAvx2(int op, const IntFp* a, const IntFp* b, IntFp* out, size_t n);

double prob_arm_novfp_avx512(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                             const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los,
                             double g_mid, double multiplier, double* streamTmps, IntFp* streamTmpsIntFp);
void novfpApplyAvx512(int op, const IntFp* a, const IntFp* b, IntFp* out, size_t n);
#endif

#endif
