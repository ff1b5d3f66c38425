/* What halcyra_fit reports beyond the best point: the uncertainties of the
 * free components at the optimum (Hessian errors, correlations, profile
 * intervals), computed on the shared point evaluation, and their texts:
 * comment lines for the CSV result, fields for the JSON one, and a summary
 * for a person on standard error. */
#ifndef FIT_REPORT_H
#define FIT_REPORT_H

#include <string>
#include <vector>

#include "fit_errors.h"
#include "fit_search.h"
#include "point_evaluation.h"

struct ProfileResult {
    unsigned component = 0; /* whole-vector index */
    ProfileCrossing crossings[4]; /* 0.5 below, 0.5 above, 2.0 below, 2.0 above */
};

struct FitUncertainties {
    unsigned numberStars = 0;
    double totalLogLikelihood = 0.0; /* at the best point */
    std::vector<unsigned> freeIndex;  /* whole-vector index of each free component */
    bool haveHessian = false;         /* computed (ok or not) */
    HessianErrors hessian;
    std::vector<ProfileResult> profiles;
};

/* The Hessian errors at best (unless skipped) and the profile of every
 * component in profiled (whole-vector indices, each free), evaluating on
 * jobs threads. */
void computeUncertainties(const FitProblem& problem, const PointModel& model, const std::vector<double>& best,
                          double bestSearchLikelihood, bool hessian, const std::vector<unsigned>& profiled,
                          unsigned jobs, FitUncertainties* out);

/* "# ..." lines for the CSV result. */
std::string uncertaintyComments(const FitUncertainties& u, const PointModel& model);

/* ",\"number_stars\":...,..." fields for the JSON result record. */
std::string uncertaintyJsonFields(const FitUncertainties& u, const PointModel& model);

/* The table for a person: name, value, error, intervals, bounds. */
std::string fitSummary(const FitUncertainties& u, const PointModel& model, const FitProblem& problem,
                       const std::vector<double>& best, double bestSearchLikelihood);

/* v with digits significant digits ("%.*g"), every NaN as "nan". */
std::string fitNumber(double v, int digits);

#endif
