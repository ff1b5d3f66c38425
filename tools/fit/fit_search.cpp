/* One start of the fit: NLopt maximises the search likelihood over the
 * free components; every evaluation goes through the shared evaluation
 * code and is recorded. */
#include "fit_search.h"

#include <math.h>
#include <nlopt.h>
#include <string.h>

#include <exception>

// A FitMethod is used directly as an index into this table, so the rows must stay in the order of
// the enum's values.
static const struct {
    const char* name;
    nlopt_algorithm algorithm;
    bool global;
} methods[] = {
    { "neldermead", NLOPT_LN_NELDERMEAD, false },
    { "sbplx", NLOPT_LN_SBPLX, false },
    { "crs2", NLOPT_GN_CRS2_LM, true },
    { "isres", NLOPT_GN_ISRES, true },
};

int fitMethodFromName(const char* name, FitMethod* method)
{
    // Names must match exactly, case included; an unknown one returns 1 and leaves *method as it
    // was.
    for (unsigned i = 0; i < sizeof(methods) / sizeof(methods[0]); ++i) {
        if (strcmp(name, methods[i].name) == 0) {
            *method = (FitMethod) i;
            return 0;
        }
    }
    return 1;
}

const char* fitMethodName(FitMethod method)
{
    return methods[method].name;
}

bool fitMethodIsGlobal(FitMethod method)
{
    return methods[method].global;
}

static const char* stoppingReason(nlopt_result r)
{
    switch (r) {
    case NLOPT_SUCCESS:
        return "success";
    case NLOPT_STOPVAL_REACHED:
        return "stop value reached";
    case NLOPT_FTOL_REACHED:
        return "tolerance reached (the search likelihood changed by less than --tolerance)";
    case NLOPT_XTOL_REACHED:
        return "step tolerance reached";
    case NLOPT_MAXEVAL_REACHED:
        return "--max-evals reached";
    case NLOPT_MAXTIME_REACHED:
        return "time limit reached";
    case NLOPT_FAILURE:
        return "NLopt failure";
    case NLOPT_INVALID_ARGS:
        return "NLopt rejected the arguments";
    case NLOPT_OUT_OF_MEMORY:
        return "out of memory";
    case NLOPT_ROUNDOFF_LIMITED:
        return "limited by round-off";
    case NLOPT_FORCED_STOP:
        return "stopped";
    default:
        return "unknown NLopt result";
    }
}

/* The k-th element (k >= 1) of the van der Corput sequence in base b. */
static double radicalInverse(unsigned k, unsigned b)
{
    // The digits of k in base b are mirrored behind the point: k = 6 in base 2 is 110, which
    // becomes 0.011, that is 1/4 + 1/8 = 0.375.
    double result = 0.0;
    double f = 1.0 / b;
    while (k > 0) {
        result = result + f * (double) (k % b);
        k /= b;
        f /= b;
    }
    return result;
}

// Counts from zero by trial division: n = 0 gives 2 and n = 3 gives 7.
static unsigned nthPrime(unsigned n)
{
    unsigned count = 0;
    for (unsigned p = 2;; ++p) {
        bool prime = true;
        for (unsigned d = 2; d * d <= p; ++d) {
            if (p % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime && count++ == n)
            return p;
    }
}

std::vector<double> spreadStart(const FitProblem& problem, unsigned k)
{
    std::vector<double> x = problem.start;
    // Start 0 is the given starting point itself. Without bounds there is no box to spread over,
    // so every start begins there.
    if (k == 0 || !problem.haveBounds)
        return x;
    unsigned dimension = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!problem.isFree[i])
            continue;
        // Each free component gets its own prime base, so that the coordinates do not move in
        // step; fixed ones use up no prime. For k = 3 the first two fractions are 0.75 and 1/9,
        // and bounds of 10 and 20 turn 0.75 into 17.5.
        const double u = radicalInverse(k, nthPrime(dimension++));
        x[i] = problem.lower[i] + u * (problem.upper[i] - problem.lower[i]);
    }
    return x;
}

namespace {

// What objective needs from runStart, handed through NLopt's data pointer. It lives on runStart's
// stack, which suffices because nlopt_optimize returns before it goes away.
struct ObjectiveContext {
    const FitProblem* problem;
    std::vector<double> whole;
    std::vector<size_t> freeIndex;
    StartOutcome* outcome;
    std::atomic<unsigned long long>* evaluations;
    PointProgress* progress;
    nlopt_opt opt;
};

} // namespace

