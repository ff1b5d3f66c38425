#include <math.h>
#include <stdint.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "halcyra_args.h"
#include "separation_output.h"
#include "test_support.h"

namespace {

// Radians in one degree: dividing an angle in radians by it gives degrees, multiplying goes the
// other way.
const double degree = M_PI / 180.0;

double dot3(Vector4 a, Vector4 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Multiplies by the upper-left 3x3 part alone and leaves w at 0. The fourth column has no effect
// here, so the rotation test checks it separately.
Vector4 apply(const TransformMatrix& m, Vector4 v)
{
    Vector4 r = { 0, 0, 0, 0 };
    r.x = m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z;
    r.y = m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z;
    r.z = m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z;
    return r;
}

TEST(StripeNormal, Stripe10IsTheCelestialEquator)
{
    /* Stripe 10 has inclination 0, so its pole is the north celestial pole,
     * which lies at galactic l = 122.93192, b = 27.12825 degrees. */
    Vector4 n = stripeNormal(10);
    // atan2 yields -180 to 180 degrees, so the expected 122.93192 needs no wrapping. The asin
    // below relies on n having unit length.
    double l = atan2(n.y, n.x) / degree;
    double b = asin(n.z) / degree;
    EXPECT_NEAR(l, 122.93192, 2e-5);
    EXPECT_NEAR(b, 27.12825, 2e-5);
    EXPECT_EQ(n.w, 0.0);
}

TEST(StripeNormal, UnitLengthForEveryWedge)
{
    // The range spans the change between wedges 46 and 47 and includes negative numbers.
    for (int wedge = -30; wedge <= 90; ++wedge) {
        Vector4 n = stripeNormal(wedge);
        EXPECT_NEAR(dot3(n, n), 1.0, 1e-12) << wedge;
    }
}

TEST(StripeNormal, WedgesAbove46ShiftEtaByPi)
{
    /* 47 x 2.5 - 57.5 - 180 = -120 = -25 x 2.5 - 57.5 */
    Vector4 a = stripeNormal(47);
    Vector4 b = stripeNormal(-25);
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);

    /* Without the shift wedge 46 and 47 lie 2.5 degrees apart; with it the
     * normals point almost opposite ways. */
    EXPECT_LT(dot3(stripeNormal(46), a), -0.99);
    // 45 and 46 both lie below the shift, so their unit normals keep the plain 2.5 degree spacing.
    // For 46 and 47 the eta values are 57.5 and -120, which are 177.5 degrees apart with a cosine
    // near -0.999.
    EXPECT_NEAR(dot3(stripeNormal(45), stripeNormal(46)), cos(2.5 * degree), 1e-12);
}

TEST(RotationMatrix, TurnsTheStripeNormalOntoThePole)
{
    const Vector4 pole = { 0.0, 0.0, 1.0, 0.0 };
    // 46 and 47 stand on either side of the eta shift, so the rotation is tried with nearly
    // opposite normals.
    for (int wedge : { 10, 19, 46, 47, 82, 86 }) {
        Vector4 a = stripeNormal(wedge);
        TransformMatrix m = rotationMatrix(a, pole);

        Vector4 r = apply(m, a);
        EXPECT_NEAR(r.x, 0.0, 1e-12) << wedge;
        EXPECT_NEAR(r.y, 0.0, 1e-12) << wedge;
        EXPECT_NEAR(r.z, 1.0, 1e-12) << wedge;

        /* A rotation: orthonormal rows, determinant +1, unused fourth column. */
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(m.m[i][3], 0.0);
            for (int j = 0; j < 3; ++j) {
                // Dot product of rows i and j: 1 for a row with itself and 0 for two different
                // rows.
                double d = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
                EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12) << wedge << " " << i << " " << j;
            }
        }
        // Expansion along the first row. Orthonormal rows alone would also admit a reflection,
        // whose determinant is -1.
        double det = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1])
                   - m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0])
                   + m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
        EXPECT_NEAR(det, 1.0, 1e-12) << wedge;
    }
}

