/* The only code outside the VFP kernels that touches the floating-point
 * unit. On the ARM build this file is compiled for the VFP unit with the
 * soft-float calling convention kept (see cmake/HalcyraFpuSources.cmake). */
#include "halcyra_util.h"

#include <stdio.h>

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

#if HC_HAVE_VFP_ASM
/* FPSCR: DN (25), FZ (24), RMode (23, 22), Stride (21, 20), Len (18 to 16)
 * and the trap enables IDE (15), IXE to IOE (12 to 8). All zero by default;
 * the condition and cumulative exception flags are left as they are. */
static const unsigned fpscrControlBits = 0x03f79f00u;
#endif

#if defined(__x86_64__)
/* MXCSR: every exception masked (bits 7 to 12), round to nearest (13, 14
 * clear), no flush to zero (15) and no denormals-are-zero (6); the
 * exception flags (0 to 5) are left out of the comparison. The x87 control
 * word: exceptions masked, 64-bit precision, round to nearest. */
static const unsigned mxcsrDefault = 0x1f80u;
static const unsigned mxcsrFlags = 0x3fu;
static const unsigned short x87Default = 0x037f;
static const unsigned short x87ControlBits = 0x0f3f;

static unsigned readMxcsr(void)
{
    unsigned value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

static unsigned short readX87ControlWord(void)
{
    unsigned short value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}
#endif

void hcRestoreDefaultFpEnvironment(void)
{
#if defined(__x86_64__)
    const unsigned mxcsr = mxcsrDefault;
    const unsigned short x87 = x87Default;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(x87));
#elif HC_HAVE_VFP_ASM
    if (hcArmVfpLevel() != 0)
        hcWriteFpscr(hcReadFpscr() & ~fpscrControlBits);
#endif
}

int hcFpEnvironmentIsDefault(char* description, size_t size)
{
    if (size)
        description[0] = '\0';
#if defined(__x86_64__)
    const unsigned mxcsr = readMxcsr();
    const unsigned short x87 = readX87ControlWord();
    if ((mxcsr & ~mxcsrFlags) == mxcsrDefault && (x87 & x87ControlBits) == (x87Default & x87ControlBits))
        return 1;
    snprintf(description, size, "MXCSR 0x%04x, x87 control word 0x%04x; the default is 0x%04x and 0x%04x", mxcsr,
             (unsigned) x87, mxcsrDefault, (unsigned) x87Default);
    return 0;
#elif HC_HAVE_VFP_ASM
    if (hcArmVfpLevel() == 0)
        return 1;
    const unsigned fpscr = hcReadFpscr();
    if ((fpscr & fpscrControlBits) == 0)
        return 1;
    snprintf(description, size, "FPSCR 0x%08x; the default has bits 0x%08x clear", fpscr, fpscrControlBits);
    return 0;
#else
    return 1;
#endif
}

int hcCheckFpEnvironment(FILE* messages)
{
    char description[128];
    if (hcFpEnvironmentIsDefault(description, sizeof(description)))
        return 0;
    fprintf(messages,
            "The floating-point environment is not the default one (%s): round to nearest, subnormals kept, "
            "exceptions masked. Call hcRestoreDefaultFpEnvironment before evaluating\n",
            description);
    return 1;
}
