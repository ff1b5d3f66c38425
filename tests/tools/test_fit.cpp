/* halcyra_fit end to end: it recovers the model that generated a star
 * file, records every evaluation as scan rows, counts failing points as
 * the penalty, keeps the best of several starts, and rejects bad
 * arguments with one message and status 1. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tool_output.h"

namespace {

using hctest::RunResult;

const std::string tinyFast = hctest::dataPath("tiny_one_stream_params.txt");
const std::string tinySlow = hctest::dataPath("tiny_one_stream_slow_params.txt");
const std::string tinyStars = hctest::dataPath("tiny_one_stream_stars.txt");

RunResult runFit(const std::vector<std::string>& args)
{
    return hctest::runProgram(HALCYRA_FIT_BIN, args);
}

using tooltest::splitFields;
using tooltest::dataLines;
using tooltest::splitLines;

double number(const std::string& text)
{
    return strtod(text.c_str(), NULL);
}

/* The value after "# key: " among the result's comment lines. */
std::string comment(const std::vector<std::string>& lines, const std::string& key)
{
    const std::string prefix = "# " + key + ": ";
    for (const std::string& l : lines) {
        if (l.compare(0, prefix.size(), prefix) == 0)
            return l.substr(prefix.size());
    }
    return "missing " + key;
}

/* One-stream rows: index, 8 fit values, 5 numbers, status. */
const size_t searchColumn = 13;
const size_t statusColumn = 14;

TEST(Fit, RecoversTheParametersThatGeneratedTheStars)
{
    /* fit_model_stars.txt: 3000 stars drawn by
     *   scripts/make_example_stars.py fit_model_params.txt 3000 11
     * from the file's own model: q 0.7, r0 12, stream epsilon -1.5, mu 185,
     * r 20, theta 1.5, phi 0.5, sigma 2.5 (one cut, convolve 16). Free: q,
     * the stream's weight and its distance, started away from the truth. */
    const std::string params = hctest::dataPath("tools/fit_model_params.txt");
    const std::string stars = hctest::dataPath("tools/fit_model_stars.txt");
    const RunResult fit = runFit({ "-a", params, "-s", stars, "--start", "0.55,12,-0.8,185,16,1.5,0.5,2.5", "--fix",
                                   "2,4,6,7,8", "-j", "1" });
    ASSERT_EQ(fit.status, 0) << fit.err;
    const std::vector<std::string> lines = dataLines(fit.out);
    ASSERT_GE(lines.size(), 3u) << fit.out;
    const std::vector<std::string> best = splitFields(lines[1]);
    ASSERT_EQ(best.size(), 15u) << lines[1];
    EXPECT_EQ(best[statusColumn], "ok");

    /* The truth's likelihood, from the scan. */
    const RunResult truth = hctest::runProgram(HALCYRA_SCAN_BIN, { "-a", params, "-s", stars });
    ASSERT_EQ(truth.status, 0) << truth.err;
    const std::vector<std::string> t = splitFields(dataLines(truth.out)[1]);
    ASSERT_EQ(t[1], "0.69999999999999996"); /* the file's own vector */
    EXPECT_GE(number(best[searchColumn]), number(t[searchColumn]));

    /* 3000 stars pin q to a few hundredths, the stream's weight to about
     * 0.1 and its distance to a few tenths of a kpc. */
    EXPECT_NEAR(number(best[1]), 0.7, 0.05);
    EXPECT_NEAR(number(best[3]), -1.5, 0.25);
    EXPECT_NEAR(number(best[5]), 20.0, 1.5);
    /* The fixed components stay at their start values. */
    EXPECT_EQ(best[2], "12");
    EXPECT_EQ(best[4], "185");
    EXPECT_EQ(best[6], "1.5");
    EXPECT_EQ(best[7], "0.5");
    EXPECT_EQ(best[8], "2.5");
    EXPECT_NE(comment(lines, "stopping reason").find("tolerance reached"), std::string::npos) << fit.out;
}

