/* The floating-point unit on the 32-bit ARM target: that the processor
 * class the tests run on is the one the detection reports, that VFP code
 * faults where there is no unit, and that hcSetRoundToNearest really puts a
 * unit with another rounding mode back to round-to-nearest. The ARM runner
 * runs this program on one processor of each class and names the level it
 * expects in HALCYRA_TEST_EXPECT_VFP_LEVEL. */
#include <fenv.h>
#include <math.h>
#include <stdlib.h>

#include <functional>

#include <gtest/gtest.h>

#include "fpu_probes.h"
#include "halcyra_util.h"

namespace {

const unsigned kRoundingModeBits = (1u << 22) | (1u << 23);
const unsigned kDefaultNanBit = 1u << 25;
/* Cumulative exception flags: the inexact sums below raise IXC. */
const unsigned kExceptionFlags = 0x9fu;

bool onArm()
{
#if defined(__arm__)
    return true;
#else
    return false;
#endif
}

TEST(ArmFpu, DetectedLevelIsTheProcessorClass)
{
    const char* expected = getenv("HALCYRA_TEST_EXPECT_VFP_LEVEL");
    if (!expected || !*expected)
        GTEST_SKIP() << "no processor class given";
    EXPECT_EQ(hcArmVfpLevel(), atoi(expected));
}

void readFpscr()
{
    (void) hcReadFpscr();
}

void addOnUnit()
{
    volatile double r = hctest::fpuAdd(1.0, 2.0);
    (void) r;
}

void softFloatOnly()
{
    volatile double a = 1.0, b = 3.0;
    volatile double r = a / b;
    (void) r;
}

TEST(ArmFpu, VfpInstructionsFaultWithoutUnit)
{
    if (!onArm() || hcArmVfpLevel() != 0)
        GTEST_SKIP() << "needs an ARM processor without a VFP unit";
    ASSERT_TRUE(hctest::fpuProbesUseVfp());

    /* The harness itself: soft-float code runs to its end. */
    EXPECT_EQ(hctest::childRaisesSigill(softFloatOnly), 0);

    struct {
        const char* what;
        void (*fn)();
    } const cases[] = {
        { "reading FPSCR", readFpscr },
        { "hcSetRoundToNearest", hcSetRoundToNearest },
        { "an add on the unit", addOnUnit },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hctest::childRaisesSigill(c.fn), 1) << c.what;
}

void throughD16()
{
    volatile double r = hctest::fpuThroughD16(2.5);
    (void) r;
}

TEST(ArmFpu, DoubleRegisterCountFollowsLevel)
{
    if (!onArm() || hcArmVfpLevel() == 0)
        GTEST_SKIP() << "needs an ARM processor with a VFP unit";
    if (hcArmVfpLevel() == 1) {
        EXPECT_EQ(hctest::childRaisesSigill(throughD16), 1) << "d16 exists with 16 double registers";
    } else {
        EXPECT_EQ(hctest::childRaisesSigill(throughD16), 0);
        EXPECT_EQ(hctest::fpuThroughD16(-7.25), -7.25);
    }
}

struct DirectedCase {
    const char* mode;
    unsigned bits;  /* FPSCR bits 23:22 */
    double a, b;
    double nearest;  /* a + b rounded to nearest */
    double directed; /* a + b rounded in the mode */
};

TEST(ArmFpu, RoundToNearestClearsRoundingModeBits)
{
    if (!onArm() || hcArmVfpLevel() == 0)
        GTEST_SKIP() << "needs an ARM processor with a VFP unit";
    ASSERT_TRUE(hctest::fpuProbesUseVfp());

    /* Each sum lies strictly between two doubles, much nearer to one of
     * them; the directed mode picks the other. */
    const DirectedCase cases[] = {
        { "towards +infinity", 1u << 22, 1.0, 0x1p-60, 1.0, nextafter(1.0, 2.0) },
        { "towards -infinity", 2u << 22, -1.0, -0x1p-60, -1.0, nextafter(-1.0, -2.0) },
        { "towards zero", 3u << 22, 2.0, -0x1p-60, 2.0, nextafter(2.0, 0.0) },
    };

    const unsigned saved = hcReadFpscr();
    ASSERT_EQ(saved & kRoundingModeBits, 0u) << "the test starts in round-to-nearest";
    EXPECT_EQ(hctest::fpuAdd(1.0, 0x1p-60), 1.0);

    for (const DirectedCase& c : cases) {
        /* Default-NaN mode on as well: a bit that must survive. */
        const unsigned other = (saved & ~(kRoundingModeBits | kExceptionFlags)) | kDefaultNanBit;
        hcWriteFpscr(other | c.bits);
        ASSERT_EQ(hcReadFpscr() & kRoundingModeBits, c.bits) << c.mode;
        EXPECT_EQ(hctest::fpuAdd(c.a, c.b), c.directed) << c.mode;

        hcSetRoundToNearest();
        EXPECT_EQ(hcReadFpscr() & ~kExceptionFlags, other) << c.mode;
        EXPECT_EQ(hctest::fpuAdd(c.a, c.b), c.nearest) << c.mode;
        EXPECT_NE(c.nearest, c.directed) << c.mode;
    }
    hcWriteFpscr(saved);
}

/* A sum on the unit where there is one, in software elsewhere. */
double addOnThisHost(double a, double b)
{
    if (onArm() && hcArmVfpLevel() == 0) {
        volatile double x = a, y = b;
        return x + y;
    }
    return hctest::fpuAdd(a, b);
}

/* The default environment: the test program starts in it (its main
 * restores it over what the host library set), and each change of it is
 * seen and undone by hcRestoreDefaultFpEnvironment. The sum 1.5 * 2^-1022
 * - 2^-1022 = 2^-1023 of two normal numbers is exact as a subnormal and 0
 * when flushed; -1 - 1.5 * 2^-53 lies 0.75 units of the last place below
 * -1: round to nearest gives -(1 + 2^-52), upward and towards zero -1. */
TEST(FpEnvironment, RestoreUndoesEveryChange)
{
    const double a = 0x1.8p-1022, b = -0x1p-1022, subnormal = 0x1p-1023;
    char d[128];
    EXPECT_EQ(hcFpEnvironmentIsDefault(d, sizeof(d)), 1) << d;
    EXPECT_EQ(addOnThisHost(a, b), subnormal);

    struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "the host library's flush to zero", [] { ASSERT_TRUE(hctest::setFlushToZero()); } },
#if defined(__x86_64__)
        { "rounding upward", [] { ASSERT_EQ(fesetround(FE_UPWARD), 0); } },
        { "invalid operations trapped", [] { ASSERT_NE(feenableexcept(FE_INVALID), -1); } },
        { "x87 double precision", [] {
              const unsigned short cw = 0x027f;
              __asm__ volatile("fldcw %0" : : "m"(cw));
          } },
#elif defined(__arm__)
        { "rounding towards zero", [] { hcWriteFpscr(hcReadFpscr() | (3u << 22)); } },
        { "default NaN", [] { hcWriteFpscr(hcReadFpscr() | (1u << 25)); } },
#endif
    };
    if (!hctest::setFlushToZero())
        GTEST_SKIP() << "no floating-point unit with modes of its own";
    EXPECT_EQ(addOnThisHost(a, b), 0.0) << "flush to zero is on";
    hcRestoreDefaultFpEnvironment();

    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(hcFpEnvironmentIsDefault(d, sizeof(d)), 0) << c.what;
        EXPECT_NE(d[0], '\0') << c.what;
        hcRestoreDefaultFpEnvironment();
        EXPECT_EQ(hcFpEnvironmentIsDefault(d, sizeof(d)), 1) << c.what << ": " << d;
        EXPECT_EQ(addOnThisHost(a, b), subnormal) << c.what;
        EXPECT_EQ(addOnThisHost(-1.0, -0x1.8p-53), nextafter(-1.0, -2.0)) << c.what << ": round to nearest";
    }
#if defined(__x86_64__)
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    EXPECT_EQ(fegetexcept(), 0);
#endif
}

} // namespace
