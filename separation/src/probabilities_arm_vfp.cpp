/* prob_arm_vfp: the fast-profile kernel for VFP units with 16 double
 * registers. Blocks of 4 points, then one point at a time. */
#include "probabilities_arm_vfp_common.h"
#include "probabilities_arm_vfp_wide.h"

double prob_arm_vfp(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                    const double* distances, const double* weights, LineOfSight los, double g_mid,
                    double multiplier, double* streamTmps)
{
#if defined(HALCYRA_VFP_WIDE)
    if (vfpWideActive())
        return probVfpWide(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
#endif
    return vfpKernelEntry<4>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
}