TEST(Fit, TheTraceHoldsEveryEvaluationAsTheScanWouldPrintIt)
{
    hctest::TempDir dir;
    const std::string trace = dir.file("trace.csv");
    const RunResult fit = runFit({ "-a", tinyFast, "-s", tinyStars, "--fix", "3,4,5,6,7,8", "--max-evals", "12",
                                   "-j", "1", "--trace", trace });
    ASSERT_EQ(fit.status, 0) << fit.err;
    const std::vector<std::string> out = dataLines(fit.out);
    EXPECT_EQ(comment(out, "evaluations"), "12");
    EXPECT_EQ(comment(out, "stopping reason"), "--max-evals reached");

    const std::vector<std::string> rows = dataLines(hctest::readFile(trace));
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], out[0] + ",start"); /* the result's header and the start */

    /* The best row is the trace row of its index, of the only start. */
    const std::vector<std::string> best = splitFields(out[1]);
    const size_t index = (size_t) atoi(best[0].c_str());
    ASSERT_LT(index + 1, rows.size());
    EXPECT_EQ(rows[index + 1], out[1] + ",0");

    /* The scan of the traced vectors prints the same rows. */
    std::string points, scanRows = out[0] + "\n";
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = splitFields(rows[i]);
        EXPECT_EQ(f[0], std::to_string(i - 1));
        ASSERT_EQ(rows[i].substr(rows[i].size() - 2), ",0");
        scanRows += rows[i].substr(0, rows[i].size() - 2) + "\n";
        for (size_t k = 1; k <= 8; ++k)
            points += f[k] + (k < 8 ? " " : "\n");
    }
    const std::string pointsFile = dir.file("points.txt");
    hctest::writeFile(pointsFile, points);
    const RunResult scan = hctest::runProgram(HALCYRA_SCAN_BIN, { "-a", tinyFast, "-s", tinyStars, "--points",
                                                                  pointsFile });
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(tooltest::withoutProvenance(scan.out), scanRows);

    /* Each evaluation's own row is the best of those up to it or not; the
     * best row holds the highest likelihood of all. */
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(number(splitFields(rows[i])[searchColumn]), number(best[searchColumn])) << rows[i];
}

TEST(Fit, AFailingPointCountsAsThePenaltyNeverAsBetter)
{
    /* On the slow profile r0 below about -6 makes rs = rg + r0 negative
     * somewhere in the wedge and the integral NaN: those points fail. */
    hctest::TempDir dir;
    const std::string trace = dir.file("trace.csv");
    const RunResult fit = runFit({ "-a", tinySlow, "-s", tinyStars, "--fix", "1,3,4,5,6,7,8", "--method", "crs2",
                                   "--lower", "0.7,-100,-1.5,185,20,1.5,0.5,2.5", "--upper",
                                   "0.7,20,-1.5,185,20,1.5,0.5,2.5", "--max-evals", "40", "-j", "1", "--trace",
                                   trace });
    ASSERT_EQ(fit.status, 0) << fit.err;
    const std::vector<std::string> out = dataLines(fit.out);
    const std::vector<std::string> rows = dataLines(hctest::readFile(trace));
    ASSERT_EQ(std::to_string(rows.size() - 1), comment(out, "evaluations"));

    unsigned failed = 0;
    double bestOk = -INFINITY;
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = splitFields(rows[i]);
        ASSERT_EQ(f.size(), 16u) << rows[i];
        const double r0 = number(f[2]);
        EXPECT_GE(r0, -100.0);
        EXPECT_LE(r0, 20.0);
        if (f[statusColumn] == "ok") {
            bestOk = std::max(bestOk, number(f[searchColumn]));
        } else {
            ++failed;
            EXPECT_EQ(f[searchColumn], "") << rows[i];
        }
    }
    EXPECT_GT(failed, 0u) << "no point failed; the penalty was not exercised";

    const std::vector<std::string> best = splitFields(out[1]);
    EXPECT_EQ(best[statusColumn], "ok");
    EXPECT_EQ(number(best[searchColumn]), bestOk);
    EXPECT_GT(bestOk, -241.0);
}

