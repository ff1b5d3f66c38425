/* The maximum-likelihood search of halcyra_fit: NLopt over the free
 * components of the fit vector, one or several starts at once. */
#ifndef FIT_SEARCH_H
#define FIT_SEARCH_H

#include <atomic>
#include <string>
#include <vector>

#include "point_evaluation.h"

enum FitMethod { FIT_NELDER_MEAD = 0, FIT_SBPLX, FIT_CRS2, FIT_ISRES };

/* "neldermead", "sbplx", "crs2", "isres": 0, else 1. */
int fitMethodFromName(const char* name, FitMethod* method);
const char* fitMethodName(FitMethod method);
bool fitMethodIsGlobal(FitMethod method);

/* What a failing point counts as. */
const double fitPenalty = -241.0;

struct FitProblem {
    PointEvaluator* evaluator = nullptr;
    FitMethod method = FIT_SBPLX;
    std::vector<double> start;  /* the whole vector; fixed components keep these values */
    std::vector<bool> isFree;
    bool haveBounds = false;
    std::vector<double> lower;  /* whole vectors, read for the free components */
    std::vector<double> upper;
    unsigned maxEvaluations = 500; /* per start */
    double tolerance = 1e-8;       /* absolute change of the search likelihood */
};

struct TracedPoint {
    FitPoint point;
    PointResult result;
    double objective; /* the search likelihood, or fitPenalty */
};

struct StartOutcome {
    std::vector<double> initial;   /* the start's whole vector */
    std::vector<TracedPoint> trace; /* every evaluated point, in order */
    size_t best = 0;                /* index into trace of the highest objective (the first of equals) */
    std::string stoppingReason;
    bool failed = false;            /* NLopt refused to run (the reason says why) */
};

/* Start 0 is problem.start; start k >= 1 puts the free components at the
 * k-th point of a Halton sequence stretched over the bounds. */
std::vector<double> spreadStart(const FitProblem& problem, unsigned k);

/* Runs one start to its end. evaluations is incremented once per evaluated
 * point and progress, when given, follows the point under way (both for a
 * progress display on another thread; the share is back at 0 before the
 * count grows). */
void runStart(const FitProblem& problem, unsigned k, std::atomic<unsigned long long>* evaluations,
              StartOutcome* outcome, PointProgress* progress = NULL);

#endif
