/* Uncertainties at a maximum of a log-likelihood: the matrix of second
 * derivatives by finite differences, its inverse as the covariance, and
 * profile-likelihood intervals.
 *
 * Everything here works on the natural-log likelihood of the free
 * components, ln L(x); the fit's search likelihood (a mean base-10
 * logarithm per star) becomes ln L = N ln(10) x search likelihood for N
 * stars (totalLogLikelihood), so that differences of ln L are the
 * differences the usual confidence levels refer to (Delta ln L = 0.5 for one
 * sigma of one component).
 *
 * Second derivatives: component i gets a step h_i of its own, chosen so
 * that ln L falls by about 0.5 from the maximum at x +- h_i (starting at
 * 1e-3 max(|x_i|, 1), at most 10 rounds, accepted once the fall lies
 * within 0.1 to 2.5); a step never crosses a bound. Then
 *   H_ii = (f(x + h_i) + f(x - h_i) - 2 f(x)) / h_i^2,
 *   H_ij = (f(++) - f(+-) - f(-+) + f(--)) / (4 h_i h_j).
 * The covariance is (-H)^-1, from the eigenvectors of -H (Jacobi); the
 * matrix is accepted only when every eigenvalue is positive, otherwise the
 * result names the components of the eigenvectors that are not. */
#ifndef FIT_ERRORS_H
#define FIT_ERRORS_H

#include <functional>
#include <string>
#include <vector>

/* ln L at each of a batch of points (whole vectors of the free
 * components); a point that cannot be evaluated gives a NaN. The batch may
 * be evaluated in any order or at once. */
using LogLikelihoodBatch = std::function<std::vector<double>(const std::vector<std::vector<double>>& points)>;

/* N ln(10) x the mean base-10 log-likelihood per star. */
double totalLogLikelihood(double searchLikelihood, unsigned numberStars);

struct HessianErrors {
    bool ok = false;           /* positive definite: errors and correlations hold */
    std::string message;       /* why not, naming the components */
    std::vector<double> steps; /* h_i */
    std::vector<std::vector<double>> hessian;     /* of ln L */
    std::vector<std::vector<double>> covariance;  /* (-H)^-1 */
    std::vector<double> errors;                   /* sqrt of the covariance's diagonal */
    std::vector<std::vector<double>> correlation;
    unsigned evaluations = 0;
};

/* At the maximum best (ln L = fBest) within [lower, upper] (empty: no
 * bounds); names are the free components' names, for the messages. */
HessianErrors hessianErrors(const LogLikelihoodBatch& f, const std::vector<double>& best, double fBest,
                            const std::vector<double>& lower, const std::vector<double>& upper,
                            const std::vector<std::string>& names);

/* The eigenvalues (ascending) and eigenvectors (columns) of a symmetric
 * matrix, by cyclic Jacobi rotations. */
void symmetricEigen(const std::vector<std::vector<double>>& a, std::vector<double>* values,
                    std::vector<std::vector<double>>* vectors);

/* One side of a profile-likelihood interval. */
struct ProfileCrossing {
    double level = 0.0;   /* Delta ln L: 0.5 or 2.0 */
    int side = 0;         /* -1 below the best value, +1 above */
    bool found = false;
    double value = 0.0;   /* the component's value where the level is crossed */
    double delta = 0.0;   /* the Delta ln L reached there */
    double better = 0.0;  /* > 0: a point this much higher than the maximum was met */
    std::string message;  /* why it was not found */
};

/* The best ln L over the other components with one component held at t,
 * and the point where it lies; NaN when no point could be evaluated. */
using ProfileMaximum = std::function<double(double t, std::vector<double>* where)>;

/* Where the profile of a component with best value x0 falls by level on
 * the given side, starting from the guess x0 + side * guess (guess > 0, the
 * Hessian error or a fraction of the range), within [low, high]. Each round
 * takes Delta(s) as a s^p through the last two offsets (p = 2, a parabola,
 * at first), solves for the level, keeps to the bracket found so far, and
 * stops within 1 % of the level or after eight rounds. */
ProfileCrossing profileCrossing(const ProfileMaximum& profile, double x0, double fBest, double guess, double level,
                                int side, double low, double high);

#endif