TEST(Fit, SeveralStartsKeepTheBest)
{
    hctest::TempDir dir;
    const std::vector<std::string> args = { "-a", tinyFast, "-s", tinyStars, "--fix", "3,4,5,6,7,8", "--lower",
                                            "0.4,2,-1.5,185,20,1.5,0.5,2.5", "--upper",
                                            "1,20,-1.5,185,20,1.5,0.5,2.5", "--start", "0.9,18,-1.5,185,20,1.5,0.5,2.5",
                                            "--max-evals", "15", "-j", "3", "--trace" };
    std::vector<std::string> csvArgs = args, jsonArgs = args;
    csvArgs.push_back(dir.file("trace.csv"));
    jsonArgs.insert(jsonArgs.end(), { dir.file("trace.json"), "--format", "json" });
    const RunResult fit = runFit(csvArgs);
    ASSERT_EQ(fit.status, 0) << fit.err;
    const std::vector<std::string> lines = dataLines(fit.out);
    const std::vector<std::string> best = splitFields(lines[1]);
    EXPECT_EQ(comment(lines, "evaluations"), "45");

    double highest = -INFINITY;
    int highestStart = -1;
    for (int k = 0; k < 3; ++k) {
        const std::string s = comment(lines, "start " + std::to_string(k));
        const size_t at = s.find("best search likelihood ");
        ASSERT_NE(at, std::string::npos) << s;
        const double v = number(s.substr(at + 23));
        if (v > highest) {
            highest = v;
            highestStart = k;
        }
    }
    EXPECT_EQ(number(best[searchColumn]), highest);
    EXPECT_EQ(comment(lines, "best start"), std::to_string(highestStart) + " of 3");

    /* The trace names each point's start: the starts one after the other,
     * as many points each as the result counts, the first at --start. */
    const std::vector<std::string> rows = dataLines(hctest::readFile(dir.file("trace.csv")));
    ASSERT_EQ(rows.size(), 46u);
    EXPECT_EQ(rows[0].substr(rows[0].size() - 13), ",status,start");
    std::vector<unsigned> perStart(3, 0);
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = splitFields(rows[i]);
        ASSERT_EQ(f.size(), 16u) << rows[i];
        EXPECT_EQ(f[0], std::to_string(i - 1));
        const unsigned k = (unsigned) atoi(f[15].c_str());
        ASSERT_EQ(f[15], std::to_string(k)) << rows[i];
        ASSERT_LT(k, 3u) << rows[i];
        EXPECT_TRUE(i == 1 || splitFields(rows[i - 1])[15] <= f[15]) << "start " << k << " after a later one";
        ++perStart[k];
    }
    EXPECT_EQ(rows[1].compare(0, 25, "0,0.90000000000000002,18,"), 0) << rows[1];
    /* In JSON lines the same start is the row's last key. */
    ASSERT_EQ(runFit(jsonArgs).status, 0);
    const std::vector<std::string> json = dataLines(hctest::readFile(dir.file("trace.json")));
    ASSERT_EQ(json.size(), 45u);
    for (size_t i = 0; i < json.size(); ++i)
        EXPECT_EQ(json[i].substr(json[i].rfind(',')), ",\"start\":" + splitFields(rows[i + 1])[15] + "}");
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(comment(lines, "start " + std::to_string(k)).find(std::to_string(perStart[k]) + " evaluations"), 0u)
            << "start " << k;
    EXPECT_GE(number(best[1]), 0.4);
    EXPECT_LE(number(best[1]), 1.0);
    EXPECT_GE(number(best[2]), 2.0);
    EXPECT_LE(number(best[2]), 20.0);
}

/* At the optimum of the fit fixture: the Hessian errors, their
 * correlations and the profile intervals, which for a likelihood this
 * close to a Gaussian must agree with the errors (two independent ways of
 * taking the curvature); components named or numbered fix the same ones. */
