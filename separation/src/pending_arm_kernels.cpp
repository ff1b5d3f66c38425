/* Placeholders until the processor-specific kernels are built: selecting
 * one ends the run with a clear message instead of computing on another. */
#include <stdio.h>

#include "halcyra_boinc_util.h"
#include "probabilities.h"

[[noreturn]] static void kernelMissing(const char* name)
{
    fprintf(stderr, "The probability kernel %s is not built yet\n", name);
    hcFinish(1);
}

double prob_arm_vfp(const AstronomyParameters*, const StreamConstants*, const double*, const double*,
                    const double*, LineOfSight, double, double, double*)
{
    kernelMissing("prob_arm_vfp");
}

double prob_arm_vfpv3(const AstronomyParameters*, const StreamConstants*, const double*, const double*,
                      const double*, LineOfSight, double, double, double*)
{
    kernelMissing("prob_arm_vfpv3");
}

double prob_arm_novfp(const AstronomyParameters*, const StreamConstantsIntFp*, const IntFp*, const IntFp*,
                      const IntFp*, const LineOfSightIntFp*, double, double, double*, IntFp*)
{
    kernelMissing("prob_arm_novfp");
}
