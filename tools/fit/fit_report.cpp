/*
 * The uncertainties of a finished fit are computed once and then written out in three forms.
 * computeUncertainties fills a FitUncertainties: first the Hessian, whose errors serve as step
 * guesses, then one profile per requested component. The comment lines, the JSON fields and the
 * summary table only read that result and evaluate nothing. Two numberings meet here: whole
 * vectors hold every component, while the Hessian's arrays hold the free ones only, and freeIndex
 * leads from the second to the first.
 */
#include "fit_report.h"

#include <math.h>
#include <stdio.h>

#include <atomic>
#include <thread>

#include "halcyra_util.h"
#include "point_pool.h"
#include "scan_rows.h"

std::string fitNumber(double v, int digits)
{
    // The longest text at 17 digits, with sign, point and a three-digit exponent, is about 24
    // characters, so 40 leave room.
    char buf[40];
    snprintf(buf, sizeof(buf), "%.*g", digits, hcPrintable(v));
    return buf;
}

namespace {

std::string number(double v)
{
    // 17 significant digits are enough to read the same double back.
    return fitNumber(v, 17);
}

std::string shortNumber(double v)
{
    return fitNumber(v, 6);
}

/* ln L of whole vectors, on jobs threads. */
std::vector<double> evaluateLogLikelihoods(PointEvaluator* evaluator, unsigned numberStars,
                                           const std::vector<std::vector<double>>& wholes, unsigned jobs)
{
    std::vector<FitPoint> points;
    points.reserve(wholes.size());
    for (const std::vector<double>& w : wholes)
        points.push_back(fitPointFromValues(w));
    // A point that fails or has no finite likelihood keeps this NaN, which is how
    // LogLikelihoodBatch marks it. Results are stored by index, so the order in which the threads
    // finish does not matter.
    std::vector<double> out(wholes.size(), NAN);
    evaluatePoints(evaluator, points, jobs, [&](size_t i, const PointResult& r) {
        if (r.ok && isfinite(r.searchLikelihood))
            out[i] = totalLogLikelihood(r.searchLikelihood, numberStars);
    });
    return out;
}

} // namespace