TEST(Fit, ErrorsAndProfilesAtTheOptimumAgree)
{
    const std::string params = hctest::dataPath("tools/fit_model_params.txt");
    const std::string stars = hctest::dataPath("tools/fit_model_stars.txt");
    const std::vector<std::string> common = { "-a", params, "-s", stars, "--start", "0.55,12,-0.8,185,16,1.5,0.5,2.5",
                                              "-j", "4" };
    std::vector<std::string> named = common, numbered = common;
    named.insert(named.end(), { "--fix", "r0,mu_1,theta_1,phi_1,sigma_1", "--profile", "q", "--profile", "5" });
    numbered.insert(numbered.end(), { "--fix", "2,4,6,7,8", "--no-errors" });
    const RunResult fit = runFit(named);
    ASSERT_EQ(fit.status, 0) << fit.err;
    const RunResult plain = runFit(numbered);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> lines = dataLines(fit.out), plainLines = dataLines(plain.out);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_GE(plainLines.size(), 2u);
    EXPECT_EQ(lines[1], plainLines[1]) << "the same components fixed by name and by number";
    EXPECT_EQ(comment(plainLines, "error q"), "missing error q");

    const std::vector<std::string> best = splitFields(lines[1]);
    EXPECT_EQ(comment(lines, "number of stars"), "3000");
    EXPECT_NEAR(number(comment(lines, "total log-likelihood")), 3000 * log(10.0) * number(best[searchColumn]), 1e-6);
    for (const char* name : { "q", "r_1" }) {
        SCOPED_TRACE(name);
        const double error = number(comment(lines, std::string("error ") + name));
        EXPECT_GT(error, 0.0);
        const std::string profile = comment(lines, std::string("profile ") + name);
        double lo = 0, hi = 0, lo2 = 0, hi2 = 0;
        ASSERT_EQ(sscanf(profile.c_str(), "delta ln L 0.5 [%lf, %lf], delta ln L 2 [%lf, %lf]", &lo, &hi, &lo2, &hi2),
                  4)
            << profile;
        const double value = number(best[std::string(name) == "q" ? 1 : 5]);
        EXPECT_LT(lo, value);
        EXPECT_GT(hi, value);
        EXPECT_NEAR((hi - lo) / 2.0, error, 0.15 * error);
        EXPECT_NEAR((hi2 - lo2) / 2.0, 2.0 * error, 0.3 * error);
    }
    const std::string corr = comment(lines, "correlation q");
    double c0 = 0, c1 = 0, c2 = 0;
    ASSERT_EQ(sscanf(corr.c_str(), "%lf %lf %lf", &c0, &c1, &c2), 3) << corr;
    EXPECT_EQ(c0, 1.0);
    EXPECT_GT(fabs(c1), 0.0);
    EXPECT_LT(fabs(c1), 1.0);
    /* the summary for a person, on standard error */
    EXPECT_NE(fit.err.find("total ln L"), std::string::npos) << fit.err;
    EXPECT_NE(fit.err.find("  sigma_1 "), std::string::npos) << fit.err;
}

TEST(Fit, NamedBoundsHoldTheirComponentsAndLeaveTheOtherSideOpen)
{
    /* q alone is free and bounded to [0.72, 0.8] from a start of 0.75; the
     * fixture's best q lies near 0.67, so the lower bound holds it. */
    const RunResult fit = runFit({ "-a", tinyFast, "-s", tinyStars, "--start", "0.75,12,-1.5,185,20,1.5,0.5,2.5",
                                   "--fix", "r0,epsilon_1,mu_1,r_1,theta_1,phi_1,sigma_1", "--lower", "q=0.72",
                                   "--upper", "q=0.8" });
    ASSERT_EQ(fit.status, 0) << fit.err;
    const std::vector<std::string> lines = dataLines(fit.out);
    ASSERT_GE(lines.size(), 2u);
    const double q = number(splitFields(lines[1])[1]);
    EXPECT_GE(q, 0.72);
    EXPECT_LE(q, 0.8);
    EXPECT_LT(q, 0.73);
    EXPECT_NE(fit.err.find("[0.72, 0.8]"), std::string::npos) << fit.err;
}

