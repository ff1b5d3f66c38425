/* prob_arm_vfpv3: the fast-profile kernel for VFPv3 units with 32 double
 * registers. Blocks of 8 points, then one point at a time. */
#include "probabilities_arm_vfp_common.h"
#include "probabilities_arm_vfp_wide.h"

double prob_arm_vfpv3(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                      const double* distances, const double* weights, LineOfSight los, double g_mid,
                      double multiplier, double* streamTmps)
{
#if defined(HALCYRA_VFP_WIDE)
    if (vfpWideActive())
        return probVfpWide(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
#endif
    return vfpKernelEntry<8>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
}
