/* The fast and exact evaluations inside the IntFp engine agree: the fast
 * 64-bit approximation of 2^f stays within its stated bound of the T0/T1
 * polynomial that defines the result, declines next to every midpoint, and fpExp / fpExp10 (which use it
 * where the host has a 64x64-bit multiply) return the same bits as the
 * polynomial path everywhere; fpLog / fpLog10 return the bits of the exact
 * logarithms for every finite argument (negative ones included), and their
 * fast path declines next to every midpoint between doubles. On hosts without that multiply both sides are the exact path. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include "intfp.h"
#include "intfp_internal.h"
#include "intfp_test_support.h"

namespace {

using intfptest::bitsOf;
using intfptest::kScale;
using intfptest::logArgument;
using intfptest::Rng;


/* fast - polynomial in units of 2^-63; false when the fast path declines */
bool deviation(const uint32_t f[3], int64_t* d)
{
    uint64_t fast;
    if (!intFpExp2FractionFast(f, &fast)) {
        return false;
    }
    uint32_t acc[3];
    intFpExp2Fraction(f, acc);
    uint64_t exact = ((uint64_t)acc[2] << 32) | acc[1];
    *d = (int64_t)(fast - exact);
    return true;
}

bool hostHasFastPath()
{
    const uint32_t probe[3] = { 0, 0, 0x40000000u };
    uint64_t m;
    return intFpExp2FractionFast(probe, &m);
}

/* A fraction f < 2^95 at scale 2^95 (three words, least significant
 * first) of one of the classes the two-table approximation treats apart
 * (the first table indexed by f's top ten bits, f[2] bits 30 ... 21, the
 * second by the next ten, bits 20 ... 11, the polynomial's argument the
 * rest): anywhere, at or next to a step of either table (the polynomial's
 * argument at its ends, the second index at its ends), exactly on a step
 * of both, near 0 and near 1. */
const int kExpFractionKinds = 7;

void expFraction(Rng& rng, int kind, uint32_t f[3])
{
    f[0] = (uint32_t)rng.next();
    f[1] = (uint32_t)rng.next();
    f[2] = (uint32_t)rng.next() & 0x7FFFFFFFu;
    switch (kind) {
    case 1: /* just above a step of the second table: r near 0 */
        f[2] &= 0x7FFFF800u;
        f[1] &= 0x000000FFu;
        break;
    case 2: /* just below one: r near 2^-20 */
        f[2] |= 0x000007FFu;
        f[1] |= 0xFFFFFF00u;
        break;
    case 3: /* the second index 0 or 1023 */
        f[2] = (rng.next() & 1) ? (f[2] & 0x7FE007FFu) : (f[2] | 0x001FF800u);
        break;
    case 4: /* f below 2^-30 */
        f[2] = 0;
        f[1] &= 0x3u;
        break;
    case 5: /* f within 2^-38 of 1 */
        f[2] = 0x7FFFFFFFu;
        f[1] |= 0xFE000000u;
        break;
    case 6: /* on a step of both tables: r = 0 */
        f[2] &= 0x7FFFF800u;
        f[1] = 0;
        f[0] = 0;
        break;
    default:
        break;
    }
}

