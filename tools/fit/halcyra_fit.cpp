/* halcyra_fit: finds the fit vector of highest search likelihood for one
 * parameters file and star file, on the worker's own evaluation, with
 * NLopt; several starts at once with -j. */
#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fit_ranks.h"
#include "fit_report.h"
#include "fit_search.h"
#include "fit_vectors.h"
#include "point_evaluation.h"
#include "point_pool.h"
#include "progress_bar.h"
#include "provenance.h"
#include "scan_rows.h"
#include "tool_start.h"

/* The help text. */
static std::string usageText()
{
    // The 22 passed to kernelOptionHelp equals the number of characters before the descriptions in
    // the neighbouring lines, so a change of that column has to be made in both places.
    return
    "usage: halcyra_fit -a PARAMS -s STARS [--start v1,...] [--lower v1,...] [--upper v1,...] [--fix I,...]\n"
    "                   [--method NAME] [--max-evals N] [--tolerance X] [--kernel K] [-j N] [--trace FILE]\n"
    "                   [--format csv|json] [-o FILE] [--profile I ...] [--no-errors]\n"
    "\n"
    "  -a, --astronomy-parameter-file PARAMS  parameters file (Lua script or legacy file)\n"
    "  -s, --star-points-file STARS           star points file\n"
    "      --start V       the first start (default: the model's own values)\n"
    "      --lower V       lower bounds (with --upper; needed by crs2 and isres and for -j N > 1): the whole\n"
    "                      vector, or NAME=VALUE items for free components (--lower r0=5,q=0.5;\n"
    "                      repeatable; a side not given is unbounded)\n"
    "      --upper V       upper bounds, in the same two forms\n"
    "      --fix I,...     components kept at their start values, by name (q,sigma_1) or 1-based number\n"
    "      --method NAME   neldermead, sbplx (default; local, derivative-free), crs2 or isres (global, bounded)\n"
    "      --max-evals N   evaluations per start (default 500)\n"
    "      --tolerance X   stop when a step changes the search likelihood by less than X (default 1e-8)\n"
    + kernelOptionHelp(22) +
    "  -j, --jobs N        starts at once, spread within the bounds (default: the number of processors)\n"
    "      --trace FILE    every evaluated point as scan rows, with its start\n"
    "      --format F      csv (default) or json, for the result and the trace\n"
    "  -o, --output FILE   the result (default: standard output)\n"
    "      --profile I     the profile-likelihood interval of component I (name or number), where the\n"
    "                      total ln L falls by 0.5 and by 2 with the other free components re-optimised;\n"
    "                      repeatable\n"
    "      --no-errors     skip the Hessian errors at the optimum\n"
    "\n"
    "At the optimum the fit reports the error of every free component and their correlations, from\n"
    "the second derivatives of the total log-likelihood ln L = N ln(10) x search likelihood (N stars),\n"
    "taken by finite differences with a step per component that lowers ln L by about 0.5; a summary\n"
    "goes to standard error.\n"
    "  -h, --help          this text\n";
}

/* Rank 0 speaks for an MPI run; the other ranks only run their starts. */
static bool quietRank = false;

static int fail(const std::string& message)
{
    // Only the message depends on the rank; the status is 1 on every rank, so callers can write
    // "return fail(...)" without asking which rank they are on.
    if (!quietRank)
        fprintf(stderr, "halcyra_fit: %s\n", message.c_str());
    return 1;
}

/* "q,3,sigma_1": the texts between the commas, none empty. */
static int splitComponentList(const char* text, std::vector<std::string>* items)
{
    std::string item;
    // The loop also visits the terminating zero, so the last item ends in the same branch as one
    // before a comma. An empty text, "q,,3" and "q," all return 1. Spaces are dropped wherever
    // they stand: "q, 3" gives "q" and "3". Items are appended, so a repeated --fix adds to the
    // earlier ones.
    for (const char* c = text;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (item.empty())
                return 1;
            items->push_back(item);
            item.clear();
            if (*c == '\0')
                return 0;
        } else if (*c != ' ') {
            item += *c;
        }
    }
}

