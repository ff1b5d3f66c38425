/* halcyra_scan: evaluates many fit vectors of one parameters file and star
 * file, each exactly as the worker evaluates "-np N -p v1 ... vN", on every
 * core, and writes one row per point in input order. Started by mpirun it
 * spreads the points over the ranks and writes the same rows. */
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fit_vectors.h"
#include "mpi_ranks.h"
#include "point_evaluation.h"
#include "point_pool.h"
#include "point_ranks.h"
#include "progress_bar.h"
#include "provenance.h"
#include "scan_rows.h"
#include "tool_start.h"

/* The help text. */
static std::string usageText()
{
    // The description column of entries such as --points starts after 24 characters, the same
    // number handed to kernelOptionHelp, so a change of this layout concerns both places.
    return
    "usage: halcyra_scan -a PARAMS -s STARS [--points FILE | --vary I=LO:HI:N ...] [--base v1,v2,...]\n"
    "                    [--kernel " + kernelNameList(1, "|", "|") + "] [-j N] [--format csv|json] [-o FILE]\n"
    "\n"
    "  -a, --astronomy-parameter-file PARAMS  parameters file (Lua script or legacy file)\n"
    "  -s, --star-points-file STARS           star points file\n"
    "      --points FILE     one fit vector a line (blank- or comma-separated, '#' comments; '-': standard input)\n"
    "      --vary I=LO:HI:N  sweep component I (its name, as r0 or sigma_1, or its 1-based number) over N\n"
    "                        values from LO to HI; repeatable, the grid\n"
    "                        is the product of all, the first --vary changing slowest\n"
    "      --base V          the vector the sweeps vary (default: the model's own values)\n"
    + kernelOptionHelp(24) +
    "  -j, --jobs N          evaluations at once (default: the number of processors)\n"
    "      --format F        csv (default, with a header line) or json (JSON lines)\n"
    "  -o, --output FILE     write the rows there (default: standard output)\n"
    "  -h, --help            this text\n"
    "Without --points or --vary the base vector alone is evaluated.\n"
    "Under mpirun (mpirun -np N halcyra_scan ...) the ranks share the points, one at a time each, and\n"
    "rank 0 writes the rows: the same bytes as on one machine.\n";
}

/* Rank 0 speaks for the run; the other ranks only evaluate. */
static bool quietRank = false;

// Returns 1 in every case, so a caller can report and leave with one "return fail(...)". A rank
// other than 0 keeps the message to itself; an error that only such a rank can see has to be
// printed directly, as prepare and run do.
static int fail(const std::string& message)
{
    if (!quietRank)
        fprintf(stderr, "halcyra_scan: %s\n", message.c_str());
    return 1;
}

/* Everything a scan needs between reading its arguments and writing its
 * rows. */
struct Scan {
    bool done = false; /* --help was answered */
    std::string output = "-";
    RowFormat format = ROW_FORMAT_CSV;
    unsigned jobs = 1;
    // Set as soon as the setup is open; main closes it on every path where it is not NULL.
    PointEvaluator* evaluator = NULL;
    PointModel model;
    // Filled on rank 0 only. Another rank may read the points file too, but just to get a probe
    // vector for its setup.
    std::vector<FitPoint> points;
    // Stays NULL on the other ranks and until prepare has passed its last check. Closed by run, or
    // by main when run is not reached.
    FILE* out = NULL;
    std::string provenance; /* the output's first lines */
    bool ranksBroken = false; /* the ranks stopped talking: end them all */
};

/* The arguments read, the points built and the output opened (rank 0);
 * the arguments read and the evaluator opened (the other ranks). */
