/* The floating-point unit on the 32-bit ARM target: that the processor
 * class the tests run on is the one the detection reports, that VFP code
 * faults where there is no unit, and that hcSetRoundToNearest really puts a
 * unit with another rounding mode back to round-to-nearest. The ARM runner
 * runs this program on one processor of each class and names the level it
 * expects in HALCYRA_TEST_EXPECT_VFP_LEVEL. */
#include <math.h>
#include <stdlib.h>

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

} // namespace
