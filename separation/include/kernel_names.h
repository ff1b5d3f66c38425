/* The kernels an evaluation can run, their one table of names, the
 * background profile the kernels are chosen by and the choice of the kernel
 * a model runs, with the reason when the asked one cannot run it. The
 * worker, halcyra_evaluate, the scan, the fit and the Python module all
 * read and print kernel names through this header. */
#ifndef KERNEL_NAMES_H
#define KERNEL_NAMES_H

#include <string>

typedef enum {
    KERNEL_AUTOMATIC = 0, /* chosen from the profile and the VFP level */
    KERNEL_SLOW,          /* probabilities_slow_hprob: any profile */
    KERNEL_FAST,          /* probabilities_fast_hprob: the fast profile */
    KERNEL_VFP,           /* prob_arm_vfp: the fast profile */
    KERNEL_VFPV3,         /* prob_arm_vfpv3: the fast profile */
    KERNEL_NOVFP          /* prob_arm_novfp: the fast profile, IntFp layout */
} KernelId;

/* Whether a background of this alpha and delta has the fast profile
 * (alpha = 1 and delta = 1), which every kernel but the slow one needs;
 * the worker runs the slow one for any other. */
int isFastProfile(double alpha, double delta);

/* "automatic", "slow", "fast", "vfp", "vfpv3", "novfp"; "unknown" for
 * another id. */
const char* kernelName(KernelId id);

/* The same with "auto" for KERNEL_AUTOMATIC: the spelling of the scan, the
 * fit and the Python module. */
const char* kernelShortName(KernelId id);

/* The id of a name in either spelling ("automatic" or "auto", ...); 0, or
 * 1 for a name that is none of them (*id untouched). */
int kernelFromName(const char* name, KernelId* id);

/* Every kernel's name in id order (short names or not), with between
 * after each but the last two and last between those:
 * kernelNameList(1, ", ", " or ") is "auto, slow, fast, vfp, vfpv3 or
 * novfp". */
std::string kernelNameList(int shortNames, const char* between, const char* last);

/* The kernel a model of this background runs on a processor of this VFP
 * level when requested is asked for: the worker's choice for
 * KERNEL_AUTOMATIC, else requested if it can run the model here. 0 with
 * *chosen, or 1 with *why saying why not ("kernel 'fast' needs the fast
 * background profile (alpha = 1 and delta = 1); the model has ...", the
 * name in the short spelling). */
int chooseModelKernel(KernelId requested, double alpha, double delta, int vfpLevel, KernelId* chosen,
                      std::string* why);

#endif
