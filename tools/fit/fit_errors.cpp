/*
 * Estimates the uncertainties of a fitted maximum from the log likelihood around it. hessianErrors
 * finds a step for each component, takes second differences at those steps, checks the curvature
 * through symmetricEigen and inverts it into covariance, errors and correlations. profileCrossing
 * takes another way: it walks to one side along a profile until the likelihood has fallen by a
 * given level. Both work in natural-log units, where a fall of 0.5 marks one standard error of a
 * parabola; totalLogLikelihood converts to these. Failures are reported in the result's message.
 */
#include "fit_errors.h"

#include <math.h>

#include <algorithm>

// Undoes a mean over the stars and a base-10 logarithm: 1000 stars at -3 give 1000 * 2.302585 *
// -3, about -6907.8.
double totalLogLikelihood(double searchLikelihood, unsigned numberStars)
{
    return (double) numberStars * log(10.0) * searchLikelihood;
}

// Jacobi's method: plane rotations remove one off-diagonal element after another until the matrix
// is diagonal. The input must be symmetric. Eigenvalues come out in ascending order, and column j
// of vectors is the unit vector of value j.
void symmetricEigen(const std::vector<std::vector<double>>& a, std::vector<double>* values,
                    std::vector<std::vector<double>>* vectors)
{
    const size_t n = a.size();
    std::vector<std::vector<double>> m = a;
    std::vector<std::vector<double>> v(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i)
        v[i][i] = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0, scale = 0.0;
        for (size_t p = 0; p < n; ++p) {
            scale += m[p][p] * m[p][p];
            for (size_t q = p + 1; q < n; ++q)
                off += m[p][q] * m[p][q];
        }
        // Both sums are of squares, so 1e-30 means off-diagonal elements about 1e-15 of the
        // diagonal. A later rotation can refill an element already cleared, hence repeated sweeps
        // with a limit.
        if (off <= 1e-30 * scale || off == 0.0)
            break;
        for (size_t p = 0; p < n; ++p) {
            for (size_t q = p + 1; q < n; ++q) {
                if (m[p][q] == 0.0)
                    continue;
                // t is the tangent of the angle that zeroes m[p][q], the smaller of two solutions,
                // so the turn is at most 45 degrees. For the matrix 2 1 / 1 2, theta is 0, t is 1,
                // and the diagonal becomes 1 and 3.
                const double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (fabs(theta) + sqrt(theta * theta + 1.0));
                const double c = 1.0 / sqrt(t * t + 1.0), s = t * c;
                // First the columns, then the rows of the result: together they apply the rotation
                // from both sides, which keeps the matrix symmetric. Both old values are saved
                // before either is overwritten.
                for (size_t k = 0; k < n; ++k) {
                    const double mkp = m[k][p], mkq = m[k][q];
                    m[k][p] = c * mkp - s * mkq;
                    m[k][q] = s * mkp + c * mkq;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double mpk = m[p][k], mqk = m[q][k];
                    m[p][k] = c * mpk - s * mqk;
                    m[q][k] = s * mpk + c * mqk;
                }
                // The same column rotation is gathered in v, whose columns thus end as the
                // eigenvectors.
                for (size_t k = 0; k < n; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    // Sorts indices, not values, so that each vector can be moved along with its eigenvalue.
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return m[x][x] < m[y][y]; });
    values->assign(n, 0.0);
    vectors->assign(n, std::vector<double>(n, 0.0));
    for (size_t j = 0; j < n; ++j) {
        (*values)[j] = m[order[j]][order[j]];
        for (size_t k = 0; k < n; ++k)
            (*vectors)[k][j] = v[k][order[j]];
    }
}

namespace {

/* The largest step up to h that keeps x +- step within the bounds. */
double boundedStep(double x, double h, size_t i, const std::vector<double>& lower, const std::vector<double>& upper)
{
    // Empty bounds mean an unbounded fit.
    if (lower.empty())
        return h;
    // The nearer bound counts, because the step is taken both ways: x = 0.9 in 0 to 1 with h = 0.5
    // gives 0.1.
    const double room = std::min(x - lower[i], upper[i] - x);
    return room > 0.0 ? std::min(h, room) : h;
}

std::string joinNames(const std::vector<size_t>& which, const std::vector<std::string>& names)
{
    std::string out;
    for (size_t k = 0; k < which.size(); ++k)
        out += (k ? ", " : "") + names[which[k]];
    return out;
}

} // namespace

// The function f must return one value per point, in the order given. The result's ok is set only
// at the very end, so every early return leaves a message instead, along with what was computed up
// to there.
HessianErrors hessianErrors(const LogLikelihoodBatch& f, const std::vector<double>& best, double fBest,
                            const std::vector<double>& lower, const std::vector<double>& upper,
                            const std::vector<std::string>& names)
{
    HessianErrors out;
    const size_t n = best.size();
    std::vector<double> h(n), plus(n), minus(n);
    std::vector<bool> settled(n, false);
    for (size_t i = 0; i < n; ++i)
        h[i] = boundedStep(best[i], 1e-3 * std::max(fabs(best[i]), 1.0), i, lower, upper);

    /* The steps, all components at once in each round. */
    for (int round = 0; round < 10; ++round) {
        std::vector<std::vector<double>> points;
        std::vector<size_t> which;
        for (size_t i = 0; i < n; ++i) {
            if (settled[i])
                continue;
            std::vector<double> p = best, m = best;
            p[i] += h[i];
            m[i] -= h[i];
            points.push_back(p);
            points.push_back(m);
            which.push_back(i);
        }
        if (which.empty())
            break;
        // One call carries the points of all unsettled components, so f can evaluate them
        // together. Each component has its plus point at 2k and its minus point at 2k + 1.
        const std::vector<double> v = f(points);
        out.evaluations += (unsigned) points.size();
        for (size_t k = 0; k < which.size(); ++k) {
            const size_t i = which[k];
            plus[i] = v[2 * k];
            minus[i] = v[2 * k + 1];
            // The mean of both sides cancels the slope and leaves the curvature. A fall between
            // 0.1 and 2.5 is large enough to stand out from rounding and small enough to stay near
            // the parabola.
            const double fall = fBest - 0.5 * (plus[i] + minus[i]);
            if (fall >= 0.1 && fall <= 2.5) {
                settled[i] = true;
                continue;
            }
            // On a parabola the fall grows with the square of the step, so this aims at 0.5: a
            // fall of 8 shrinks the step to a quarter. Where the likelihood does not fall there is
            // no scale to go by and the step grows tenfold.
            double factor = fall > 0.0 && isfinite(fall) ? sqrt(0.5 / fall) : 10.0;
            factor = std::min(10.0, std::max(0.1, factor));
            const double next = boundedStep(best[i], h[i] * factor, i, lower, upper);
            if (next == h[i]) {
                settled[i] = true; /* held by a bound */
                continue;
            }
            h[i] = next;
        }
    }
    out.steps = h;

    for (size_t i = 0; i < n; ++i) {
        if (!isfinite(plus[i]) || !isfinite(minus[i])) {
            out.message = "the likelihood could not be evaluated a step away from the best point along " + names[i];
            return out;
        }
    }

    /* The mixed differences. */
    std::vector<std::vector<double>> points;
    // Each pair needs four corners, in the order ++, +-, -+, --; the loop that reads them back
    // must visit the pairs in the same order. Three components make 12 points, a single one none.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            for (int si = 1; si >= -1; si -= 2) {
                for (int sj = 1; sj >= -1; sj -= 2) {
                    std::vector<double> p = best;
                    p[i] += si * h[i];
                    p[j] += sj * h[j];
                    points.push_back(p);
                }
            }
        }
    }
    const std::vector<double> mixed = points.empty() ? std::vector<double>() : f(points);
    out.evaluations += (unsigned) points.size();

    out.hessian.assign(n, std::vector<double>(n, 0.0));
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        // With fBest = -100, both sides at -100.5 and h = 0.1 this is -1 / 0.01 = -100, which for
        // a lone component means an error of 0.1.
        out.hessian[i][i] = (plus[i] + minus[i] - 2.0 * fBest) / (h[i] * h[i]);
        for (size_t j = i + 1; j < n; ++j, k += 4) {
            const double pp = mixed[k], pm = mixed[k + 1], mp = mixed[k + 2], mm = mixed[k + 3];
            if (!isfinite(pp) || !isfinite(pm) || !isfinite(mp) || !isfinite(mm)) {
                out.message = "the likelihood could not be evaluated a step away from the best point along "
                              + names[i] + " and " + names[j];
                return out;
            }
            // The centre value and the pure second derivatives cancel in this combination, leaving
            // the mixed derivative. It is stored on both sides of the diagonal because
            // symmetricEigen needs symmetry.
            out.hessian[i][j] = out.hessian[j][i] = (pp - pm - mp + mm) / (4.0 * h[i] * h[j]);
        }
    }

    /* -H must be positive definite at a maximum. */
    std::vector<std::vector<double>> fisher(n, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            fisher[i][j] = -out.hessian[i][j];
    std::vector<double> lambda;
    std::vector<std::vector<double>> vectors;
    symmetricEigen(fisher, &lambda, &vectors);
    // The eigenvalues are ascending, so the last is the largest. The threshold is relative to it,
    // since the scale of the curvatures depends on the units of the components.
    const double largest = lambda.empty() ? 0.0 : fabs(lambda.back());
    std::vector<size_t> involved;
    for (size_t e = 0; e < n; ++e) {
        if (lambda[e] > 1e-12 * largest)
            continue;
        for (size_t c = 0; c < n; ++c) {
            // The vectors have unit length, so 0.3 picks the components with a real share in the
            // flat or rising direction. A component found in several directions is listed once.
            if (fabs(vectors[c][e]) >= 0.3 && std::find(involved.begin(), involved.end(), c) == involved.end())
                involved.push_back(c);
        }
    }
    if (!involved.empty()) {
        std::sort(involved.begin(), involved.end());
        out.message = "the matrix of second derivatives is not negative definite at the best point "
                      "(the likelihood does not curve down along every direction); components involved: "
                      + joinNames(involved, names);
        return out;
    }

    // The inverse is built from the eigenpairs: each direction contributes its outer product
    // divided by its eigenvalue, so weakly curved directions dominate the errors.
    out.covariance.assign(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            for (size_t e = 0; e < n; ++e)
                out.covariance[i][j] += vectors[i][e] * vectors[j][e] / lambda[e];
    out.errors.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.errors[i] = sqrt(out.covariance[i][i]);
    out.correlation.assign(n, std::vector<double>(n, 0.0));
    // The diagonal is set to 1 outright, as the division could miss it by rounding.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            out.correlation[i][j] = i == j ? 1.0 : out.covariance[i][j] / (out.errors[i] * out.errors[j]);
    out.ok = true;
    return out;
}

// side is positive for the upper crossing, otherwise the lower. Inside, s is a distance from x0
// that stays positive on either side, and room is the distance to the bound.
ProfileCrossing profileCrossing(const ProfileMaximum& profile, double x0, double fBest, double guess, double level,
                                int side, double low, double high)
{
    ProfileCrossing c;
    c.level = level;
    c.side = side;
    const double room = side > 0 ? high - x0 : x0 - low;
    double s = std::min(guess, room);
    double below = 0.0, above = -1.0; /* offsets known to fall short of and beyond the level */
    double lastS = 0.0, lastDelta = 0.0;
    std::vector<double> where;
    for (int round = 0; round < 8; ++round) {
        // Reached when x0 lies on the bound, where there is no room to step.
        if (!(s > 0.0)) {
            c.message = "the bound is reached before the level";
            return c;
        }
        const double t = x0 + side * s;
        const double g = profile(t, &where);
        if (!isfinite(g)) {
            c.message = "the likelihood could not be evaluated at " + std::to_string(t);
            return c;
        }
        const double delta = fBest - g;
        // A negative fall means the profile found a point above fBest; the largest such gain is
        // kept for the caller.
        if (delta < 0.0)
            c.better = std::max(c.better, -delta);
        // Stored before the test, so a search that fails later still shows the last point
        // evaluated.
        c.value = t;
        c.delta = delta;
        // For a level of 0.5, falls from 0.495 to 0.505 are accepted.
        if (fabs(delta - level) <= 0.01 * level) {
            c.found = true;
            return c;
        }
        if (delta < level)
            below = std::max(below, s);
        else
            above = above < 0.0 ? s : std::min(above, s);
        /* Delta ~ a s^p through the last two offsets (p = 2 at first). */
        double power = 2.0;
        // The guards keep the logarithms defined and the divisor off zero. Offsets 0.1 and 0.2
        // with falls 0.1 and 0.4 give p = 2, and a level of 0.5 then leads to 0.2 * sqrt(1.25),
        // about 0.224. A power outside 0.5 to 8 is not believed and 2 is used.
        if (lastS > 0.0 && lastDelta > 0.0 && delta > 0.0 && lastS != s && lastDelta != delta) {
            const double p = log(delta / lastDelta) / log(s / lastS);
            if (p >= 0.5 && p <= 8.0)
                power = p;
        }
        double next = delta > 0.0 ? s * pow(level / delta, 1.0 / power) : 2.0 * s;
        lastS = s;
        lastDelta = delta;
        // Once offsets on both sides of the level are known, a prediction outside them is replaced
        // by their midpoint, so the search cannot wander off.
        if (above > 0.0 && (next <= below || next >= above))
            next = 0.5 * (below + above);
        // The bound itself is tried once; only if the level still lies beyond it does the search
        // give up.
        if (next > room) {
            if (s >= room) {
                c.message = "the bound is reached before the level";
                return c;
            }
            next = room;
        }
        s = next;
    }
    c.message = "not within 1 % of the level after eight rounds";
    return c;
}
