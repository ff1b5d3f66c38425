/* The only code outside the VFP kernels that touches the floating-point
 * unit. On the ARM build this file is compiled for the VFP unit with the
 * soft-float calling convention kept (see cmake/HalcyraFpuSources.cmake). */
#include "halcyra_util.h"

#if defined(__arm__) && defined(__VFP_FP__) && !defined(__SOFTFP__)
#define HC_HAVE_VFP_ASM 1
#else
#define HC_HAVE_VFP_ASM 0
#endif

unsigned hcReadFpscr(void)
{
#if HC_HAVE_VFP_ASM
    unsigned value;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(value));
    return value;
#else
    return 0;
#endif
}

void hcWriteFpscr(unsigned value)
{
#if HC_HAVE_VFP_ASM
    __asm__ volatile("vmsr fpscr, %0" : : "r"(value));
#else
    (void) value;
#endif
}

void hcSetRoundToNearest(void)
{
#if HC_HAVE_VFP_ASM
    /* Bits 22 and 23 are the rounding mode; 00 is round to nearest. */
    hcWriteFpscr(hcReadFpscr() & ~((1u << 22) | (1u << 23)));
#endif
}
