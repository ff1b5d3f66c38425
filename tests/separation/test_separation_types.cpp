/*
 * Checks the arithmetic on an integration cut's step counts and limits, and the default background
 * model. The totals and the size test get their areas from cut, which sets only the three counts,
 * while the step size test fills in the limits too. The expected sizes and sums are exactly
 * representable doubles, so they are compared with EXPECT_EQ and no tolerance.
 */
#include <stdint.h>

#include <gtest/gtest.h>

#include "separation_types.h"

namespace {

IntegralArea cut(uint32_t r, uint32_t mu, uint32_t nu)
{
    IntegralArea ia = {};
    ia.r_steps = r;
    ia.mu_steps = mu;
    ia.nu_steps = nu;
    return ia;
}

TEST(IntegralArea, StepSizes)
{
    IntegralArea ia = {};
    ia.r_min = 0.0;
    ia.r_max = 1.0;
    ia.r_steps = 4;
    ia.mu_min = 100.0;
    ia.mu_max = 110.0;
    ia.mu_steps = 10;
    ia.nu_min = 1.0;
    ia.nu_max = -1.0; /* max below min is not rejected: a negative step */
    ia.nu_steps = 4;
    calcIntegralStepSizes(&ia);
    EXPECT_EQ(ia.r_step_size, 0.25);
    EXPECT_EQ(ia.mu_step_size, 1.0);
    EXPECT_EQ(ia.nu_step_size, -0.5);
}

TEST(IntegralArea, TotalCalcProbs)
{
    IntegralArea cuts[] = { cut(2, 2, 2), cut(4, 4, 4), cut(10, 10, 10) };
    // The products of the three counts are summed: 8 + 64 + 1000 = 1072.
    EXPECT_EQ(calcTotalCalcProbs(cuts, 3), 1072.0);
    EXPECT_EQ(calcTotalCalcProbs(cuts, 0), 0.0);

    /* Summed in 64 bits: 2^32 steps in one direction do not wrap. */
    IntegralArea big[] = { cut(65536, 65536, 2), cut(1, 1, 1) };
    // 65536 * 65536 * 2 is 2^33 = 8589934592, and the second cut adds 1.
    EXPECT_EQ(calcTotalCalcProbs(big, 2), 8589934593.0);
}

TEST(IntegralArea, SizeTestAtTheTwoTo64Boundary)
{
    const struct { uint32_t r, mu, nu; int tooLarge; } cases[] = {
        { 4294967295u, 4294967295u, 4294967295u, 1 },
        { 2097152u, 2097152u, 2097152u, 0 },        /* 2^63 */
        { 4294967295u, 4294967295u, 1u, 0 },         /* (2^32-1)^2 < 2^64 */
        { 4294967295u, 4294967295u, 2u, 1 },
        { 65536u, 65536u, 4294967295u, 0 },          /* 2^32 (2^32 - 1) fits */
        { 65536u, 65537u, 4294967295u, 1 },
        { 0u, 4294967295u, 4294967295u, 0 },         /* zero counts pass */
    };
    for (const auto& c : cases) {
        IntegralArea ia = cut(c.r, c.mu, c.nu);
        EXPECT_EQ(integralAreaTooLarge(&ia), c.tooLarge) << c.r << " " << c.mu << " " << c.nu;
    }
}

TEST(BackgroundParameters, Defaults)
{
    const BackgroundParameters& d = defaultBackgroundParameters;
    const double expected[8] = { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0 };
    const double got[8] = { d.alpha, d.r0, d.q, d.delta, d.epsilon, d.a, d.b, d.c };
    // The index is printed on a mismatch and tells which field of got differs.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], expected[i]) << i;
}

} // namespace
