/* prob_arm_vfpv3: the fast-profile kernel for VFPv3 units with 32 double
 * registers. Blocks of 8 points, then one point at a time. */
#include "probabilities_arm_vfp_common.h"

double prob_arm_vfpv3(const AstronomyParameters* ap, const StreamConstants* sc, const double* dx,
                      const double* distances, const double* weights, LineOfSight los, double g_mid,
                      double multiplier, double* streamTmps)
{
    return vfpKernelEntry<8>(ap, sc, dx, distances, weights, los, g_mid, multiplier, streamTmps);
}