TEST(IntFpPaths, FastApproximationWithinItsBound)
{
    if (!hostHasFastPath()) {
        GTEST_SKIP() << "no fast path on this host";
    }
    Rng rng = { 11 };
    int64_t lowest = 0, highest = 0;
    int declined = 0;
    const int n = 1200000 / kScale;
    for (int i = 0; i < n; i++) {
        uint32_t f[3];
        expFraction(rng, i % kExpFractionKinds, f);
        int64_t d;
        if (!deviation(f, &d)) {
            declined++;
            continue;
        }
        lowest = d < lowest ? d : lowest;
        highest = d > highest ? d : highest;
        /* below 3 units under and 1 unit over the polynomial's value
         * before its truncation to 64 bits */
        ASSERT_GE(d, -2) << std::hex << f[2] << " " << f[1] << " " << f[0];
        ASSERT_LE(d, 1) << std::hex << f[2] << " " << f[1] << " " << f[0];
    }
    /* the ends: f = 0 and the largest f below 1 - 2^-40; then 1 - 2^-40 */
    const uint32_t ends[][3] = { { 0, 0, 0 }, { 0xFFFFFFFFu, 0xFF7FFFFFu, 0x7FFFFFFFu } };
    for (const auto& f : ends) {
        int64_t d;
        ASSERT_TRUE(deviation(f, &d));
        EXPECT_GE(d, -2);
        EXPECT_LE(d, 1);
    }
    const uint32_t nearOne[3] = { 0, 0xFF800000u, 0x7FFFFFFFu };
    uint64_t m;
    EXPECT_FALSE(intFpExp2FractionFast(nearOne, &m));
    printf("fast approximation minus polynomial: %lld ... %lld units of 2^-63 (%d of %d declined)\n",
           (long long)lowest, (long long)highest, declined, n);
}

/* Every entry of both tables: f on each step of the first table (the
 * second index 0, r = 0, and r just below 2^-20), and each step of the
 * second one behind a random first index. */
TEST(IntFpPaths, FastApproximationWithinItsBoundAtEveryTableEntry)
{
    if (!hostHasFastPath()) {
        GTEST_SKIP() << "no fast path on this host";
    }
    Rng rng = { 17 };
    for (uint32_t j = 0; j < 1024; j++) {
        const uint32_t i = (uint32_t)rng.next() & 0x3FFu;
        const uint32_t cases[][3] = {
            { 0, 0, j << 21 },                                        /* i/1024 */
            { 0xFFFFFFFFu, 0xFFFFFFFFu, (j << 21) | 0x7FFu },         /* next to (i + 1)/1024 - 2^-20 */
            { 0, 0, (i << 21) | (j << 11) },                          /* i/1024 + j/2^20 */
            { 0xFFFFFFFFu, 0xFFFFFFFFu, (i << 21) | (j << 11) | 0x7FFu }, /* just below the next step */
        };
        for (const auto& f : cases) {
            int64_t d;
            if (!deviation(f, &d)) {
                /* only next to 1 */
                EXPECT_EQ(f[2] | 0x7FFu, 0x7FFFFFFFu) << std::hex << f[2] << " " << f[1] << " " << f[0];
                continue;
            }
            ASSERT_GE(d, -2) << std::hex << f[2] << " " << f[1] << " " << f[0];
            ASSERT_LE(d, 1) << std::hex << f[2] << " " << f[1] << " " << f[0];
        }
    }
}

/* Where the fast value and the T0/T1 value lie on the two sides of a
 * midpoint between doubles, the fast value must not decide. Such fractions
 * (about one in 2000) are found by scanning the classes. */
TEST(IntFpPaths, FastExpDeclinesNextToEveryMidpoint)
{
    if (!hostHasFastPath()) {
        GTEST_SKIP() << "no fast path on this host";
    }
    Rng rng = { 13 };
    int split = 0, decided = 0, uniform = 0, uniformDeclined = 0;
    const int n = 2000000 / kScale;
    for (int i = 0; i < n; i++) {
        uint32_t f[3];
        expFraction(rng, i % kExpFractionKinds, f);
        uint32_t acc[3];
        intFpExp2Fraction(f, acc);
        const uint64_t exact = ((uint64_t)acc[2] << 32) | acc[1];
        const bool decides = intFpExp2FractionDecides(f);
        decided += decides ? 1 : 0;
        if (i % kExpFractionKinds == 0) {
            uniform++;
            uniformDeclined += decides ? 0 : 1;
        }
        uint64_t fast;
        if (!intFpExp2FractionFast(f, &fast)) {
            continue;
        }
        /* the 53 bits after rounding half up, carries included */
        const uint64_t a = (fast >> 11) + ((fast >> 10) & 1);
        const uint64_t b = (exact >> 11) + ((exact >> 10) & 1);
        if (a != b) {
            split++;
            EXPECT_FALSE(decides) << std::hex << f[2] << " " << f[1] << " " << f[0];
        }
    }
    EXPECT_GT(split, 200 / kScale);
    EXPECT_GT(decided, n / 2);
    printf("fast and exact 2^f on two sides of a midpoint: %d; uniform fractions declined: %d of %d (%.3f%%)\n",
           split, uniformDeclined, uniform, 100.0 * uniformDeclined / uniform);
}