static int prepare(int argc, char** argv, const RankInfo& ranks, Scan* scan)
{
    const std::vector<std::string> command(argv, argv + argc); /* before getopt reorders it */
    // Long-only options count from 256, above any character code, so they cannot collide with the
    // short option letters in the switch.
    enum { OPT_POINTS = 256, OPT_VARY, OPT_BASE, OPT_KERNEL, OPT_FORMAT };
    static const struct option options[] = {
        { "astronomy-parameter-file", required_argument, NULL, 'a' },
        { "star-points-file", required_argument, NULL, 's' },
        { "points", required_argument, NULL, OPT_POINTS },
        { "vary", required_argument, NULL, OPT_VARY },
        { "base", required_argument, NULL, OPT_BASE },
        { "kernel", required_argument, NULL, OPT_KERNEL },
        { "jobs", required_argument, NULL, 'j' },
        { "format", required_argument, NULL, OPT_FORMAT },
        { "output", required_argument, NULL, 'o' },
        { "help", no_argument, NULL, 'h' },
        { NULL, 0, NULL, 0 },
    };

    PointSetup setup;
    std::string pointsFile, output = "-";
    const bool rankZero = ranks.rank == 0;
    std::vector<VaryRange> varies;
    bool helpWanted = false;
    // Runs parallel to varies: varyNames[i] belongs to varies[i], since both grow once for each
    // accepted --vary.
    std::vector<std::string> varyNames; /* a name given for a --vary component, else empty */
    FitPoint base;
    bool haveBase = false;
    unsigned jobs = processorCount();
    RowFormat format = ROW_FORMAT_CSV;
    std::string message;

    // getopt prints nothing itself. Together with the leading ':' in the option string, a missing
    // value comes back as ':' and an unknown option as '?', so both are worded by fail and stay
    // silent on the other ranks.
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
        case OPT_POINTS:
            pointsFile = optarg;
            break;
        case OPT_VARY: {
            VaryRange range;
            // The slot has to exist before the call, because parseVary writes the name into it. A
            // failed parse leaves prepare at once, so the two lists never get out of step.
            varyNames.emplace_back();
            if (parseVary(optarg, &range, &message, &varyNames.back()))
                return fail(message);
            varies.push_back(range);
            break;
        }
        case OPT_BASE:
            if (parseFitVector(optarg, &base, &message))
                return fail("--base: " + message);
            if (base.values.empty())
                return fail("--base: no values");
            haveBase = true;
            break;
        case OPT_KERNEL:
            if (parseKernelOption(optarg, &setup.kernel, &message))
                return fail(message);
            break;
        case 'j':
            if (parseCount(optarg, &jobs))
                return fail(std::string("-j wants a positive number of evaluations at once, not '") + optarg + "'");
            break;
        case OPT_FORMAT:
            if (rowFormatFromName(optarg, &format))
                return fail(std::string("unknown format '") + optarg + "' (csv or json)");
            break;
        case 'o':
            output = optarg;
            break;
        case 'h':
            // Only noted here. The loop goes on, so that "-h -a FILE" also finds the parameters
            // file and can list its component names.
            helpWanted = true;
            break;
        case ':':
            return fail(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            return fail(std::string("unknown option '") + argv[optind - 1] + "' (see --help)");
        }
    }
    if (helpWanted) {
        // All ranks take this branch, but one prints. Each sets done and returns 0, so the ranks
        // agree and main ends with status 0 without calling run.
        if (rankZero) {
            fputs(usageText().c_str(), stdout);
            if (!setup.parametersFile.empty())
                fputs(componentNamesHelp(setup.parametersFile).c_str(), stdout);
        }
        scan->done = true;
        return 0;
    }
    if (optind < argc)
        return fail(std::string("unexpected argument '") + argv[optind] + "' (see --help)");
    if (setup.parametersFile.empty() || setup.starsFile.empty())
        return fail("both -a PARAMS and -s STARS are needed (see --help)");
    if (!pointsFile.empty() && !varies.empty())
        return fail("--points and --vary exclude each other");
    if (!pointsFile.empty() && haveBase)
        return fail("--base goes with --vary (or alone), not with --points");

    std::vector<FitPoint> points;
    // The file's line number for each point, kept for the length check below; point i need not
    // stand on line i + 1, as comments are allowed in the file.
    std::vector<unsigned> lines;
    /* Under mpirun standard input reaches rank 0 alone, which hands the
     * points out. */
    if (!pointsFile.empty() && (rankZero || pointsFile != "-") && readPointsFile(pointsFile, &points, &message, &lines))
        return fail(message);

    /* A script that needs fit arguments is read with the first vector at
     * hand. */
    if (haveBase)
        setup.probe = base;
    else if (!points.empty())
        setup.probe = points[0];

    PointEvaluator* evaluator = NULL;
    PointModel model;
    if (openPointSetup(&setup, &evaluator, &model, &message)) {
        // fail is silent on this rank, and the cause may exist here alone, such as a file missing
        // on one machine. Without this line the run would end with no reason given.
        if (!rankZero)
            fprintf(stderr, "halcyra_scan: rank %d: %s\n", ranks.rank, message.c_str());
        return fail(message);
    }
    // Handed over before the remaining checks, so that main still closes the evaluator when one of
    // them fails.
    scan->evaluator = evaluator;
    scan->model = model;
    scan->format = format;
    scan->jobs = jobs;
    scan->output = output;
    // The other ranks are ready at this point. Checking the points, building the grid and opening
    // the output are rank 0's work, so scan->points and scan->out stay empty there.
    if (!rankZero)
        return 0;

    if (pointsFile.empty()) {
        if (!haveBase) {
            if (!model.haveDefaultVector) {
                return fail("the parameters script '" + setup.parametersFile
                            + "' takes its model from the fit arguments: give --base");
            }
            base = fitPointFromValues(model.defaultVector);
        }
        // Checked before the grid is built, since each grid point starts from this vector and
        // would inherit a wrong length.
        if (base.values.size() != model.fitLength) {
            return fail(wrongLengthMessage("--base", base.values.size(), model.fitLength));
        }
        // A component given by name can be turned into an index only now, because the names come
        // from the opened model. One given by number already has its index and is passed over. The
        // range check that follows needs all indexes settled.
        for (size_t i = 0; i < varies.size(); ++i) {
            if (varies[i].index == unnamedComponent
                && resolveComponent(varyNames[i], model.fitNames, &varies[i].index, &message)) {
                return fail("--vary: " + message);
            }
        }
        if (checkVaryRanges(varies, model.fitLength, &message)) {
            return fail(message);
        }
        const unsigned long long limit = 100000000ull;
        // gridSize answers 0 for a product above the limit. Two sweeps of 20000 values each make
        // 400000000 points and are refused here, before buildGrid would have to hold them all in
        // memory.
        if (gridSize(varies, limit) == 0) {
            return fail("the --vary grid has more than " + std::to_string(limit) + " points");
        }
        points = buildGrid(base, varies);
    } else {
        // All vectors are checked before the output is opened, so one bad line ends the scan
        // before any row is computed, and the message can name that line.
        for (size_t i = 0; i < points.size(); ++i) {
            if (points[i].values.size() != model.fitLength) {
                const std::string what = "points file '" + pointsFile + "' line " + std::to_string(lines[i]);
                return fail(wrongLengthMessage(what.c_str(), points[i].values.size(), model.fitLength));
            }
        }
    }

    scan->points = points;
    // Uses the copy of the command line taken at the top, so the record shows the arguments in the
    // order the user gave them.
    scan->provenance = provenanceText(format, makeProvenance("halcyra_scan", command, setup, model,
                                                             "none (a scan draws no random numbers)"));
    // Opened last, so that a scan refused by any check above never touches the output file.
    scan->out = openRowOutput(output, &message);
    if (!scan->out)
        return fail(message);
    return 0;
}

