/* Kernel timing for the 32-bit ARM build, run under qemu-arm (Google
 * Benchmark is not part of the ARM sysroot): the integer-only kernel
 * prob_arm_novfp (the form the processor runs) against the software
 * floating-point slow kernel probabilities_slow_hprob, against the frozen
 * copy of the integer-only kernel of commit 89e9c29 and against its own
 * portable form, at convolve 120 with one to three streams, on the tables
 * a real cut builds.
 *
 * Emulated wall time is noisy (the host is shared, qemu translates code on
 * first use), so every figure is a median over rounds: each round times a
 * batch of calls of every kernel back to back, in rotating order, after one
 * untimed warm-up round, and the ratios are formed within the round. The
 * smallest and largest ratio of the rounds show how stable the figure is.
 *
 *   arm_kernel_timing [ROUNDS [CALLS]]   (default 9 rounds of 60 calls)
 *
 * Before timing, the current and the frozen integer-only kernels must give
 * the same bits on every input; the program fails otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frozen_novfp_kernel.h"
#include "kernel_inputs.h"
#include "probabilities_arm_novfp.h"

namespace {

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

enum Kernel { kNoVfp, kFrozenNoVfp, kSlow, kPortable, kKernels };

struct Inputs {
    KernelInputs fast;
    KernelInputs slow;
    Inputs(uint32_t streams) : fast(streams, 1.0, 1.0), slow(streams, 1.000001, 1.0) {}
};

double call(Kernel k, Inputs& in, uint32_t i, double* tmps, IntFp* tmpsFp)
{
    KernelInputs& f = in.fast;
    const size_t offset = (size_t)i * f.ap.convolve;
    switch (k) {
    case kNoVfp:
    case kPortable:
        return prob_arm_novfp(&f.ap, f.scFp, f.sg.dx_fp, f.distancesFp + offset, f.weightsFp + offset, &f.losFp,
                              f.rsteps[i].g_mid, f.rsteps[i].volume_weight, tmps, tmpsFp);
    case kFrozenNoVfp:
        return frozen_novfp::frozen_prob_arm_novfp(&f.ap, f.scFp, f.sg.dx_fp, f.distancesFp + offset,
                                                   f.weightsFp + offset, &f.losFp, f.rsteps[i].g_mid,
                                                   f.rsteps[i].volume_weight, tmps, tmpsFp);
    default: {
        KernelInputs& s = in.slow;
        return probabilities_slow_hprob(&s.ap, s.sc, s.sg.dx, s.distances + offset, s.weights + offset, s.los,
                                        s.rsteps[i].g_mid, s.rsteps[i].volume_weight, tmps);
    }
    }
}

/* The current and the frozen kernel on every r step: the same bits. */
bool sameBits(Inputs& in, uint32_t streams)
{
    for (uint32_t i = 0; i < in.fast.rSteps; ++i) {
        double a[3], b[3];
        IntFp fa[3], fb[3];
        double ra = call(kNoVfp, in, i, a, fa), rb = call(kFrozenNoVfp, in, i, b, fb);
        if (memcmp(&ra, &rb, sizeof(ra)) != 0 || memcmp(a, b, streams * sizeof(double)) != 0) {
            fprintf(stderr, "arm_kernel_timing: prob_arm_novfp differs from its frozen copy at r step %u, %u streams\n",
                    i, streams);
            return false;
        }
    }
    return true;
}

/* Seconds per call of each kernel in one round, in rotating order. */
void timeRound(Inputs& in, int calls, int round, double perCall[kKernels])
{
    double tmps[3];
    IntFp tmpsFp[3];
    volatile double sink = 0.0;
    const NovfpForm form = novfpActiveForm();
    for (int n = 0; n < kKernels; ++n) {
        Kernel k = (Kernel)((n + round) % kKernels);
        if (k == kPortable)
            novfpUseForm(NOVFP_FORM_PORTABLE);
        double t0 = now();
        for (int c = 0; c < calls; ++c)
            sink = sink + call(k, in, (uint32_t)c % in.fast.rSteps, tmps, tmpsFp);
        perCall[k] = (now() - t0) / calls;
        novfpUseForm(form);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/* "median (min-max)" */
std::string spread(const std::vector<double>& v)
{
    char text[64];
    snprintf(text, sizeof(text), "%5.2f (%5.2f-%5.2f)", median(v), *std::min_element(v.begin(), v.end()),
             *std::max_element(v.begin(), v.end()));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    hcRestoreDefaultFpEnvironment();
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    int calls = argc > 2 ? atoi(argv[2]) : 60;
    if (rounds < 1 || calls < 1) {
        fprintf(stderr, "usage: arm_kernel_timing [ROUNDS [CALLS]]\n");
        return 2;
    }
    printf("prob_arm_novfp's form: %s\n", novfpFormName(novfpActiveForm()));
    printf("%-8s %12s %12s %12s %12s   %-22s %-24s %-24s\n", "streams", "novfp us", "frozen us", "slow us",
           "portable us", "slow / novfp (min-max)", "frozen / novfp (min-max)", "portable / novfp (min-max)");
    for (uint32_t streams = 1; streams <= 3; ++streams) {
        Inputs in(streams);
        if (!sameBits(in, streams))
            return 1;
        double warm[kKernels];
        timeRound(in, calls, 0, warm);
        std::vector<double> t[kKernels], slowRatio, frozenRatio, portableRatio;
        for (int r = 0; r < rounds; ++r) {
            double perCall[kKernels];
            timeRound(in, calls, r, perCall);
            for (int k = 0; k < kKernels; ++k)
                t[k].push_back(perCall[k]);
            slowRatio.push_back(perCall[kSlow] / perCall[kNoVfp]);
            frozenRatio.push_back(perCall[kFrozenNoVfp] / perCall[kNoVfp]);
            portableRatio.push_back(perCall[kPortable] / perCall[kNoVfp]);
        }
        printf("%-8u %12.1f %12.1f %12.1f %12.1f   %s     %s       %s\n", streams, 1e6 * median(t[kNoVfp]),
               1e6 * median(t[kFrozenNoVfp]), 1e6 * median(t[kSlow]), 1e6 * median(t[kPortable]),
               spread(slowRatio).c_str(), spread(frozenRatio).c_str(), spread(portableRatio).c_str());
    }
    printf("(%d rounds of %d calls per kernel; medians, ratios within a round)\n", rounds, calls);
    return 0;
}