TEST(Fit, BadArgumentsGiveOneMessageAndStatusOne)
{
    const std::string v8 = "0.7,12,-1.5,185,20,1.5,0.5,2.5";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        { { "-a", tinyFast, "-s", tinyStars, "--start", "0.7,12" },
          "--start has 2 values; the model takes 8 (q, r0 and six per stream)" },
        { { "-a", tinyFast, "-s", tinyStars, "--lower", "0,0", "--upper", v8 }, "--lower has 2 values" },
        { { "-a", tinyFast, "-s", tinyStars, "--lower", v8 }, "--lower and --upper go together" },
        { { "-a", tinyFast, "-s", tinyStars, "--method", "crs2" }, "method 'crs2' needs --lower and --upper" },
        { { "-a", tinyFast, "-s", tinyStars, "--method", "simplex" }, "unknown method 'simplex'" },
        { { "-a", tinyFast, "-s", tinyStars, "--fix", "9" }, "--fix component 9 is outside the fit vector" },
        { { "-a", tinyFast, "-s", tinyStars, "--fix", "1,x" },
          "--fix: 'x' is no component of the fit vector (names: q, r0, epsilon_1, mu_1, r_1, theta_1, phi_1, "
          "sigma_1; or numbers 1 to 8)" },
        { { "-a", tinyFast, "-s", tinyStars, "--fix", "1,,2" }, "--fix wants component names or 1-based numbers" },
        { { "-a", tinyFast, "-s", tinyStars, "--fix", "sigma_1", "--profile", "sigma_1" },
          "--profile: component sigma_1 is fixed" },
        { { "-a", tinyFast, "-s", tinyStars, "--profile", "sigma_9" }, "--profile: 'sigma_9' is no component" },
        { { "-a", tinyFast, "-s", tinyStars, "--fix", "sigma_1", "--lower", "q=0.5", "--upper", "sigma_1=3" },
          "--upper: component sigma_1 is fixed; bounds by name are for the free components" },
        { { "-a", tinyFast, "-s", tinyStars, "--lower", "q=0.5", "--upper", v8 },
          "bounds are either whole vectors or NAME=VALUE items, not both" },
        { { "-a", tinyFast, "-s", tinyStars, "--lower", "q=abc" }, "--lower: expected NAME=VALUE with one finite number" },
        { { "-a", tinyFast, "-s", tinyStars, "--method", "crs2", "--lower", "q=0.5", "--upper", "q=0.9" },
          "method 'crs2' needs a lower and an upper bound on every free component" },
        { { "-a", tinyFast, "-s", tinyStars, "--fix", "2,3,4,5,6,7,8", "--lower", "q=0.75" },
          "component 1 (q): the start 0.69999999999999996 lies outside the bounds" },
        { { "-a", tinyFast, "-s", tinyStars, "--fix", "1,2,3,4,5,6,7,8" }, "every component is fixed" },
        { { "-a", tinyFast, "-s", tinyStars, "--lower", "0.8,0,-2,180,15,1,0,1", "--upper", "1,20,0,190,25,2,1,3" },
          "component 1 (q): the start 0.69999999999999996 lies outside the bounds" },
        { { "-a", tinyFast, "-s", tinyStars, "--max-evals", "0" }, "--max-evals wants a positive count" },
        { { "-a", tinyFast, "-s", tinyStars, "--tolerance", "-1" }, "--tolerance wants one number >= 0" },
        { { "-a", tinySlow, "-s", tinyStars, "--kernel", "vfpv3" }, "kernel 'vfpv3' needs the fast background profile" },
        { { "-a", hctest::dataPath("tools/tiny_fast_from_arguments.lua"), "-s", tinyStars },
          "cannot be read without fit arguments, give it a fit vector" },
        { { "-a", tinyFast }, "both -a PARAMS and -s STARS are needed" },
    };
    for (const auto& c : cases) {
        const RunResult fit = runFit(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(fit.status, 1) << fit.err;
        EXPECT_EQ(fit.out, "");
        const std::vector<std::string> lines = splitLines(fit.err);
        ASSERT_EQ(lines.size(), 1u) << fit.err;
        EXPECT_EQ(lines[0].compare(0, 13, "halcyra_fit: "), 0) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
}

} // namespace