/* The rows, on this machine's threads or over the ranks. */
static int run(Scan* scan, const RankInfo& ranks)
{
    const PointModel& model = scan->model;
    const RowFormat format = scan->format;
    // Both ways of evaluating format their rows through this one function, which is what keeps
    // their output the same. It refers to format and model by reference and so must not outlive
    // this call.
    const RowFormatter formatRow = [&](size_t i, const FitPoint& p, const PointResult& r) {
        return rowLine(format, i, model.fitNames, p, r);
    };
    // Here the points list is empty and no writer is passed: this rank evaluates what it is
    // handed, and rank 0 writes. The error is printed directly because fail is silent here, and
    // ranksBroken makes main abort the ranks.
    if (ranks.rank != 0) {
        std::string message;
        const int rc = evaluatePointsOnRanks(ranks, scan->evaluator, scan->points, formatRow, nullptr, &message);
        if (rc) {
            fprintf(stderr, "halcyra_scan: rank %d: %s\n", ranks.rank, message.c_str());
            scan->ranksBroken = true;
        }
        return rc;
    }

    FILE* out = scan->out;
    const std::vector<FitPoint>& points = scan->points;
    const std::string header = scan->provenance + headerLine(format, model.fitNames, model.numberStreams);
    // The header is written and flushed before the first evaluation, so it is in the output even
    // if the scan is stopped early.
    fputs(header.c_str(), out);
    fflush(out);

    int rc = 0;
    ProgressBar bar;
    startProgress(&bar, points.size());
    bool writeFailed = false;
    // Called in input order, so i + 1 is the number of rows written. Each row is flushed at once,
    // which keeps finished rows if the run is cut short. A failed write is only remembered; it
    // turns into status 1 after the file is closed.
    const auto write = [&](size_t i, const std::string& row) {
        if (fputs(row.c_str(), out) < 0 || fflush(out) != 0)
            writeFailed = true;
        updateProgress(&bar, (double) (i + 1));
    };
    // A single rank, even under mpirun, takes the thread pool below. The -j setting applies to
    // that pool only and is not passed to the ranks.
    if (ranks.active && ranks.size > 1) {
        std::string message;
        if (evaluatePointsOnRanks(ranks, scan->evaluator, points, formatRow, write, &message)) {
            rc = fail("the ranks stopped: " + message);
            scan->ranksBroken = true;
        }
    } else {
        // The first callback gets a finished point, the second reports progress between rows. Both
        // feed the same bar, so done counts in points, like i + 1.
        evaluatePoints(
            scan->evaluator, points, scan->jobs,
            [&](size_t i, const PointResult& r) { write(i, formatRow(i, points[i], r)); },
            [&](double done) { updateProgress(&bar, done); });
    }
    finishProgress(&bar, (double) points.size());

    // fclose stands first so that it runs even after a failed write. It can also fail by itself
    // when the last buffered bytes do not reach the file.
    if (fclose(out) != 0 || writeFailed)
        rc = fail("cannot write the rows to '" + scan->output + "'");
    return rc;
}