TEST(RotationMatrix, QuarterTurnAboutY)
{
    /* x onto z: the rotation by -90 degrees about y. */
    Vector4 x = { 1, 0, 0, 0 };
    Vector4 z = { 0, 0, 1, 0 };
    TransformMatrix m = rotationMatrix(x, z);
    // Read by columns, which are the images of the axes: x goes to (0, 0, 1), y stays, and z goes
    // to (-1, 0, 0).
    const double expected[3][3] = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 } };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.m[i][j], expected[i][j], 1e-15) << i << " " << j;
}

// Every other field is zero, so a result can depend on the membership alone.
SeparationStreamRecord withMembership(double p)
{
    SeparationStreamRecord r = {};
    r.membership = p;
    return r;
}

TEST(SeparationPopulation, CumulativeBounds)
{
    /* Memberships 0.25, 0.5, 0.125: bounds 0.25, 0.75, 0.875 (exact). */
    SeparationStreamRecord three[3] = { withMembership(0.25), withMembership(0.5), withMembership(0.125) };
    SeparationStreamRecord one[1] = { withMembership(0.25) };
    // The expected value is the 1-based number of the first stream whose cumulative bound is not
    // below u, or 0 when u exceeds the last bound. n is kept apart from the array so that a prefix
    // can be tested.
    const struct {
        const SeparationStreamRecord* records;
        int n;
        double u;
        int expected;
    } cases[] = {
        { one, 1, 0.1, 1 },
        { one, 1, 0.25, 1 },          /* on the bound: the stream */
        { one, 1, 0.2500000000000001, 0 },
        { one, 1, 0.9, 0 },
        { three, 3, 0.01, 1 },
        { three, 3, 0.25, 1 },
        { three, 3, nextafter(0.25, 1.0), 2 },
        { three, 3, 0.75, 2 },
        { three, 3, 0.8, 3 },
        { three, 3, 0.875, 3 },
        { three, 3, nextafter(0.875, 1.0), 0 }, /* beyond the last bound */
        { three, 2, 0.8, 0 },                   /* only the first two count */
        { three, 2, 0.5, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(separationPopulation(c.records, c.n, c.u), c.expected) << c.n << " " << c.u;

    // Bounds 0.125, 0.25, 0.5 and 0.75: 0.7 falls to the fourth stream, 0.5 sits on the third
    // bound, and 0.8 is past them all.
    SeparationStreamRecord four[4] = { withMembership(0.125), withMembership(0.125), withMembership(0.25),
                                       withMembership(0.25) };
    EXPECT_EQ(separationPopulation(four, 4, 0.7), 4);
    EXPECT_EQ(separationPopulation(four, 4, 0.5), 3);
    EXPECT_EQ(separationPopulation(four, 4, 0.8), 0);
}

TEST(ProbOk, OneDrawPerCallFromTheGivenGenerator)
{
    /* Across several regenerations of the generator's 382-value buffer. */
    alignas(16) dsfmt_t random;
    dsfmt_init_gen_rand(&random, 1234);
    alignas(16) dsfmt_t copy;
    dsfmt_init_gen_rand(&copy, 1234);

    SeparationStreamRecord two[2] = { withMembership(0.3), withMembership(0.2) };
    int counts[3] = { 0, 0, 0 };
    for (int i = 0; i < 2000; ++i) {
        double u = dsfmt_genrand_open_open(&copy);
        int k = probOk(&random, two, 2, stderr);
        ASSERT_EQ(k, u <= 0.3 ? 1 : (u <= 0.5 ? 2 : 0)) << i;
        counts[k]++;
    }
    /* Roughly the memberships' share of the draws. */
    EXPECT_NEAR(counts[1] / 2000.0, 0.3, 0.05);
    EXPECT_NEAR(counts[2] / 2000.0, 0.2, 0.05);
}

TEST(ProbOk, RefusesNoStreamsOrMoreThanFourOnTheGivenStream)
{
    SeparationStreamRecord five[5] = {};
    alignas(16) dsfmt_t random;
    dsfmt_init_gen_rand(&random, 1);
    for (int n : { 5, 0 }) {
        char* text = NULL;
        size_t length = 0;
        FILE* messages = open_memstream(&text, &length);
        ASSERT_NE(messages, nullptr);
        EXPECT_EQ(probOk(&random, five, n, messages), -1);
        fclose(messages);
        EXPECT_EQ(std::string(text, length), "PANIC: in function 'prob_ok' ../separation/src/separation_utils(151): "
                                             "Too many streams (" + std::to_string(n)
                                                 + " > 4) to separate using current code\n");
        free(text);
    }
}

} // namespace

/* Under a client the output name is a link file in the slot: the output
 * goes to the file it names and the link stays as it is. */
TEST(SeparationOutputFile, OpensTheFileItsLogicalNameResolvesTo)
{
    hctest::TempDir dir;
    const std::string target = dir.file("task_output");
    const std::string link = dir.file("separation.txt");
    const std::string linkText = "<soft_link>" + target + "</soft_link>\n";
    hctest::writeFile(link, linkText);

    alignas(16) dsfmt_t random;
    dsfmt_init_gen_rand(&random, 1234);
    const HcIo io = { stderr, stdout, 1 };
    SeparationOutput so;
    // Must succeed before so.file is used, so a failure ends the test here.
    ASSERT_EQ(openSeparationOutput(&so, link.c_str(), 1, &random, &io), 0);
    fputs("0 1.000000 2.000000 3.000000\n", so.file);
    // Closing comes before reading back, since the text may still sit in the stdio buffer until
    // then.
    closeSeparationOutput(&so);

    EXPECT_EQ(hctest::readFile(target), "0 1.000000 2.000000 3.000000\n");
    EXPECT_EQ(hctest::readFile(link), linkText);
}

/* The lines go to a temporary file beside the output, which takes the
 * output's name only once it is whole: until then the name keeps what it
 * held. A name that is not a regular file (a device, a symbolic link) is
 * written directly, never replaced. */
TEST(SeparationOutputFile, TheNameHoldsOnlyAWholeFile)
{
    hctest::TempDir dir;
    const std::string out = dir.file("separation.txt");
    hctest::writeFile(out, "an earlier run's output\n");
    alignas(16) dsfmt_t random;
    dsfmt_init_gen_rand(&random, 1234);
    const HcIo io = { stderr, stdout, 0 };

    SeparationOutput so;
    ASSERT_EQ(openSeparationOutput(&so, out.c_str(), 1, &random, &io), 0);
    fputs("0 1.000000 2.000000 3.000000\n", so.file);
    fflush(so.file);
    EXPECT_EQ(hctest::readFile(out), "an earlier run's output\n");
    EXPECT_EQ(hctest::readFile(out + "_tmp"), "0 1.000000 2.000000 3.000000\n");
    EXPECT_EQ(closeSeparationOutput(&so), 0);
    EXPECT_EQ(hctest::readFile(out), "0 1.000000 2.000000 3.000000\n");
    EXPECT_FALSE(hctest::fileExists(out + "_tmp"));

    const std::string target = dir.file("target.txt");
    const std::string link = dir.file("link.txt");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (const std::string& name : { link, std::string("/dev/null") }) {
        ASSERT_EQ(openSeparationOutput(&so, name.c_str(), 1, &random, &io), 0) << name;
        fputs("1 0.000000 0.000000 0.000000\n", so.file);
        EXPECT_EQ(closeSeparationOutput(&so), 0) << name;
        EXPECT_FALSE(hctest::fileExists(name + "_tmp")) << name;
    }
    EXPECT_EQ(hctest::readFile(target), "1 0.000000 0.000000 0.000000\n");
}
