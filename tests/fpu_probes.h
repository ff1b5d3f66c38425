/* Probes of the floating-point unit for the ARM tests. Their sources are
 * compiled for the VFP unit on the 32-bit ARM build (with the soft-float
 * calling convention kept), so the arithmetic inside them runs on the unit
 * and follows the rounding mode in FPSCR; the rest of that build computes
 * in software and never looks at FPSCR. On other hosts they are plain C++.
 *
 * On a processor without the unit (or, for fpuThroughD16, without registers
 * d16 to d31) they raise SIGILL: call them in a child process there. */
#ifndef HALCYRA_FPU_PROBES_H
#define HALCYRA_FPU_PROBES_H

namespace hctest {

/* True when the probes below really run on an ARM VFP unit. */
bool fpuProbesUseVfp();

/* a + b, computed by the floating-point unit. */
double fpuAdd(double a, double b);

/* x moved through register d16 and back (VFPv3 with 32 double registers). */
double fpuThroughD16(double x);

/* Turns on what the host library's load-time code turns on in this thread:
 * on x86-64 flush to zero and denormals-are-zero (MXCSR 0x9fc0), on a VFP
 * unit flush to zero. False where there is no such mode (no VFP unit). */
bool setFlushToZero();

/* Runs fn in a forked child. Returns 0 when fn returned, 1 when it raised
 * SIGILL, -1 for any other end of the child. */
int childRaisesSigill(void (*fn)());

} // namespace hctest

#endif
