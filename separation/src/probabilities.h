/* The probability kernel: for one line of sight and one set of convolution
 * points, the background density and the density of every stream. */
#ifndef PROBABILITIES_H
#define PROBABILITIES_H

#include "intfp.h"
#include "model_constants.h"
#include "separation_types.h"

/* Double layout. */
typedef double (*ProbabilityKernel)(const AstronomyParameters* ap,
                                    const StreamConstants* sc,
                                    const double* dx,
                                    const double* distances,
                                    const double* weights,
                                    LineOfSight los,
                                    double g_mid,
                                    double multiplier,
                                    double* streamTmps);

/* Integer-only layout (prob_arm_novfp). */
typedef double (*ProbabilityKernelIntFp)(const AstronomyParameters* ap,
                                         const StreamConstantsIntFp* sc,
                                         const IntFp* dx,
                                         const IntFp* distances,
                                         const IntFp* weights,
                                         const LineOfSightIntFp* los,
                                         double g_mid,
                                         double multiplier,
                                         double* streamTmps,
                                         IntFp* streamTmpsIntFp);

/* The kernel in use; which member is valid follows from the selection
 * (the integer layout exactly when prob_arm_novfp was selected). */
typedef union {
    ProbabilityKernel dbl;
    ProbabilityKernelIntFp intFp;
} ProbabilityFunc;

extern ProbabilityFunc probabilityFunc;

double probabilities_slow_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
                                const double* dx, const double* distances, const double* weights,
                                LineOfSight los, double g_mid, double multiplier, double* streamTmps);
double probabilities_fast_hprob(const AstronomyParameters* ap, const StreamConstants* sc,
                                const double* dx, const double* distances, const double* weights,
                                LineOfSight los, double g_mid, double multiplier, double* streamTmps);

double prob_arm_vfp(const AstronomyParameters* ap, const StreamConstants* sc,
                    const double* dx, const double* distances, const double* weights,
                    LineOfSight los, double g_mid, double multiplier, double* streamTmps);
double prob_arm_vfpv3(const AstronomyParameters* ap, const StreamConstants* sc,
                      const double* dx, const double* distances, const double* weights,
                      LineOfSight los, double g_mid, double multiplier, double* streamTmps);
double prob_arm_novfp(const AstronomyParameters* ap, const StreamConstantsIntFp* sc,
                      const IntFp* dx, const IntFp* distances, const IntFp* weights,
                      const LineOfSightIntFp* los, double g_mid, double multiplier,
                      double* streamTmps, IntFp* streamTmpsIntFp);

/* Stores the kernel for fast_h_prob and the VFP level into probabilityFunc;
 * 0, or 1 when no kernel exists for the combination. */
int selectProbabilityKernel(const AstronomyParameters* ap, int vfpLevel);

#endif