/* Called by NLopt: nothing may be thrown through it. */
static double objective(unsigned n, const double* x, double* gradient, void* data)
{
    (void) gradient; /* derivative-free methods only */
    ObjectiveContext* ctx = static_cast<ObjectiveContext*>(data);
    try {
        // Only the free places are overwritten; the fixed ones still hold the values runStart put
        // there.
        for (unsigned i = 0; i < n; ++i)
            ctx->whole[ctx->freeIndex[i]] = x[i];

        TracedPoint t;
        t.point = fitPointFromValues(ctx->whole);
        const int failed = evaluatePoint(ctx->problem->evaluator, &t.point, &t.result, ctx->progress);
        // A failed or non-finite evaluation counts as the penalty, so that NLopt does not have to
        // compare a NaN.
        t.objective = failed || !isfinite(t.result.searchLikelihood) ? fitPenalty : t.result.searchLikelihood;

        StartOutcome* o = ctx->outcome;
        o->trace.push_back(t);
        // The comparison is strict, so among equal objectives the earliest point stays the best.
        if (o->trace.size() == 1 || t.objective > o->trace[o->best].objective)
            o->best = o->trace.size() - 1;
        if (ctx->progress)
            ctx->progress->fraction.store(0.0, std::memory_order_relaxed);
        ctx->evaluations->fetch_add(1);
        return t.objective;
    } catch (const std::exception&) {
        // The forced stop makes nlopt_optimize return early, with the points recorded so far still
        // in the trace.
        nlopt_force_stop(ctx->opt);
        return fitPenalty;
    } catch (...) {
        nlopt_force_stop(ctx->opt);
        return fitPenalty;
    }
}

void runStart(const FitProblem& problem, unsigned k, std::atomic<unsigned long long>* evaluations,
              StartOutcome* outcome, PointProgress* progress)
{
    outcome->initial = spreadStart(problem, k);
    outcome->trace.clear();
    outcome->best = 0;

    ObjectiveContext ctx;
    ctx.problem = &problem;
    ctx.whole = outcome->initial;
    ctx.outcome = outcome;
    ctx.evaluations = evaluations;
    ctx.progress = progress;
    for (size_t i = 0; i < problem.isFree.size(); ++i) {
        if (problem.isFree[i])
            ctx.freeIndex.push_back(i);
    }
    const unsigned n = (unsigned) ctx.freeIndex.size();

    std::vector<double> x(n), lo(n), hi(n), step(n);
    for (unsigned i = 0; i < n; ++i) {
        const size_t j = ctx.freeIndex[i];
        x[i] = outcome->initial[j];
        if (problem.haveBounds) {
            lo[i] = problem.lower[j];
            hi[i] = problem.upper[j];
            step[i] = (hi[i] - lo[i]) / 10.0;
        }
        // Without bounds, or when the range is zero or infinite, the step comes from the value: -4
        // gives 0.4, and 0 gives 0.1 because a step must not be zero.
        if (!problem.haveBounds || !(step[i] > 0.0 && isfinite(step[i])))
            step[i] = fabs(x[i]) > 0.0 ? fabs(x[i]) / 10.0 : 0.1;
    }

    /* The global methods draw random numbers: the same start draws the same
     * ones whatever else runs. */
    nlopt_srand(1000u + k);

    nlopt_opt opt = nlopt_create(methods[problem.method].algorithm, n);
    if (!opt) {
        // The trace is still empty here, which the profile code in computeUncertainties turns into
        // a NaN.
        outcome->failed = true;
        outcome->stoppingReason = "NLopt could not create the optimiser";
        return;
    }
    ctx.opt = opt;
    nlopt_set_max_objective(opt, objective, &ctx);
    if (problem.haveBounds) {
        nlopt_set_lower_bounds(opt, lo.data());
        nlopt_set_upper_bounds(opt, hi.data());
    }
    nlopt_set_ftol_abs(opt, problem.tolerance);
    nlopt_set_maxeval(opt, (int) problem.maxEvaluations);
    // The initial step matters to the local methods; the global ones draw their points from the
    // box of bounds.
    if (!fitMethodIsGlobal(problem.method))
        nlopt_set_initial_step(opt, step.data());

    // NLopt's own best value and final x are not passed on. The result is the trace entry that
    // outcome->best points to, so it also survives a forced stop.
    double best = 0.0;
    const nlopt_result r = nlopt_optimize(opt, x.data(), &best);
    nlopt_destroy(opt);

    outcome->stoppingReason = stoppingReason(r);
    // A start fails only if no point was recorded. One whose points all got the penalty does not
    // count as failed, so callers must compare the best objective with fitPenalty.
    outcome->failed = outcome->trace.empty();
}