TEST(IntFpPaths, WrappersMatchPolynomialPath)
{
    if (!hostHasFastPath()) {
        GTEST_SKIP() << "no fast path on this host: both sides are the polynomial path";
    }
    Rng rng = { 12 };
    const int n = 1000000 / kScale;
    int mismatches = 0;
    for (int i = 0; i < n; i++) {
        double x;
        switch (i % 7) {
        case 0: x = rng.uniform(-745.0, 710.0); break;
        case 1: x = rng.uniform(-330.0, 310.0); break;
        case 2: x = ldexp(rng.uniform(-1.0, 1.0), -(int)(rng.next() % 70)); break;
        case 3: { /* x*K next to a non-zero integer (f near 0 or 1) for either constant */
            int64_t m = (int64_t)(rng.next() % 2100) - 1050;
            x = (double)(m != 0 ? m : 1) * ((i & 1) ? 0.6931471805599453 : 0.30102999566398120);
            x = intfptest::fromBits(bitsOf(x) + (rng.next() % 5) - 2);
            break;
        }
        case 4: x = rng.uniform(-709.8, -707.0) * ((i & 1) ? 1.0 : -1.0); break; /* the ends of the range */
        case 5: { /* x*K next to a step of the first table (i/1024) or of both (also k/2^20) */
            double t = (double)((int64_t)(rng.next() % 61) - 40) + (double)(rng.next() % 1024) / 1024.0;
            if (i & 2) {
                t += (double)(rng.next() % 1024) / 1048576.0;
            }
            x = t * ((i & 1) ? 0.6931471805599453 : 0.30102999566398120);
            x = intfptest::fromBits(bitsOf(x) + (rng.next() % 5) - 2);
            break;
        }
        default: x = rng.uniform(-20.0, 2.0); break; /* the kernels' weights */
        }
        uint64_t a = bitsOf(fpExp(x)), b = bitsOf(fpExp2ScaledPortable(x, &intFpLog2E));
        uint64_t c = bitsOf(fpExp10(x)), d = bitsOf(fpExp2ScaledPortable(x, &intFpLog2Ten));
        if ((a != b || c != d) && mismatches++ < 10) {
            ADD_FAILURE() << std::hexfloat << x << ": exp " << std::hex << a << " vs " << b << ", exp10 " << c
                          << " vs " << d;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(IntFpPaths, WrappersMatchPolynomialPathAtSpecialArguments)
{
    const uint64_t specials[] = {
        0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,
        0x7FF0000000000000ull, 0xFFF0000000000000ull,
        0x3BE0000000000000ull, 0xBBE0000000000000ull, 0x3BD0000000000000ull, 0xBBD0000000000000ull,
        0x4086300000000000ull, 0xC086300000000000ull, 0x40862E42FEFA39EFull, 0xC0874910D52D3051ull,
        0x4073400000000000ull, 0xC073A00000000000ull, 0x7FEFFFFFFFFFFFFFull, 0xFFEFFFFFFFFFFFFFull,
    };
    for (uint64_t s : specials) {
        double x;
        memcpy(&x, &s, sizeof(x));
        EXPECT_EQ(bitsOf(fpExp(x)), bitsOf(fpExp2ScaledPortable(x, &intFpLog2E))) << std::hex << s;
        EXPECT_EQ(bitsOf(fpExp10(x)), bitsOf(fpExp2ScaledPortable(x, &intFpLog2Ten))) << std::hex << s;
    }
}

TEST(IntFpPaths, LogWrappersMatchExactPath)
{
    Rng rng = { 21 };
    const int n = 1200000 / kScale;
    int mismatches = 0, declined = 0, decided = 0;
    for (int i = 0; i < n; i++) {
        double x = logArgument(rng, i % 6);
        if ((i / 6) % 4 == 3) {
            x = -x; /* the engine's logarithm of |x| */
        }
        for (int base10 = 0; base10 < 2; base10++) {
            uint64_t got = bitsOf(base10 ? fpLog10(x) : fpLog(x));
            uint64_t want = bitsOf(fpLogPortable(x, base10 != 0));
            double fast;
            if (intFpLogFast(x, base10 != 0, &fast)) {
                decided++;
                if (bitsOf(fast) != want && mismatches++ < 10)
                    ADD_FAILURE() << std::hexfloat << x << (base10 ? ": log10 fast " : ": log fast ") << fast;
            } else {
                declined++;
            }
            if (got != want && mismatches++ < 10)
                ADD_FAILURE() << std::hexfloat << x << (base10 ? ": log10 " : ": log ") << std::hex << got
                              << " vs " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (hostHasFastPath()) {
        EXPECT_GT(decided, 0);
        printf("fast logarithm declined %d of %d arguments (%.3f%%)\n", declined, declined + decided,
               100.0 * declined / (declined + decided));
    }
}

/* The fast logarithm evaluates ln(1 + t) three ways: for exponents other
 * than -1 and 0 in one word, for x in [1/2, 2) away from 1 with t^3 Q in
 * one product, and near 1 (x in [1 - 2^-9, 1 + 2^-8)) relative to the
 * value itself; and its table changes at every 1 + j/256. Every double
 * within a few thousand units on either side of each such boundary (and of
 * the ends of the double range) gives the exact path's bits, through the
 * wrapper and through the fast path wherever that decides. */
TEST(IntFpPaths, LogWrappersMatchExactPathAtBranchBoundaries)
{
    const struct {
        uint64_t bits;
        const char* what;
    } boundaries[] = {
        { 0x3FF0000000000000ull, "1: near 1, both sides" },
        { 0x3FEFF00000000000ull, "1 - 2^-9: near 1 below, x in [1/2, 1) above" },
        { 0x3FF0100000000000ull, "1 + 2^-8: near 1 above, x in [1, 2) beyond" },
        { 0x4000000000000000ull, "2: x in [1, 2) below, exponent 1 above" },
        { 0x3FE0000000000000ull, "1/2: exponent -2 below, x in [1/2, 1) above" },
        { 0x3FE0100000000000ull, "1/2 + 2^-9: the first table step for exponent -1" },
        { 0x3FFFF00000000000ull, "2 - 2^-8: the last table step for exponent 0" },
        { 0x3FE8000000000000ull, "3/4: a table step inside [1/2, 1)" },
        { 0x3FF8000000000000ull, "3/2: a table step inside [1, 2)" },
        { 0x3FF0200000000000ull, "1 + 2^-7: the second table step above 1" },
        { 0x3FEFE00000000000ull, "1 - 2^-8: the table step below 1 - 2^-9" },
        { 0x4010000000000000ull, "4: exponent 1 to 2" },
        { 0x3FD0000000000000ull, "1/4: exponent -3 to -2" },
        { 0x0010000000000000ull, "the smallest normal double" },
        { 0x0000000000001000ull, "subnormals" },
        { 0x7FEFFFFFFFFFFFFFull, "the largest double, from below" },
    };
    const int64_t kReach = 3000;
    int mismatches = 0, decided = 0, checked = 0;
    for (const auto& b : boundaries) {
        for (int64_t d = -kReach; d <= kReach; d++) {
            const uint64_t bits = b.bits + (uint64_t)d;
            if (bits == 0 || bits >= 0x7FF0000000000000ull)
                continue;
            const double x = intfptest::fromBits(bits);
            for (int base10 = 0; base10 < 2; base10++) {
                const uint64_t want = bitsOf(fpLogPortable(x, base10 != 0));
                const uint64_t got = bitsOf(base10 ? fpLog10(x) : fpLog(x));
                const uint64_t gotNegative = bitsOf(base10 ? fpLog10(-x) : fpLog(-x));
                double fast;
                const bool fastDecides = intFpLogFast(x, base10 != 0, &fast);
                checked++;
                decided += fastDecides ? 1 : 0;
                if ((got != want || gotNegative != want || (fastDecides && bitsOf(fast) != want)) &&
                    mismatches++ < 10)
                    ADD_FAILURE() << b.what << ": " << std::hexfloat << x << (base10 ? " log10 " : " log ")
                                  << std::hex << got << " vs " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (hostHasFastPath()) {
        EXPECT_GT(decided, checked / 2);
    }
}

/* Around the arguments whose logarithm is a power of two (e^(+-2^k) for
 * the natural logarithm, 10^(+-2^k) for log10), the result crosses from one
 * binade to the next, and just below the power of two the rounding carries
 * into the exponent (the fast path declines those). Every double within a
 * few thousand units of each gives the exact path's bits. */
TEST(IntFpPaths, LogWrappersMatchExactPathNextToPowersOfTwo)
{
    const int64_t kReach = 3000;
    int mismatches = 0, checked = 0;
    for (int base10 = 0; base10 < 2; base10++) {
        for (int k = -6; k <= 9; k++) {
            for (int sign = -1; sign <= 1; sign += 2) {
                const double y = sign * ldexp(1.0, k); /* the logarithm */
                const double centre = base10 ? pow(10.0, y) : exp(y);
                if (!(centre > 0.0) || centre > 1.7e308)
                    continue;
                for (int64_t d = -kReach; d <= kReach; d++) {
                    const double x = intfptest::fromBits(bitsOf(centre) + (uint64_t)d);
                    const uint64_t want = bitsOf(fpLogPortable(x, base10 != 0));
                    const uint64_t got = bitsOf(base10 ? fpLog10(x) : fpLog(x));
                    double fast;
                    const bool fastDecides = intFpLogFast(x, base10 != 0, &fast);
                    checked++;
                    if ((got != want || (fastDecides && bitsOf(fast) != want)) && mismatches++ < 10)
                        ADD_FAILURE() << std::hexfloat << x << (base10 ? " log10 " : " log ") << std::hex << got
                                      << " vs " << want;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, 100000);
}

/* Arguments whose exact logarithm lies within one unit of 2^-63 of a
 * midpoint between doubles (its 64-bit mantissa ends in 0x3FF or 0x400):
 * there the fast value cannot tell the side, and the check must send every
 * one of them to the exact path. Found by scanning the argument classes. */
TEST(IntFpPaths, FastLogDeclinesNextToEveryMidpoint)
{
    if (!hostHasFastPath())
        GTEST_SKIP() << "no fast path on this host";
    Rng rng = { 22 };
    int found = 0;
    const int n = 4000000 / kScale;
    for (int i = 0; i < n; i++) {
        double x = logArgument(rng, i % 6);
        for (int base10 = 0; base10 < 2; base10++) {
            const IntFp v = intfptest::exactLog(x, base10 != 0);
            uint32_t low = v.mantissa[0] & 0x7FFu;
            if ((low != 0x3FFu && low != 0x400u) || v.mantissa[1] == 0)
                continue;
            found++;
            double fast;
            EXPECT_FALSE(intFpLogFast(x, base10 != 0, &fast)) << std::hexfloat << x << (base10 ? " log10" : " log");
        }
    }
    EXPECT_GT(found, 100);
}

} // namespace
