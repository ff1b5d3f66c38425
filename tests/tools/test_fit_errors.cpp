/* The fit's uncertainties on log-likelihoods whose covariance and profile
 * are known in closed form: a correlated Gaussian (errors, correlations),
 * one that is flat along a direction (named as not definite), a bound that
 * holds the step, and profile crossings of a parabola and of a cubic. */
#include <gtest/gtest.h>

#include <math.h>

#include "fit_errors.h"

namespace {

/* ln L = -1/2 (x - m)^T C^-1 (x - m) for the 3x3 covariance
 *   C = [[0.04, 0.012, 0], [0.012, 0.09, -0.0405], [0, -0.0405, 2.25]]
 * (errors 0.2, 0.3, 1.5; correlations 0.2, 0, -0.09). Its inverse, by
 * hand (cofactors over det C = 0.00785... computed below). */
struct Gaussian {
    double m[3] = { 0.7, 12.0, -1.5 };
    double c[3][3] = { { 0.04, 0.012, 0.0 }, { 0.012, 0.09, -0.0405 }, { 0.0, -0.0405, 2.25 } };
    double inv[3][3];
    Gaussian()
    {
        const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1])
                           - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0])
                           + c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int a = (j + 1) % 3, b = (j + 2) % 3, p = (i + 1) % 3, q = (i + 2) % 3;
                inv[i][j] = (c[a][p] * c[b][q] - c[a][q] * c[b][p]) / det;
            }
    }
    double operator()(const std::vector<double>& x) const
    {
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                s += (x[i] - m[i]) * inv[i][j] * (x[j] - m[j]);
        return -0.5 * s;
    }
};

template <typename F>
LogLikelihoodBatch batchOf(F f, unsigned* calls = nullptr)
{
    return [f, calls](const std::vector<std::vector<double>>& points) {
        std::vector<double> out;
        for (const std::vector<double>& p : points)
            out.push_back(f(p));
        if (calls)
            *calls += (unsigned) points.size();
        return out;
    };
}

TEST(FitErrors, ACorrelatedGaussianGivesItsCovariance)
{
    Gaussian g;
    const std::vector<double> best(g.m, g.m + 3);
    const HessianErrors h = hessianErrors(batchOf(g), best, 0.0, {}, {}, { "q", "r0", "epsilon_1" });
    ASSERT_TRUE(h.ok) << h.message;
    const double errors[3] = { 0.2, 0.3, 1.5 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(h.errors[i], errors[i], 1e-6 * errors[i]) << i;
        /* each step lowers ln L by about a half along its axis */
        const double fall = 0.5 * h.steps[i] * h.steps[i] * g.inv[i][i];
        EXPECT_GE(fall, 0.1) << i;
        EXPECT_LE(fall, 2.5) << i;
    }
    EXPECT_NEAR(h.correlation[0][1], 0.2, 1e-6);
    EXPECT_NEAR(h.correlation[1][2], -0.09, 1e-6);
    EXPECT_NEAR(h.correlation[0][2], 0.0, 1e-6);
    EXPECT_EQ(h.correlation[1][1], 1.0);
}

TEST(FitErrors, AFlatDirectionIsNamedNotInverted)
{
    /* ln L depends on x0 - x1 only: no curvature along x0 + x1; x2 is fine. */
    auto f = [](const std::vector<double>& x) {
        return -0.5 * (x[0] - x[1]) * (x[0] - x[1]) / 0.01 - 0.5 * x[2] * x[2];
    };
    const HessianErrors h = hessianErrors(batchOf(f), { 1.0, 1.0, 0.0 }, 0.0, {}, {}, { "q", "r0", "sigma_1" });
    EXPECT_FALSE(h.ok);
    EXPECT_NE(h.message.find("components involved: q, r0"), std::string::npos) << h.message;
    EXPECT_EQ(h.message.find("sigma_1"), std::string::npos) << h.message;
}

TEST(FitErrors, AStepNeverCrossesABound)
{
    /* error 1, but only 0.25 of room below the maximum */
    auto f = [](const std::vector<double>& x) {
        EXPECT_GE(x[0], 0.0);
        return -0.5 * (x[0] - 0.25) * (x[0] - 0.25);
    };
    const HessianErrors h = hessianErrors(batchOf(f), { 0.25 }, 0.0, { 0.0 }, { 10.0 }, { "q" });
    ASSERT_TRUE(h.ok) << h.message;
    EXPECT_LE(h.steps[0], 0.25);
    EXPECT_NEAR(h.errors[0], 1.0, 1e-9); /* a parabola: any step gives its curvature */
}

TEST(FitErrors, ProfileCrossingsOfAParabolaAndACubic)
{
    /* parabola of error 0.3 around 2: crossings at 2 -+ 0.3 and 2 -+ 0.6 */
    ProfileMaximum parabola = [](double t, std::vector<double>*) { return -0.5 * (t - 2.0) * (t - 2.0) / 0.09; };
    const struct {
        double level;
        int side;
        double want;
    } cases[] = { { 0.5, -1, 1.7 }, { 0.5, 1, 2.3 }, { 2.0, -1, 1.4 }, { 2.0, 1, 2.6 } };
    for (const auto& c : cases) {
        const ProfileCrossing x = profileCrossing(parabola, 2.0, 0.0, 0.1, c.level, c.side, -HUGE_VAL, HUGE_VAL);
        ASSERT_TRUE(x.found) << x.message;
        EXPECT_NEAR(x.delta, c.level, 0.01 * c.level);
        EXPECT_NEAR(x.value, c.want, 0.006 * 0.3);
    }
    /* Delta = |t|^3: the 0.5 crossing lies at 0.5^(1/3) = 0.7937005... */
    ProfileMaximum cubic = [](double t, std::vector<double>*) { return -fabs(t * t * t); };
    const ProfileCrossing x = profileCrossing(cubic, 0.0, 0.0, 0.2, 0.5, 1, -HUGE_VAL, HUGE_VAL);
    ASSERT_TRUE(x.found) << x.message;
    EXPECT_NEAR(x.value, 0.7937005259840998, 0.004);
    /* a bound before the level */
    const ProfileCrossing b = profileCrossing(parabola, 2.0, 0.0, 0.1, 2.0, 1, -HUGE_VAL, 2.2);
    EXPECT_FALSE(b.found);
    EXPECT_NE(b.message.find("bound"), std::string::npos);
}

TEST(FitErrors, TotalLogLikelihoodIsStarsTimesLnTenTimesTheMean)
{
    EXPECT_DOUBLE_EQ(totalLogLikelihood(-2.5, 4000), -4000 * 2.302585092994046 * 2.5);
}

} // namespace