void computeUncertainties(const FitProblem& problem, const PointModel& model, const std::vector<double>& best,
                          double bestSearchLikelihood, bool hessian, const std::vector<unsigned>& profiled,
                          unsigned jobs, FitUncertainties* out)
{
    out->numberStars = model.numberStars;
    out->totalLogLikelihood = totalLogLikelihood(bestSearchLikelihood, model.numberStars);
    // The indices come out ascending: with components 0 and 2 free and 1 fixed, freeIndex is {0,
    // 2}, and position 1 in the Hessian's arrays means component 2.
    out->freeIndex.clear();
    for (unsigned i = 0; i < best.size(); ++i)
        if (problem.isFree[i])
            out->freeIndex.push_back(i);
    const std::vector<unsigned>& freeIndex = out->freeIndex;

    // Without bounds lower and upper stay empty, which hessianErrors takes as unbounded.
    std::vector<double> x, lower, upper;
    std::vector<std::string> names;
    for (unsigned i : freeIndex) {
        x.push_back(best[i]);
        names.push_back(model.fitNames[i]);
        if (problem.haveBounds) {
            lower.push_back(problem.lower[i]);
            upper.push_back(problem.upper[i]);
        }
    }

    if (hessian) {
        // hessianErrors knows only the free components, so each of its points is laid over a copy
        // of best; the fixed components thereby keep their fitted values.
        LogLikelihoodBatch f = [&](const std::vector<std::vector<double>>& frees) {
            std::vector<std::vector<double>> wholes;
            for (const std::vector<double>& p : frees) {
                std::vector<double> w = best;
                for (size_t k = 0; k < freeIndex.size(); ++k)
                    w[freeIndex[k]] = p[k];
                wholes.push_back(w);
            }
            return evaluateLogLikelihoods(problem.evaluator, model.numberStars, wholes, jobs);
        };
        out->hessian = hessianErrors(f, x, out->totalLogLikelihood, lower, upper, names);
        // Set even when the matrix was rejected, so that the reports can give the reason;
        // hessian.ok tells whether the errors hold.
        out->haveHessian = true;
    }

    for (unsigned component : profiled) {
        ProfileResult pr;
        pr.component = component;
        // The position of the component among the free ones, needed to pick its Hessian error. The
        // search has no end test, so a profiled component must be free.
        size_t k = 0;
        while (freeIndex[k] != component)
            ++k;
        // The first offset to try: the Hessian error if there is one, else a tenth of the allowed
        // range, else a tenth of the value's size but at least 0.1. A best value of -20 without
        // bounds or Hessian gives 2.
        double guess = 0.1 * std::max(fabs(best[component]), 1.0);
        if (out->hessian.ok)
            guess = out->hessian.errors[k];
        else if (problem.haveBounds)
            guess = 0.1 * (problem.upper[component] - problem.lower[component]);
        // Infinite limits stand for no bounds.
        const double low = problem.haveBounds ? problem.lower[component] : -HUGE_VAL;
        const double high = problem.haveBounds ? problem.upper[component] : HUGE_VAL;

        /* The four crossings at once, each re-optimising the other free
         * components from the best point at every step. */
        std::vector<std::thread> threads;
        // c encodes the place in crossings: 0 and 1 are level 0.5 below and above, 2 and 3 level
        // 2.0 below and above.
        for (int c = 0; c < 4; ++c) {
            // c is copied because the loop changes it while the thread runs. The rest is taken by
            // reference, which holds because the threads are joined before pr and the guesses go
            // out of scope. Each thread writes its own element of crossings.
            threads.emplace_back([&, c]() {
                // Private to the thread: the optimum found at one t becomes the start for the
                // next, which usually lies close by and then needs fewer evaluations.
                std::vector<double> warm = best;
                ProfileMaximum profile = [&](double t, std::vector<double>* where) {
                    // The threads share problem, so the component is held fixed in a copy.
                    FitProblem p = problem;
                    p.isFree[component] = false;
                    p.start = warm;
                    p.start[component] = t;
                    bool anyFree = false;
                    for (bool b : p.isFree)
                        anyFree = anyFree || b;
                    // If the profiled component was the only free one, nothing is left to optimise
                    // and the profile is the likelihood at the point itself.
                    if (!anyFree) {
                        *where = p.start;
                        return evaluateLogLikelihoods(problem.evaluator, model.numberStars, { p.start }, 1)[0];
                    }
                    StartOutcome o;
                    std::atomic<unsigned long long> evaluations(0);
                    // Start 0 makes spreadStart return p.start unchanged; another number would
                    // replace the warm start by a spread point when there are bounds.
                    runStart(p, 0, &evaluations, &o);
                    // An empty trace or a best objective no higher than the penalty means that no
                    // point could be evaluated. The negated comparison also catches a NaN.
                    if (o.trace.empty() || !(o.trace[o.best].objective > fitPenalty))
                        return (double) NAN;
                    *where = o.trace[o.best].point.values;
                    warm = *where;
                    return totalLogLikelihood(o.trace[o.best].objective, model.numberStars);
                };
                const double level = c < 2 ? 0.5 : 2.0;
                const int side = c % 2 ? 1 : -1;
                // Near the maximum ln L falls with the square of the offset, so level 2.0, four
                // times 0.5, lies about twice as far out: an error of 0.3 gives guesses of 0.3 and
                // 0.6.
                pr.crossings[c] = profileCrossing(profile, best[component], out->totalLogLikelihood,
                                                  level == 0.5 ? guess : 2.0 * guess, level, side, low, high);
            });
        }
        // All four crossings must be written before pr is copied into the profiles.
        for (std::thread& t : threads)
            t.join();
        out->profiles.push_back(pr);
    }
}