int main(int argc, char** argv)
{
    RankInfo ranks;
    std::string message;
    // On failure the rank is not known yet and quietRank is still false, so each rank that fails
    // here prints its message.
    if (startToolProcess(&argc, &argv, &ranks, &message))
        return fail(message);
    quietRank = ranks.rank != 0;

    Scan scan;
    // A failure does not end this rank yet: its status first goes into agreeRanks, so that the
    // ranks that were ready learn of it.
    int rc = prepare(argc, argv, ranks, &scan);
    /* Every rank goes on only when every rank is ready; one that is not has
     * said why. */
    if (agreeRanks(ranks, rc) == 0 && !scan.done) {
        rc = run(&scan, ranks);
    } else if (rc == 0 && !scan.done) {
        // This rank was ready but another was not. If rank 2 cannot open the star file, for
        // example, rank 0 arrives here with rc 0 and an open output, which run will not close, so
        // it is closed here and the status becomes 1.
        rc = 1;
        if (scan.out)
            fclose(scan.out);
    }
    // NULL after --help and after arguments refused before the setup was opened.
    if (scan.evaluator)
        closePointSetup(scan.evaluator);
    // Set by run when the exchange between ranks failed. The abort comes before the ordinary end
    // in endRanks, and its result becomes the exit status.
    if (scan.ranksBroken)
        rc = abortRanks(ranks, rc);
    endRanks(ranks);
    return rc;
}
