/* halcyra_scan: evaluates many fit vectors of one parameters file and star
 * file, each exactly as the worker evaluates "-np N -p v1 ... vN", on every
 * core, and writes one row per point in input order. */
#include <getopt.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fit_vectors.h"
#include "point_evaluation.h"
#include "point_pool.h"
#include "progress_bar.h"
#include "scan_rows.h"

static const char usageText[] =
    "usage: halcyra_scan -a PARAMS -s STARS [--points FILE | --vary I=LO:HI:N ...] [--base v1,v2,...]\n"
    "                    [--kernel auto|slow|fast|vfp|vfpv3|novfp] [-j N] [--format csv|json] [-o FILE]\n"
    "\n"
    "  -a, --astronomy-parameter-file PARAMS  parameters file (Lua script or legacy file)\n"
    "  -s, --star-points-file STARS           star points file\n"
    "      --points FILE     one fit vector a line (blank- or comma-separated, '#' comments; '-': standard input)\n"
    "      --vary I=LO:HI:N  sweep component I (its name, as r0 or sigma_1, or its 1-based number) over N\n"
    "                        values from LO to HI; repeatable, the grid\n"
    "                        is the product of all, the first --vary changing slowest\n"
    "      --base V          the vector the sweeps vary (default: the model's own values)\n"
    "      --kernel K        auto (as the worker on this host) or a kernel to force\n"
    "  -j, --jobs N          evaluations at once (default: the number of processors)\n"
    "      --format F        csv (default, with a header line) or json (JSON lines)\n"
    "  -o, --output FILE     write the rows there (default: standard output)\n"
    "  -h, --help            this text\n"
    "Without --points or --vary the base vector alone is evaluated.\n";

static int fail(const std::string& message)
{
    fprintf(stderr, "halcyra_scan: %s\n", message.c_str());
    return 1;
}

int main(int argc, char** argv)
{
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
    std::vector<VaryRange> varies;
    bool helpWanted = false;
    std::vector<std::string> varyNames; /* a name given for a --vary component, else empty */
    FitPoint base;
    bool haveBase = false;
    unsigned jobs = processorCount();
    RowFormat format = ROW_FORMAT_CSV;
    std::string message;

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
            if (kernelRequestFromName(optarg, &setup.kernel))
                return fail(std::string("unknown kernel '") + optarg + "' (auto, slow, fast, vfp, vfpv3 or novfp)");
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
            helpWanted = true;
            break;
        case ':':
            return fail(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            return fail(std::string("unknown option '") + argv[optind - 1] + "' (see --help)");
        }
    }
    if (helpWanted) {
        fputs(usageText, stdout);
        if (!setup.parametersFile.empty())
            fputs(componentNamesHelp(setup.parametersFile).c_str(), stdout);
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
    std::vector<unsigned> lines;
    if (!pointsFile.empty() && readPointsFile(pointsFile, &points, &message, &lines))
        return fail(message);

    /* A script that needs fit arguments is read with the first vector at
     * hand. */
    if (haveBase)
        setup.probe = base;
    else if (!points.empty())
        setup.probe = points[0];

    PointEvaluator* evaluator = NULL;
    PointModel model;
    if (openPointSetup(&setup, &evaluator, &model, &message))
        return fail(message);

    int rc = 0;
    if (pointsFile.empty()) {
        if (!haveBase) {
            if (!model.haveDefaultVector) {
                closePointSetup(evaluator);
                return fail("the parameters script '" + setup.parametersFile
                            + "' takes its model from the fit arguments: give --base");
            }
            base = fitPointFromValues(model.defaultVector);
        }
        if (base.values.size() != model.fitLength) {
            closePointSetup(evaluator);
            return fail(wrongLengthMessage("--base", base.values.size(), model.fitLength));
        }
        for (size_t i = 0; i < varies.size(); ++i) {
            if (varies[i].index == unnamedComponent
                && resolveComponent(varyNames[i], model.fitNames, &varies[i].index, &message)) {
                closePointSetup(evaluator);
                return fail("--vary: " + message);
            }
        }
        if (checkVaryRanges(varies, model.fitLength, &message)) {
            closePointSetup(evaluator);
            return fail(message);
        }
        const unsigned long long limit = 100000000ull;
        if (gridSize(varies, limit) == 0) {
            closePointSetup(evaluator);
            return fail("the --vary grid has more than " + std::to_string(limit) + " points");
        }
        points = buildGrid(base, varies);
    } else {
        for (size_t i = 0; i < points.size(); ++i) {
            if (points[i].values.size() != model.fitLength) {
                closePointSetup(evaluator);
                const std::string what = "points file '" + pointsFile + "' line " + std::to_string(lines[i]);
                return fail(wrongLengthMessage(what.c_str(), points[i].values.size(), model.fitLength));
            }
        }
    }

    FILE* out = openRowOutput(output, &message);
    if (!out) {
        closePointSetup(evaluator);
        return fail(message);
    }

    const std::string header = headerLine(format, model.fitNames, model.numberStreams);
    fputs(header.c_str(), out);
    fflush(out);

    ProgressBar bar;
    startProgress(&bar, points.size());
    bool writeFailed = false;
    evaluatePoints(evaluator, points, jobs, [&](size_t i, const PointResult& r) {
        const std::string row = rowLine(format, i, model.fitNames, points[i], r);
        if (fputs(row.c_str(), out) < 0 || fflush(out) != 0)
            writeFailed = true;
        updateProgress(&bar, i + 1);
    });
    finishProgress(&bar, points.size());

    if (fclose(out) != 0 || writeFailed)
        rc = fail("cannot write the rows to '" + output + "'");
    closePointSetup(evaluator);
    return rc;
}