// first is 0 for level 0.5 or 2 for level 2.0; the side below comes first and the side above
// follows it.
static std::string intervalText(const ProfileResult& p, int first)
{
    const ProfileCrossing& lo = p.crossings[first];
    const ProfileCrossing& hi = p.crossings[first + 1];
    return "[" + (lo.found ? number(lo.value) : std::string("not found")) + ", "
           + (hi.found ? number(hi.value) : std::string("not found")) + "]";
}

std::string uncertaintyComments(const FitUncertainties& u, const PointModel& model)
{
    std::string text;
    text += "# number of stars: " + std::to_string(u.numberStars) + "\n";
    text += "# total log-likelihood: " + number(u.totalLogLikelihood) + " (natural log: "
            + std::to_string(u.numberStars) + " stars x ln 10 x search likelihood)\n";
    if (u.haveHessian) {
        const HessianErrors& h = u.hessian;
        std::string steps;
        // The second condition covers a Hessian result with fewer steps than free components.
        for (size_t k = 0; k < u.freeIndex.size() && k < h.steps.size(); ++k)
            steps += (k ? " " : "") + model.fitNames[u.freeIndex[k]] + "=" + number(h.steps[k]);
        text += "# hessian steps: " + steps + "\n";
        if (!h.ok) {
            text += "# hessian: " + h.message + "\n";
        } else {
            for (size_t k = 0; k < u.freeIndex.size(); ++k)
                text += "# error " + model.fitNames[u.freeIndex[k]] + ": " + number(h.errors[k]) + "\n";
            for (size_t k = 0; k < u.freeIndex.size(); ++k) {
                text += "# correlation " + model.fitNames[u.freeIndex[k]] + ":";
                for (size_t j = 0; j < u.freeIndex.size(); ++j)
                    text += " " + number(h.correlation[k][j]);
                text += "\n";
            }
        }
    }
    for (const ProfileResult& p : u.profiles) {
        text += "# profile " + model.fitNames[p.component] + ": delta ln L 0.5 " + intervalText(p, 0)
                + ", delta ln L 2 " + intervalText(p, 2) + "\n";
        // The two remarks are independent: a crossing that was found can still have met a point
        // higher than the fit's best.
        for (const ProfileCrossing& c : p.crossings) {
            if (!c.found)
                text += "# profile " + model.fitNames[p.component] + ": " + (c.side < 0 ? "below" : "above")
                        + ", delta ln L " + shortNumber(c.level) + ": " + c.message + "\n";
            if (c.better > 0.0)
                text += "# profile " + model.fitNames[p.component] + ": a point " + shortNumber(c.better)
                        + " higher in ln L than the fit's best was met: the fit had not converged\n";
        }
    }
    return text;
}

