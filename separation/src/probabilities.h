/* The probability kernel: for one line of sight and one set of convolution
 * points, the background density and the density of every stream; the
 * kernels there are and the choice of the one an evaluation runs. */
#ifndef PROBABILITIES_H
#define PROBABILITIES_H

#include <stdio.h>

#include "intfp.h"
#include "kernel_names.h"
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

typedef enum {
    KERNEL_LAYOUT_DOUBLE = 0, /* ProbabilityKernel */
    KERNEL_LAYOUT_INTFP       /* ProbabilityKernelIntFp, on the IntFp engine */
} KernelLayout;

/* The kernel of one evaluation: which one, its argument layout and the
 * function of that layout (the other one NULL). Chosen once; the sweep and
 * the likelihood call what it names and never choose again. */
typedef struct {
    KernelId id;
    KernelLayout layout;
    ProbabilityKernel dbl;
    ProbabilityKernelIntFp intFp;
} KernelChoice;

/* A kernel and what every call of it reads: the model, the stream
 * constants in the kernel's layout (scFp only for the IntFp layout) and the
 * magnitude quadrature. */
typedef struct {
    KernelChoice choice;
    const AstronomyParameters* ap;
    const StreamConstants* sc;
    const StreamConstantsIntFp* scFp;
    StreamGauss sg;
} KernelContext;

/* What a kernel relies on and the choice of it checked: the function of
 * the choice's layout, the stream constants and the quadrature in that
 * layout (where there are streams and points), the fast profile for every
 * kernel but the slow one, and r0 >= 0 for the IntFp engine. */
static inline int kernelContextFits(const KernelContext* k)
{
    const AstronomyParameters* ap = k->ap;
    const int streams = ap->number_streams > 0, points = ap->convolve > 0;
    const int profile = k->choice.id == KERNEL_SLOW || ap->fast_h_prob;
    if (k->choice.layout == KERNEL_LAYOUT_INTFP)
        return k->choice.intFp && (!streams || k->scFp) && (!points || k->sg.dx_fp) && profile && ap->r0 >= 0.0;
    return k->choice.dbl && (!streams || k->sc) && (!points || k->sg.dx) && profile;
}

/* The worker's choice: probabilities_slow_hprob without fast_h_prob,
 * otherwise prob_arm_novfp, prob_arm_vfp or prob_arm_vfpv3 for VFP level 0,
 * 1 or 2. 0, or 1 for any other level (nothing stored). */
int selectProbabilityKernel(KernelChoice* choice, int fastHProb, int vfpLevel);

/* The kernel id asks for (not KERNEL_AUTOMATIC): 0, or 1 after the reason on
 * messages when it does not fit the profile (every kernel but the slow one
 * needs fast_h_prob) or, on a 32-bit ARM build, when the processor lacks
 * the VFP unit a VFP kernel executes on (vfpLevel below 1 or 2). */
int forceProbabilityKernel(KernelChoice* choice, KernelId id, int fastHProb, int vfpLevel, FILE* messages);

/* The VFP level a kernel's instructions need on this build: 1 for
 * prob_arm_vfp and 2 for prob_arm_vfpv3 on 32-bit ARM, where they are
 * compiled for the unit; 0 for every other kernel and on other processors,
 * where the VFP kernels are built portably. */
int kernelVfpLevelNeeded(KernelId id);

#endif
