/* The VFP kernels' arithmetic in AVX-512 lanes, for x86-64 hosts that have
 * the unit (a scan or a fit that forces vfp or vfpv3 runs it there). Eight
 * points a block, each lane one point with the operations of
 * probabilities_arm_vfp_common.h in their order, and every sum in point
 * order: the bits of prob_arm_vfp and prob_arm_vfpv3, whose blocks (four or
 * eight points) change no value. Chosen at start-up where the processor
 * has AVX-512; vfpUseWide switches it off and on for the tests. */
#ifndef PROBABILITIES_ARM_VFP_WIDE_H
#define PROBABILITIES_ARM_VFP_WIDE_H

#include "probabilities.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HALCYRA_VFP_WIDE 1
#endif

/* Whether the VFP kernels run in lanes from now on: 0, or 1 when on is set
 * and this build or processor has no wide form (nothing changes). */
int vfpUseWide(int on);

/* Whether they do. */
int vfpWideActive(void);

#if defined(HALCYRA_VFP_WIDE)
/* The wide form itself. */
double probVfpWide(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                   const double* distances, const double* weights, LineOfSight los, double g_mid,
                   double multiplier, double* streamTmps);
#endif

#endif