// The name stays text until the inputs are open, because it can only be resolved against the
// model's fitNames.
struct NamedBound {
    std::string name;
    double value;
};

/* "r0=5,q=0.5": every item NAME=VALUE, the value a finite number. */
static int parseNamedBounds(const char* text, std::vector<NamedBound>* bounds, std::string* message)
{
    std::vector<std::string> items;
    if (splitComponentList(text, &items)) {
        *message = std::string("expected NAME=VALUE items separated by commas, not '") + text + "'";
        return 1;
    }
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        FitPoint v;
        std::string why;
        // The test for a missing '=' must come first: with eq at npos, eq + 1 wraps to 0 and the
        // whole item would be parsed as the value. For "r0=5", eq is 2, the name is "r0" and "5"
        // goes to the parser, which must yield exactly one number.
        if (eq == std::string::npos || eq == 0 || parseFitVector(item.substr(eq + 1), &v, &why) || v.values.size() != 1) {
            *message = "expected NAME=VALUE with one finite number, not '" + item + "'";
            return 1;
        }
        bounds->push_back({ item.substr(0, eq), v.values[0] });
    }
    return 0;
}

static bool allDigits(const std::string& s)
{
    // The empty string is tested separately, since find_first_not_of finds nothing in it either
    // and it would pass as a number.
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

static std::string jsonEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        // A quote or backslash in the text would otherwise end or distort the JSON string that the
        // caller puts around it.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Runs on every rank and returns the exit status. Options are checked first, while there is
// nothing to release; once the evaluator is open, the vectors are checked against the model's
// length, the starts run on their ranks, and rank 0 alone ranks the outcomes and writes. It
// returns rather than exits, so that main can still call endRanks.
static int fitMain(int argc, char** argv, const RankInfo& ranks)
{
    const std::vector<std::string> command(argv, argv + argc); /* before getopt reorders it */
    const bool rankZero = ranks.rank == 0;
    // Values from 256 up lie above every character code, so the options without a short letter
    // cannot collide with 'a' or 'j', or with the ':' and '?' that getopt_long returns for errors.
    enum { OPT_START = 256, OPT_LOWER, OPT_UPPER, OPT_FIX, OPT_METHOD, OPT_MAX_EVALS, OPT_TOLERANCE, OPT_KERNEL,
           OPT_TRACE, OPT_FORMAT, OPT_PROFILE, OPT_NO_ERRORS };
    static const struct option options[] = {
        { "astronomy-parameter-file", required_argument, NULL, 'a' },
        { "star-points-file", required_argument, NULL, 's' },
        { "start", required_argument, NULL, OPT_START },
        { "lower", required_argument, NULL, OPT_LOWER },
        { "upper", required_argument, NULL, OPT_UPPER },
        { "fix", required_argument, NULL, OPT_FIX },
        { "method", required_argument, NULL, OPT_METHOD },
        { "max-evals", required_argument, NULL, OPT_MAX_EVALS },
        { "tolerance", required_argument, NULL, OPT_TOLERANCE },
        { "kernel", required_argument, NULL, OPT_KERNEL },
        { "jobs", required_argument, NULL, 'j' },
        { "trace", required_argument, NULL, OPT_TRACE },
        { "format", required_argument, NULL, OPT_FORMAT },
        { "output", required_argument, NULL, 'o' },
        { "profile", required_argument, NULL, OPT_PROFILE },
        { "no-errors", no_argument, NULL, OPT_NO_ERRORS },
        { "help", no_argument, NULL, 'h' },
        { NULL, 0, NULL, 0 },
    };

    PointSetup setup;
    FitProblem problem;
    FitPoint start, lower, upper;
    bool haveStart = false, haveLower = false, haveUpper = false;
    std::vector<std::string> fixed, profiledNames;
    std::vector<NamedBound> namedLower, namedUpper;
    bool hessian = true, helpWanted = false;
    unsigned jobs = processorCount();
    std::string traceFile, output = "-";
    RowFormat format = ROW_FORMAT_CSV;
    std::string message;

    // Silences getopt's own messages, which every rank would print; the errors go through fail
    // instead. The leading ':' in the option string makes a missing value come back as ':' and not
    // as '?', so the two cases get different texts.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":a:s:j:o:h", options, NULL)) != -1) {
        switch (c) {
        case 'a':
            setup.parametersFile = optarg;
            break;
        case 's':
            setup.starsFile = optarg;
            break;
        case OPT_START:
        case OPT_LOWER:
        case OPT_UPPER: {
            FitPoint* p = c == OPT_START ? &start : c == OPT_LOWER ? &lower : &upper;
            const char* name = c == OPT_START ? "--start" : c == OPT_LOWER ? "--lower" : "--upper";
            // An '=' in the text selects the NAME=VALUE form, which --start does not have. Named
            // items pile up over repeated options and leave haveLower and haveUpper false until
            // they are turned into whole vectors further down.
            if (c != OPT_START && strchr(optarg, '=')) {
                if (parseNamedBounds(optarg, c == OPT_LOWER ? &namedLower : &namedUpper, &message))
                    return fail(std::string(name) + ": " + message);
                break;
            }
            if (parseFitVector(optarg, p, &message))
                return fail(std::string(name) + ": " + message);
            if (p->values.empty())
                return fail(std::string(name) + ": no values");
            (c == OPT_START ? haveStart : c == OPT_LOWER ? haveLower : haveUpper) = true;
            break;
        }
        case OPT_FIX:
            if (splitComponentList(optarg, &fixed))
                return fail(std::string("--fix wants component names or 1-based numbers such as q,3, not '") + optarg
                            + "'");
            break;
        case OPT_PROFILE:
            profiledNames.push_back(optarg);
            break;
        case OPT_NO_ERRORS:
            hessian = false;
            break;
        case OPT_METHOD:
            if (fitMethodFromName(optarg, &problem.method))
                return fail(std::string("unknown method '") + optarg + "' (neldermead, sbplx, crs2 or isres)");
            break;
        case OPT_MAX_EVALS:
            // The limit of 0x7FFFFFFF, 2147483647, keeps the count within a signed 32-bit integer.
            if (parseCount(optarg, &problem.maxEvaluations) || problem.maxEvaluations > 0x7FFFFFFFu)
                return fail(std::string("--max-evals wants a positive count, not '") + optarg + "'");
            break;
        case OPT_TOLERANCE: {
            FitPoint t;
            // Written as a negated >= so that a NaN, for which every comparison is false, is
            // refused along with negative numbers. Zero is accepted.
            if (parseFitVector(optarg, &t, &message) || t.values.size() != 1 || !(t.values[0] >= 0.0))
                return fail(std::string("--tolerance wants one number >= 0, not '") + optarg + "'");
            problem.tolerance = t.values[0];
            break;
        }
        case OPT_KERNEL:
            if (parseKernelOption(optarg, &setup.kernel, &message))
                return fail(message);
            break;
        case 'j':
            if (parseCount(optarg, &jobs))
                return fail(std::string("-j wants a positive number of starts, not '") + optarg + "'");
            break;
        case OPT_TRACE:
            traceFile = optarg;
            break;
        case OPT_FORMAT:
            if (rowFormatFromName(optarg, &format))
                return fail(std::string("unknown format '") + optarg + "' (csv or json)");
            break;
        case 'o':
            output = optarg;
            break;
        case 'h':
            // Only noted here, because -a may still follow: the help then also lists the component
            // names of that parameters file. A wrong option anywhere on the line is still reported
            // first.
            helpWanted = true;
            break;
        case ':':
            return fail(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            return fail(std::string("unknown option '") + argv[optind - 1] + "' (see --help)");
        }
    }
    if (helpWanted) {
        if (!rankZero)
            return 0;
        fputs(usageText().c_str(), stdout);
        if (!setup.parametersFile.empty())
            fputs(componentNamesHelp(setup.parametersFile).c_str(), stdout);
        return 0;
    }
    if (optind < argc)
        return fail(std::string("unexpected argument '") + argv[optind] + "' (see --help)");
    if (setup.parametersFile.empty() || setup.starsFile.empty())
        return fail("both -a PARAMS and -s STARS are needed (see --help)");
    // The two forms of bounds differ in what they demand: whole vectors must come as a pair, while
    // a single named side is enough, as in --lower r0=5 without any --upper.
    const bool named = !namedLower.empty() || !namedUpper.empty();
    if (named && (haveLower || haveUpper))
        return fail("bounds are either whole vectors or NAME=VALUE items, not both");
    if (haveLower != haveUpper)
        return fail("--lower and --upper go together");
    // An early check, made before any input is read. Whether the bounds are finite for every free
    // component can only be decided once the names are resolved, so a second check follows there.
    if (fitMethodIsGlobal(problem.method) && !haveLower && !named)
        return fail(std::string("method '") + fitMethodName(problem.method) + "' needs --lower and --upper");

    // Has to precede openPointSetup, which is handed setup. Without --start nothing is set here,
    // and the start is taken from model.defaultVector afterwards.
    if (haveStart)
        setup.probe = start;

    PointEvaluator* evaluator = NULL;
    PointModel model;
    const int opened = openPointSetup(&setup, &evaluator, &model, &message);
    // fail prints nothing on ranks other than 0, so such a rank reports its own reason here, with
    // its number, before the ranks agree to stop.
    if (opened && !rankZero)
        fprintf(stderr, "halcyra_fit: rank %d: %s\n", ranks.rank, message.c_str());
    if (agreeRanks(ranks, opened)) {
        closePointSetup(evaluator);
        return fail(opened ? message : "another rank could not read the inputs");
    }

    // From here on, errors leave through quit, since a plain fail would return with the evaluator
    // still open.
    auto quit = [&](const std::string& m) {
        closePointSetup(evaluator);
        return fail(m);
    };

    const unsigned n = model.fitLength;
    if (!haveStart) {
        if (!model.haveDefaultVector)
            return quit("the parameters script '" + setup.parametersFile
                        + "' takes its model from the fit arguments: give --start");
        start = fitPointFromValues(model.defaultVector);
    }
    // The loops below index start, lower and upper up to n without further tests, so any other
    // length must end the run here.
    if (start.values.size() != n)
        return quit(wrongLengthMessage("--start", start.values.size(), n));
    if (haveLower && lower.values.size() != n)
        return quit(wrongLengthMessage("--lower", lower.values.size(), n));
    if (haveUpper && upper.values.size() != n)
        return quit(wrongLengthMessage("--upper", upper.values.size(), n));

    problem.evaluator = evaluator;
    problem.start = start.values;
    problem.isFree.assign(n, true);
    for (const std::string& f : fixed) {
        unsigned i = 0;
        // A number outside 1 to n gets a message of its own before the name lookup. strtoul
        // returns its largest value on overflow, so a number with too many digits is refused here
        // as well.
        if (allDigits(f) && (strtoul(f.c_str(), NULL, 10) > n || strtoul(f.c_str(), NULL, 10) == 0))
            return quit("--fix component " + f + " is outside the fit vector (1 to " + std::to_string(n) + ")");
        if (resolveComponent(f, model.fitNames, &i, &message))
            return quit("--fix: " + message);
        problem.isFree[i] = false;
    }
    std::vector<unsigned> profiled;
    for (const std::string& p : profiledNames) {
        unsigned i = 0;
        if (resolveComponent(p, model.fitNames, &i, &message))
            return quit("--profile: " + message);
        // Depends on the --fix loop having finished, since isFree is only final then. The indices
        // kept in profiled count from 0, in the order of the command line.
        if (!problem.isFree[i])
            return quit("--profile: component " + model.fitNames[i] + " is fixed");
        profiled.push_back(i);
    }
    // Counted from isFree and not from the length of the --fix list, because one component may be
    // listed twice, for instance once by name and once by number.
    unsigned freeCount = 0;
    for (unsigned i = 0; i < n; ++i)
        freeCount += problem.isFree[i] ? 1 : 0;
    if (freeCount == 0)
        return quit("every component is fixed: nothing to fit");

    /* Named bounds: for free components, each side unbounded unless given. */
    if (named) {
        lower = fitPointFromValues(std::vector<double>(n, -HUGE_VAL));
        upper = fitPointFromValues(std::vector<double>(n, HUGE_VAL));
        // Side 0 fills lower and side 1 fills upper. With --lower r0=5 alone, r0 ranges from 5 to
        // infinity and the others stay unbounded on both sides. If a component is named twice on
        // one side, the later value wins.
        for (int side = 0; side < 2; ++side) {
            for (const NamedBound& b : side ? namedUpper : namedLower) {
                unsigned i = 0;
                if (resolveComponent(b.name, model.fitNames, &i, &message))
                    return quit(std::string(side ? "--upper: " : "--lower: ") + message);
                if (!problem.isFree[i])
                    return quit(std::string(side ? "--upper" : "--lower") + ": component " + model.fitNames[i]
                                + " is fixed; bounds by name are for the free components");
                (side ? upper : lower).values[i] = b.value;
            }
        }
        // Both forms of bounds now look alike to the code below, even when only one side was
        // named; finiteBounds records the difference that still matters.
        haveLower = haveUpper = true;
    }
    bool finiteBounds = haveLower;
    // One infinite side on a free component is enough to clear finiteBounds; fixed components do
    // not count. The search then makes a single start whatever -j says, and the global methods are
    // refused.
    for (unsigned i = 0; haveLower && i < n; ++i)
        if (problem.isFree[i] && !(isfinite(lower.values[i]) && isfinite(upper.values[i])))
            finiteBounds = false;
    if (fitMethodIsGlobal(problem.method) && !finiteBounds)
        return quit(std::string("method '") + fitMethodName(problem.method)
                    + "' needs a lower and an upper bound on every free component");

    problem.haveBounds = haveLower;
    if (haveLower) {
        problem.lower = lower.values;
        problem.upper = upper.values;
        for (unsigned i = 0; i < n; ++i) {
            if (!problem.isFree[i])
                continue;
            const std::string name = model.fitNames[i];
            // The negated comparison refuses equal bounds as well as reversed ones. A start lying
            // exactly on a bound passes the next test. Only start 0 needs that test, as the later
            // ones are spread within the bounds.
            if (!(problem.lower[i] < problem.upper[i]))
                return quit("component " + std::to_string(i + 1) + " (" + name + "): --lower must be below --upper");
            if (problem.start[i] < problem.lower[i] || problem.start[i] > problem.upper[i])
                return quit("component " + std::to_string(i + 1) + " (" + name + "): the start "
                            + fitNumber(problem.start[i], 17) + " lies outside the bounds");
        }
    }

    /* Several starts need finite bounds to be spread in. */
    const unsigned starts = finiteBounds ? jobs : 1;

    FILE* out = NULL;
    FILE* trace = NULL;
    int opening = 0;
    // The outputs are opened before the search, so a path that cannot be written ends the run
    // before any evaluation. If only the trace fails, out is closed and cleared too, so the single
    // test of out covers both files. The other ranks keep opening at 0 and learn of a failure
    // through agreeRanks.
    if (rankZero) {
        out = openRowOutput(output, &message);
        if (out && !traceFile.empty()) {
            trace = openRowOutput(traceFile, &message);
            if (!trace) {
                fclose(out);
                out = NULL;
            }
        }
        opening = out ? 0 : 1;
    }
    if (agreeRanks(ranks, opening))
        return quit(rankZero ? message : "rank 0 cannot write its output");

    // Sized once, before the threads start: each thread holds pointers to its own elements of
    // outcomes and shares, so neither vector may be resized while they run. As no two threads
    // write the same element, no lock is needed.
    std::vector<StartOutcome> outcomes(starts);
    std::atomic<unsigned long long> evaluations(0);
    std::atomic<unsigned> finished(0);
    ProgressBar bar;
    // The full length of the bar is the most evaluations possible, for example 4 starts of 500
    // give 2000. The cast comes before the product, which could overflow 32 bits.
    startProgress(&bar, (unsigned long long) starts * problem.maxEvaluations);
    std::vector<PointProgress> shares(starts); /* of each start's point under way */
    std::vector<std::thread> threads;
    unsigned mine = 0;
    for (unsigned k = 0; k < starts; ++k) {
        if (!rankRunsStart(ranks, k))
            continue;
        ++mine;
        // k is captured by value because the loop changes it while the thread runs. The rest is
        // captured by reference and stays alive, since the threads are joined before this function
        // returns.
        threads.emplace_back([&, k]() {
            runStart(problem, k, &evaluations, &outcomes[k], &shares[k]);
            finished.fetch_add(1);
        });
    }
    while (finished.load() < mine) {
        // Finished points count as 1 and those under way by their share: 12 finished with shares
        // of 0.5 and 0.25 show as 12.75. Relaxed loads are enough, as the sum only feeds the
        // display.
        double done = (double) evaluations.load();
        for (const PointProgress& p : shares)
            done += p.fraction.load(std::memory_order_relaxed);
        updateProgress(&bar, done);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The counter only ends the polling loop. The joins are still required: destroying a joinable
    // std::thread terminates the program, and they make the outcomes written by the threads
    // visible here.
    for (std::thread& t : threads)
        t.join();
    finishProgress(&bar, (double) evaluations.load());
    // Has to follow the joins, when this rank's outcomes are complete. A failure goes through
    // abortRanks instead of the usual return, after the files and the evaluator are closed.
    if (gatherOutcomes(ranks, &outcomes, &message)) {
        if (out)
            fclose(out);
        if (trace)
            fclose(trace);
        closePointSetup(evaluator);
        fail("the ranks stopped: " + message);
        return abortRanks(ranks, 1);
    }
    // Everything below runs on rank 0 alone, where out is known to be open.
    if (!rankZero) {
        closePointSetup(evaluator);
        return 0;
    }

    /* The best of all starts (the first of equals); trace indices run over
     * the starts in order. */
    int bestStart = -1;
    unsigned long long bestIndex = 0, offset = 0, total = 0;
    for (unsigned k = 0; k < starts; ++k) {
        const StartOutcome& o = outcomes[k];
        // A start without points is passed over, because its best is 0 and would index an empty
        // trace.
        if (!o.trace.empty()) {
            const StartOutcome* b = bestStart < 0 ? NULL : &outcomes[bestStart];
            if (!b || o.trace[o.best].objective > b->trace[b->best].objective) {
                bestStart = (int) k;
                // offset is the number of points in the earlier starts: if start 0 has 10 points
                // and the best is number 3 of start 1, bestIndex is 13. The trace file numbers its
                // rows the same way, so the result row can be found there.
                bestIndex = offset + o.best;
            }
        }
        offset += o.trace.size();
        total += o.trace.size();
    }

    // A failed write sets this to 1 without stopping, so a trace that cannot be written does not
    // cost the user the result.
    int rc = 0;
    /* The global methods draw from NLopt's generator, seeded per start. */
    const std::string seed = fitMethodIsGlobal(problem.method)
                                 ? "NLopt's generator seeded with 1000 + k for start k (" + std::string(fitMethodName(problem.method)) + ")"
                                 : "none (" + std::string(fitMethodName(problem.method)) + " draws no random numbers)";
    const std::string provenance = provenanceText(format, makeProvenance("halcyra_fit", command, setup, model, seed));
    if (trace) {
        fputs((provenance + traceHeaderLine(format, model.fitNames, model.numberStreams)).c_str(), trace);
        unsigned long long index = 0;
        for (unsigned k = 0; k < starts; ++k) {
            for (const TracedPoint& t : outcomes[k].trace)
                fputs(traceRowLine(format, index++, model.fitNames, t.point, t.result, k).c_str(), trace);
        }
        // The close is checked because buffered rows may only reach the disk here, and a full disk
        // would show up no earlier.
        if (fclose(trace) != 0)
            rc = fail("cannot write the trace to '" + traceFile + "'");
    }

    if (bestStart < 0) {
        fclose(out);
        return quit("no point was evaluated: " + (starts ? outcomes[0].stoppingReason : std::string("no start")));
    }

    const TracedPoint& best = outcomes[bestStart].trace[outcomes[bestStart].best];

    /* The uncertainties at the optimum; the profiles re-optimise with a
     * local method from the optimum. */
    FitUncertainties uncertainties;
    // When even the best objective is no higher than fitPenalty, there is no optimum to take
    // derivatives at. The row is still written, but without uncertainties or a summary.
    const bool bestIsPoint = best.result.ok && best.objective > fitPenalty;
    if (bestIsPoint) {
        // A copy, so that the method reported below remains the one that was asked for.
        FitProblem local = problem;
        if (fitMethodIsGlobal(local.method))
            local.method = FIT_SBPLX;
        // Called even with --no-errors, because profiles may still be wanted; the hessian flag
        // carries that choice.
        computeUncertainties(local, model, best.point.values, best.objective, hessian, profiled, jobs,
                             &uncertainties);
    }

    std::string text = provenance + headerLine(format, model.fitNames, model.numberStreams);
    text += rowLine(format, bestIndex, model.fitNames, best.point, best.result);
    if (format == ROW_FORMAT_CSV) {
        // In CSV the facts about the search follow the row as lines starting with '#', which keeps
        // the table itself to a header and one row.
        text += "# method: " + std::string(fitMethodName(problem.method)) + "\n";
        text += "# evaluations: " + std::to_string(total) + "\n";
        text += "# stopping reason: " + outcomes[bestStart].stoppingReason + "\n";
        text += "# best start: " + std::to_string(bestStart) + " of " + std::to_string(starts) + "\n";
        if (bestIsPoint)
            text += uncertaintyComments(uncertainties, model);
        for (unsigned k = 0; k < starts; ++k) {
            const StartOutcome& o = outcomes[k];
            text += "# start " + std::to_string(k) + ": " + std::to_string(o.trace.size()) + " evaluations";
            if (!o.trace.empty())
                text += ", best search likelihood " + fitNumber(o.trace[o.best].objective, 17);
            text += ", " + o.stoppingReason + "\n";
        }
    } else {
        // In JSON the same facts form one further object on a line of its own after the row. A
        // start without points gets null as its likelihood.
        text += "{\"method\":\"" + std::string(fitMethodName(problem.method)) + "\",\"evaluations\":"
                + std::to_string(total) + ",\"stopping_reason\":\"" + jsonEscape(outcomes[bestStart].stoppingReason)
                + "\",\"best_start\":" + std::to_string(bestStart) + ",\"starts\":[";
        for (unsigned k = 0; k < starts; ++k) {
            const StartOutcome& o = outcomes[k];
            text += std::string(k ? "," : "") + "{\"start\":" + std::to_string(k)
                    + ",\"evaluations\":" + std::to_string(o.trace.size()) + ",\"search_likelihood\":"
                    + (o.trace.empty() ? std::string("null") : fitNumber(o.trace[o.best].objective, 17))
                    + ",\"stopping_reason\":\"" + jsonEscape(o.stoppingReason) + "\"}";
        }
        text += "]" + (bestIsPoint ? uncertaintyJsonFields(uncertainties, model) : std::string()) + "}\n";
    }
    if (fputs(text.c_str(), out) < 0 || fclose(out) != 0)
        rc = fail("cannot write the result to '" + output + "'");
    // Goes to standard error so that it does not mix with a result written to standard output.
    if (bestIsPoint)
        fputs(fitSummary(uncertainties, model, problem, best.point.values, best.objective).c_str(), stderr);
    // Not earlier, since computeUncertainties also evaluates through the evaluator that local
    // points to.
    closePointSetup(evaluator);
    return rc;
}

int main(int argc, char** argv)
{
    RankInfo ranks;
    std::string message;
    // Comes before the options are read and may change argc and argv, which it receives by
    // address. quietRank is still false here, so a process that fails to start reports it whatever
    // its rank.
    if (startToolProcess(&argc, &argv, &ranks, &message))
        return fail(message);
    quietRank = ranks.rank != 0;
    const int rc = fitMain(argc, argv, ranks);
    endRanks(ranks);
    return rc;
}
