/*
 * Checks the arithmetic on integral areas and the life cycle of a search model. Small areas are
 * built in place and passed to the step size, total and size limit functions, and the results are
 * compared exactly. The model test calls init and then free on the same object and expects the
 * same blank state after both.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "separation_types.h"

namespace {

// Ranges and step sizes stay zero, since the callers here look at step counts.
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
    // A step is (max - min) / steps: 1 / 4, 10 / 10 and -2 / 4. These quotients are exact in
    // binary, so no tolerance is needed.
    EXPECT_EQ(ia.r_step_size, 0.25);
    EXPECT_EQ(ia.mu_step_size, 1.0);
    EXPECT_EQ(ia.nu_step_size, -0.5);
}

TEST(IntegralArea, TotalCalcProbs)
{
    IntegralArea cuts[] = { cut(2, 2, 2), cut(4, 4, 4), cut(10, 10, 10) };
    // Sum of the products: 8 + 64 + 1000.
    EXPECT_EQ(calcTotalCalcProbs(cuts, 3), 1072.0);
    EXPECT_EQ(calcTotalCalcProbs(cuts, 0), 0.0);

    /* Summed in 64 bits: 2^32 steps in one direction do not wrap. */
    IntegralArea big[] = { cut(65536, 65536, 2), cut(1, 1, 1) };
    // 65536 * 65536 * 2 is 2^33 = 8589934592, plus 1 from the second area; a double still holds
    // this exactly.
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

/* A model starts, and starts again after it is released, from zero bytes
 * but for the background, which holds its defaults: alpha 1, r0 0, q 0,
 * delta 1, epsilon, a, b and c 0. */
TEST(SearchModel, StartsFromZerosAndTheDefaultBackground)
{
    const double defaults[8] = { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0 };
    SearchModel m;
    // Garbage bytes make a field that initSearchModel leaves alone show up; zeroed memory would
    // hide it.
    memset(&m, 0xA5, sizeof(m));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "initSearchModel" : "freeSearchModel");
        if (round == 0) {
            initSearchModel(&m);
        } else {
            // Heap blocks, because freeSearchModel is to release them; the values changed beside
            // them must be back at their defaults afterwards.
            m.streams.parameters = (StreamParameters*) calloc(2, sizeof(StreamParameters));
            m.streams.number_streams = 2;
            m.cuts = (IntegralArea*) calloc(1, sizeof(IntegralArea));
            m.ap.wedge = 82;
            m.bg.alpha = 0.5;
            m.bg.c = 3.0;
            freeSearchModel(&m);
        }
        const double got[8] = { m.bg.alpha, m.bg.r0, m.bg.q, m.bg.delta, m.bg.epsilon, m.bg.a, m.bg.b, m.bg.c };
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], defaults[i]) << i;
        const unsigned char* ap = (const unsigned char*) &m.ap;
        EXPECT_EQ(std::count(ap, ap + sizeof(m.ap), 0), (long) sizeof(m.ap));
        EXPECT_EQ(m.streams.number_streams, 0u);
        EXPECT_EQ(m.streams.parameters, nullptr);
        EXPECT_EQ(m.streams.sumExpWeights, 0.0);
        EXPECT_EQ(m.cuts, nullptr);
    }
}

} // namespace