std::string uncertaintyJsonFields(const FitUncertainties& u, const PointModel& model)
{
    // The text begins with a comma because it continues a JSON object that already has a field.
    std::string text = ",\"number_stars\":" + std::to_string(u.numberStars)
                       + ",\"total_log_likelihood\":" + jsonNumber(u.totalLogLikelihood);
    if (u.haveHessian) {
        const HessianErrors& h = u.hessian;
        text += ",\"hessian\":{\"ok\":" + std::string(h.ok ? "true" : "false");
        if (!h.ok) {
            std::string m;
            // The message is free text, so quotes and backslashes are escaped to keep the JSON
            // string whole.
            for (char c : h.message) {
                if (c == '"' || c == '\\')
                    m += '\\';
                m += c;
            }
            text += ",\"message\":\"" + m + "\"";
        }
        text += ",\"components\":[";
        for (size_t k = 0; k < u.freeIndex.size(); ++k)
            text += std::string(k ? "," : "") + "\"" + model.fitNames[u.freeIndex[k]] + "\"";
        text += "],\"steps\":[";
        for (size_t k = 0; k < h.steps.size(); ++k)
            text += std::string(k ? "," : "") + jsonNumber(h.steps[k]);
        text += "]";
        // Errors and correlations are written only for an accepted matrix; a reader should test ok
        // before looking for them.
        if (h.ok) {
            text += ",\"errors\":[";
            for (size_t k = 0; k < h.errors.size(); ++k)
                text += std::string(k ? "," : "") + jsonNumber(h.errors[k]);
            text += "],\"correlation\":[";
            for (size_t k = 0; k < h.correlation.size(); ++k) {
                text += std::string(k ? "," : "") + "[";
                for (size_t j = 0; j < h.correlation[k].size(); ++j)
                    text += std::string(j ? "," : "") + jsonNumber(h.correlation[k][j]);
                text += "]";
            }
            text += "]";
        }
        text += "}";
    }
    if (!u.profiles.empty()) {
        text += ",\"profiles\":{";
        for (size_t p = 0; p < u.profiles.size(); ++p) {
            const ProfileResult& r = u.profiles[p];
            // A crossing that was not found becomes null, so each pair keeps its two places, below
            // and above.
            auto side = [&](const ProfileCrossing& c) { return c.found ? jsonNumber(c.value) : std::string("null"); };
            text += std::string(p ? "," : "") + "\"" + model.fitNames[r.component] + "\":{\"delta_0.5\":["
                    + side(r.crossings[0]) + "," + side(r.crossings[1]) + "],\"delta_2\":[" + side(r.crossings[2])
                    + "," + side(r.crossings[3]) + "]}";
        }
        text += "}";
    }
    return text;
}

std::string fitSummary(const FitUncertainties& u, const PointModel& model, const FitProblem& problem,
                       const std::vector<double>& best, double bestSearchLikelihood)
{
    // snprintf cuts a longer row at the buffer's end instead of writing past it.
    char line[400];
    std::string text;
    snprintf(line, sizeof(line),
             "best search likelihood %.15g (mean log10 per star); total ln L %.10g over %u stars\n",
             bestSearchLikelihood, u.totalLogLikelihood, u.numberStars);
    text += line;
    snprintf(line, sizeof(line), "  %-12s %14s %12s  %-29s %s\n", "component", "value", "error",
             "profile interval (1 sigma)", "bounds");
    text += line;
    for (unsigned i = 0; i < best.size(); ++i) {
        // The error column shows "fixed", the Hessian error, "-" when the Hessian was rejected, or
        // nothing when it was skipped.
        std::string error = problem.isFree[i] ? "" : "fixed";
        if (problem.isFree[i] && u.hessian.ok) {
            // i counts whole-vector components and errors only the free ones, so the position is
            // looked up through freeIndex.
            for (size_t k = 0; k < u.freeIndex.size(); ++k)
                if (u.freeIndex[k] == i)
                    error = shortNumber(u.hessian.errors[k]);
        } else if (problem.isFree[i] && u.haveHessian) {
            error = "-";
        }
        std::string interval;
        for (const ProfileResult& p : u.profiles) {
            if (p.component == i) {
                // Only the level 0.5 pair is shown, the one-sigma interval of the heading; the
                // level 2.0 pair appears in the CSV and JSON texts.
                const ProfileCrossing& lo = p.crossings[0];
                const ProfileCrossing& hi = p.crossings[1];
                interval = "[" + (lo.found ? shortNumber(lo.value) : std::string("?")) + ", "
                           + (hi.found ? shortNumber(hi.value) : std::string("?")) + "]";
            }
        }
        std::string bounds;
        if (problem.haveBounds && problem.isFree[i])
            bounds = "[" + shortNumber(problem.lower[i]) + ", " + shortNumber(problem.upper[i]) + "]";
        snprintf(line, sizeof(line), "  %-12s %14.8g %12s  %-29s %s\n", model.fitNames[i].c_str(), best[i],
                 error.c_str(), interval.c_str(), bounds.c_str());
        text += line;
    }
    if (u.haveHessian && !u.hessian.ok)
        text += "  no errors: " + u.hessian.message + "\n";
    return text;
}
