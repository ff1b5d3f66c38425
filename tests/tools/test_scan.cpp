/* halcyra_scan end to end: its rows against the worker's result block,
 * the order and identity of its output whatever -j, failing points, the
 * output formats, and the messages and status of bad arguments. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "result_block.h"
#include "provenance.h"
#include "test_support.h"
#include "tool_output.h"

namespace {

using hctest::RunResult;

// Runs the scan program as a child process and compares its output with the worker's result block,
// with literal rows and messages, and with a Python reference. runScan starts the scans,
// splitLines and splitFields cut their CSV, and workerBlock and scanBlock bring both programs to
// the same five strings, so that equality is a comparison of digits. The tests that need the
// worker on another processor class start it through unshare with a different /proc/cpuinfo, and
// skip where the host does not permit that.
const std::string tinyFast = hctest::dataPath("tiny_one_stream_params.txt");
const std::string tinySlow = hctest::dataPath("tiny_one_stream_slow_params.txt");
const std::string tinyStars = hctest::dataPath("tiny_one_stream_stars.txt");
// fastScript cannot be read without fit arguments, so a scan of it needs --base; one of the
// bad-argument cases relies on the refusal.
const std::string fastScript = hctest::dataPath("tools/tiny_fast_from_arguments.lua");
const std::string slowScript = hctest::dataPath("tools/tiny_slow_from_arguments.lua");
const std::string ownMapping = hctest::dataPath("tools/own_mapping.lua");

RunResult runScan(const std::vector<std::string>& args, const std::string& cwd = std::string())
{
    return hctest::runProgram(HALCYRA_SCAN_BIN, args, cwd);
}

using tooltest::splitFields;
using tooltest::dataLines;
using tooltest::splitLines;

/* The worker's five result lines, numbers separated by single blanks:
 * "<background_integral> 0.000181022465507 </background_integral>" gives
 * "0.000181022465507". */
struct WorkerBlock {
    // streamIntegrals and streamOnly hold one number for each stream, joined by single blanks; the
    // other three come from tags with a single value.
    std::string backgroundIntegral, streamIntegrals, backgroundLikelihood, streamOnly, search;
};

// An incomplete block or an absent tag gives a text such as "missing search_likelihood", which no
// formatted number can equal. The comparison then fails and names the tag.
std::string tagValues(const hctest::ResultBlock& block, const std::string& tag)
{
    const auto it = block.values.find(tag);
    if (!block.complete || it == block.values.end())
        return "missing " + tag;
    std::string out;
    for (const std::string& word : it->second)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The block is parsed from the worker's standard error, so callers pass RunResult::err and not
// out.
WorkerBlock workerBlock(const std::string& err)
{
    const hctest::ResultBlock b = hctest::parseResultBlock(err);
    return { tagValues(b, "background_integral"), tagValues(b, "stream_integral"),
             tagValues(b, "background_likelihood"), tagValues(b, "stream_only_likelihood"),
             tagValues(b, "search_likelihood") };
}

/* A scan field printed the way the worker prints its block. */
std::string fifteen(const std::string& field)
{
    // Reading the scan's digits back to a double and printing it with the worker's format makes
    // the texts comparable: 0.69999999999999996 becomes 0.700000000000000. An empty field of a
    // failed point would turn into 0.000000000000000, which is why callers look at the status
    // column too.
    char buf[64];
    snprintf(buf, sizeof(buf), "%.15f", strtod(field.c_str(), NULL));
    return buf;
}

/* The same five lines from one CSV row of a one-stream model (index, 8 fit
 * values, background integral, stream integral, background likelihood,
 * stream-only likelihood, search likelihood, status). */
WorkerBlock scanBlock(const std::vector<std::string>& f)
{
    // These positions hold for one stream only, and the fields are indexed unchecked, so the
    // caller first asserts the row's width. With more streams the columns shift, and
    // expectForcedKernelEqualsWorker finds them from the header instead.
    return { fifteen(f[9]), fifteen(f[10]), fifteen(f[11]), fifteen(f[12]), fifteen(f[13]) };
}

std::vector<std::string> workerArgs(const std::string& params, const std::string& stars,
                                    const std::vector<std::string>& vector)
{
    std::vector<std::string> args = { "--debug-boinc", "-a", params, "-s", stars };
    // An empty vector leaves out both options rather than passing a count of 0. Otherwise the
    // values follow -p as separate arguments, so -p comes last: otherVector gives -np 8 -p 0.65 11
    // -1.2 and so on.
    if (!vector.empty()) {
        args.insert(args.end(), { "-np", std::to_string(vector.size()), "-p" });
        args.insert(args.end(), vector.begin(), vector.end());
    }
    return args;
}

std::string joined(const std::vector<std::string>& v, const char* separator)
{
    // The separator is added once s holds text, so the first element must not be empty.
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : separator) + x;
    return s;
}

/* A vector away from the files' own values. */
const std::vector<std::string> otherVector = { "0.65", "11", "-1.2", "186", "19.5", "1.45", "0.55", "2.2" };

TEST(Scan, OnePointEqualsTheWorkersBlockToTheLastDigit)
{
    const char* const cases[][2] = {
        { "legacy, fast profile", "tiny_one_stream_params.txt" },
        { "legacy, slow profile", "tiny_one_stream_slow_params.txt" },
        { "script, fast profile", "tools/tiny_fast_from_arguments.lua" },
        { "script, slow profile", "tools/tiny_slow_from_arguments.lua" },
        /* Read once, the fit values laid over it per point. */
        { "script that ignores its arguments", "tools/tiny_fast_fixed.lua" },
        /* Read without arguments it is the fixed script; only a read with
         * the point's texts gives the worker's block. */
        { "script whose arguments change the quadrature", "tools/tiny_fast_argument_convolve.lua" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const std::string params = hctest::dataPath(c[1]);
        hctest::TempDir dir;
        const RunResult worker = hctest::runSeparation(workerArgs(params, tinyStars, otherVector), dir.path());
        ASSERT_EQ(worker.status, 0) << worker.err;

        const RunResult scan = runScan({ "-a", params, "-s", tinyStars, "--base", joined(otherVector, ",") });
        ASSERT_EQ(scan.status, 0) << scan.err;
        const std::vector<std::string> lines = dataLines(scan.out);
        ASSERT_EQ(lines.size(), 2u) << scan.out;
        const std::vector<std::string> f = splitFields(lines[1]);
        ASSERT_EQ(f.size(), 15u) << lines[1];
        EXPECT_EQ(f[14], "ok");

        const WorkerBlock w = workerBlock(worker.err);
        const WorkerBlock s = scanBlock(f);
        EXPECT_EQ(s.backgroundIntegral, w.backgroundIntegral);
        EXPECT_EQ(s.streamIntegrals, w.streamIntegrals);
        EXPECT_EQ(s.backgroundLikelihood, w.backgroundLikelihood);
        EXPECT_EQ(s.streamOnly, w.streamOnly);
        EXPECT_EQ(s.search, w.search);
    }
}

TEST(Scan, TheDefaultBaseIsTheFilesOwnValues)
{
    /* tiny_one_stream_params.txt: background_parameters 1, 0.7, 12.0, 1
     * (alpha, q, r0, delta); stream_weight -1.5; stream_parameters 185, 20,
     * 1.5, 0.5, 2.5 (mu, r, theta, phi, sigma). */
    const RunResult scan = runScan({ "-a", tinyFast, "-s", tinyStars });
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::vector<std::string> lines = dataLines(scan.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "index,q,r0,epsilon_1,mu_1,r_1,theta_1,phi_1,sigma_1,background_integral,"
                        "stream_integral_1,background_likelihood,stream_only_likelihood_1,search_likelihood,status");
    EXPECT_EQ(lines[1].substr(0, 48), "0,0.69999999999999996,12,-1.5,185,20,1.5,0.5,2.5");
}

TEST(Scan, AScriptWithItsOwnMappingGetsNumberedColumns)
{
    const std::string numbered = "index,fit_1,fit_2,fit_3,fit_4,fit_5,fit_6,fit_7,fit_8,";
    const std::string named = "index,q,r0,epsilon_1,mu_1,r_1,theta_1,phi_1,sigma_1,";
    const std::string base = "20,0.7,-1.5,185,20,1.5,0.5,2.5";
    const struct {
        std::string params;
        std::vector<std::string> extra;
        const std::string& header;
    } cases[] = {
        /* Reads its distance from the first argument. */
        { ownMapping, { "--base", base }, numbered },
        /* Reads its arguments, but places none of them: the names do not
         * depend on whether a base is given. */
        { hctest::dataPath("tools/tiny_fast_argument_convolve.lua"), { "--base", base }, named },
        { hctest::dataPath("tools/tiny_fast_argument_convolve.lua"), {}, named },
        { fastScript, { "--base", base }, named },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        std::vector<std::string> args = { "-a", c.params, "-s", tinyStars };
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult scan = runScan(args);
        ASSERT_EQ(scan.status, 0) << scan.err;
        const std::vector<std::string> lines = dataLines(scan.out);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, c.header.size()), c.header);
    }
}

std::string gridArgsOutput(const std::string& jobs, const std::string& format)
{
    const RunResult scan = runScan({ "-a", tinySlow, "-s", tinyStars, "--vary", "1=0.5:0.9:3", "--vary",
                                     "2=-14:12:3", "--vary", "8=1.5:3:2", "-j", jobs, "--format", format });
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    return tooltest::withoutProvenance(scan.out);
}

TEST(Scan, OneAndFourJobsGiveTheSameBytes)
{
    const std::string one = gridArgsOutput("1", "csv");
    const std::string four = gridArgsOutput("4", "csv");
    EXPECT_EQ(one, four);

    /* 3 x 3 x 2 points in input order, the first --vary slowest. r0 = -14
     * fails on the slow profile: rs = rg + r0 is negative where the wedge
     * comes closer than 14 kpc to the Galactic centre, and a negative rs
     * to the power alpha_delta is NaN; -1 and 12 keep rs positive. */
    const std::vector<std::string> lines = splitLines(one);
    ASSERT_EQ(lines.size(), 19u);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = splitFields(lines[i]);
        ASSERT_EQ(f.size(), 15u) << lines[i];
        const size_t k = i - 1;
        EXPECT_EQ(f[0], std::to_string(k));
        const char* q[] = { "0.5", "0.69999999999999996", "0.90000000000000002" };
        const char* r0[] = { "-14", "-1", "12" };
        const char* sigma[] = { "1.5", "3" };
        EXPECT_EQ(f[1], q[k / 6]) << lines[i];
        EXPECT_EQ(f[2], r0[(k / 2) % 3]) << lines[i];
        EXPECT_EQ(f[8], sigma[k % 2]) << lines[i];
        if (f[2] == "-14") {
            EXPECT_EQ(f[14], "Failed to calculate integral 0") << lines[i];
            EXPECT_EQ(f[9], "") << lines[i];
            EXPECT_EQ(f[13], "") << lines[i];
        } else {
            EXPECT_EQ(f[14], "ok") << lines[i];
        }
    }

    EXPECT_EQ(gridArgsOutput("1", "json"), gridArgsOutput("4", "json"));

    /* the same sweeps with the components named */
    const RunResult named = runScan({ "-a", tinySlow, "-s", tinyStars, "--vary", "q=0.5:0.9:3", "--vary",
                                      "r0=-14:12:3", "--vary", "sigma_1=1.5:3:2", "-j", "4" });
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(tooltest::withoutProvenance(named.out), one);
}

TEST(Scan, HelpWithAParametersFileListsItsComponents)
{
    const RunResult help = runScan({ "-a", tinyFast, "--help" });
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Components of the fit vector of '" + tinyFast + "' (8):\n   1 q            "
                            "0.69999999999999996\n   2 r0           12\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("   8 sigma_1      2.5\n"), std::string::npos) << help.out;
}

TEST(Scan, JsonLinesCarryTheSameNumbersAsCsv)
{
    const RunResult csv = runScan({ "-a", tinyFast, "-s", tinyStars });
    const RunResult json = runScan({ "-a", tinyFast, "-s", tinyStars, "--format", "json" });
    ASSERT_EQ(csv.status, 0);
    ASSERT_EQ(json.status, 0);
    const std::vector<std::string> f = splitFields(dataLines(csv.out)[1]);
    const std::string expected = "{\"index\":0,\"fit\":{\"q\":" + f[1] + ",\"r0\":" + f[2] + ",\"epsilon_1\":" + f[3]
                                 + ",\"mu_1\":" + f[4] + ",\"r_1\":" + f[5] + ",\"theta_1\":" + f[6] + ",\"phi_1\":"
                                 + f[7] + ",\"sigma_1\":" + f[8] + "},\"background_integral\":" + f[9]
                                 + ",\"stream_integral\":[" + f[10] + "],\"background_likelihood\":" + f[11]
                                 + ",\"stream_only_likelihood\":[" + f[12] + "],\"search_likelihood\":" + f[13]
                                 + ",\"status\":\"ok\"}\n";
    EXPECT_EQ(tooltest::withoutProvenance(json.out), expected);
}

/* The first lines say how the rows were made: program, version, commit,
 * kernel, both files with their MD5, the seed and the command line as
 * given; the digest helper agrees with RFC 1321's test vectors. */
TEST(Scan, TheFirstLinesSayHowTheRowsWereMade)
{
    hctest::TempDir dir;
    const std::string abc = dir.file("abc"), empty = dir.file("empty");
    hctest::writeFile(abc, "abc");
    hctest::writeFile(empty, "");
    EXPECT_EQ(fileMd5(abc), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(fileMd5(empty), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(fileMd5(dir.file("none")), "unreadable");

    const RunResult csv = runScan({ "-a", tinyFast, "-s", tinyStars, "--kernel", "fast", "--vary", "q=0.6:0.7:2" });
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> lines = splitLines(csv.out);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "# program: halcyra_scan 1.00");
    EXPECT_EQ(lines[1].compare(0, 10, "# commit: "), 0) << lines[1];
    EXPECT_EQ(lines[2], "# kernel: fast (forced)");
    EXPECT_EQ(lines[3], "# parameters: " + tinyFast + " (md5 " + fileMd5(tinyFast) + ")");
    EXPECT_EQ(lines[4], "# stars: " + tinyStars + " (md5 " + fileMd5(tinyStars) + ", 60 stars)");
    EXPECT_EQ(lines[5], "# seed: none (a scan draws no random numbers)");
    EXPECT_EQ(lines[6], std::string("# command: ") + HALCYRA_SCAN_BIN + " -a " + tinyFast + " -s " + tinyStars
                            + " --kernel fast --vary q=0.6:0.7:2");
    EXPECT_EQ(lines[7].compare(0, 8, "index,q,"), 0) << lines[7];

    const RunResult json = runScan({ "-a", tinyFast, "-s", tinyStars, "--format", "json" });
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> j = splitLines(json.out);
    ASSERT_EQ(j.size(), 2u) << json.out;
    EXPECT_EQ(j[0].rfind("{\"metadata\":{\"program\":\"halcyra_scan\",\"version\":\"1.00\",", 0), 0u) << j[0];
    EXPECT_NE(j[0].find("\"parameters\":{\"file\":\"" + tinyFast + "\",\"md5\":\"" + fileMd5(tinyFast) + "\"}"),
              std::string::npos)
        << j[0];
    EXPECT_NE(j[0].find(",\"number\":60},"), std::string::npos) << j[0];
    EXPECT_NE(j[0].find("\"command\":[\"" + std::string(HALCYRA_SCAN_BIN) + "\",\"-a\",\"" + tinyFast + "\""),
              std::string::npos)
        << j[0];
    EXPECT_EQ(j[1].compare(0, 10, "{\"index\":0"), 0) << j[1];
}

TEST(Scan, PointsFileFailingPointsAndOutputFile)
{
    hctest::TempDir dir;
    const std::string points = dir.file("points.txt");
    hctest::writeFile(points, "# q r0 eps mu r theta phi sigma\n"
                              "0.7 12 -1.5 185 20 1.5 0.5 2.5\n"
                              "0,12,-1.5,185,20,1.5,0.5,2.5   # q = 0 cannot be integrated\n"
                              "\n"
                              "0.65, 11, -1.2, 186, 19.5, 1.45, 0.55, 2.2\n");
    const std::string out = dir.file("rows.csv");
    const RunResult scan = runScan({ "-a", tinySlow, "-s", tinyStars, "--points", points, "-o", out, "-j", "2" });
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, "");
    EXPECT_EQ(scan.err, "");

    const std::vector<std::string> lines = dataLines(hctest::readFile(out));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(splitFields(lines[1]).back(), "ok");
    EXPECT_EQ(lines[2], "1,0,12,-1.5,185,20,1.5,0.5,2.5,,,,,,q is 0.0; Failed to calculate integral 0");
    EXPECT_EQ(splitFields(lines[3]).back(), "ok");
    const std::vector<std::string> third = splitFields(lines[3]);
    ASSERT_EQ(third.size(), 15u);
    EXPECT_EQ(std::vector<std::string>(third.begin(), third.begin() + 9),
              (std::vector<std::string>{ "2", "0.65000000000000002", "11", "-1.2", "186", "19.5", "1.45",
                                         "0.55000000000000004", "2.2000000000000002" }));
}

/* The script is read for every point here (it reads its arguments): one
 * that takes the interpreter down for some vectors, by a C stack overflow
 * or an endless loop, fails those points alone, in any thread. */
TEST(Scan, AScriptThatTakesTheInterpreterDownFailsOnlyItsPoints)
{
    hctest::TempDir dir;
    const std::string script = dir.file("hostile.lua");
    hctest::writeFile(script, "local q = tonumber((...))\n"
                              "if q == 0.8 then string.find(string.rep('a', 300000), string.rep('a?', 300000) .. 'b') end\n"
                              "if q == 0.9 then while true do end end\n"
                              + hctest::readFile(fastScript));
    const std::string points = dir.file("points.txt");
    /* The first vector is the one the model is first read with. */
    hctest::writeFile(points, "0.7 12 -1.5 185 20 1.5 0.5 2.5\n"
                              "0.8 12 -1.5 185 20 1.5 0.5 2.5\n"
                              "0.9 12 -1.5 185 20 1.5 0.5 2.5\n"
                              "0.7 12 -1.5 185 20 1.5 0.5 2.5\n");
    const RunResult scan = runScan({ "-a", script, "-s", tinyStars, "--points", points, "-j", "4" });
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::vector<std::string> lines = tooltest::dataLines(scan.out);
    ASSERT_EQ(lines.size(), 5u) << scan.out;
    const std::string crashed = "Parameters script read ended by signal 11 (Segmentation fault); ";
    EXPECT_EQ(splitFields(lines[1]).back(), "ok");
    EXPECT_EQ(splitFields(lines[2]).back().compare(0, crashed.size(), crashed), 0) << lines[2];
    EXPECT_NE(splitFields(lines[3]).back().find("; Parameters script exceeded its budget of 10000000 instructions; "),
              std::string::npos)
        << lines[3];
    /* The two sound points: the same vector, the same row after its index. */
    EXPECT_EQ(lines[1].substr(lines[1].find(',')), lines[4].substr(lines[4].find(',')));
}

/* A point whose script gives the cuts a count no array can be allocated
 * for (a table whose length is 2^24 but which holds 25 cuts) fails with
 * the allocation's message, and no other reader is tried for it; the
 * points before and after it are evaluated.
 * The scan runs under a 1 GB address-space limit, so that the 1.4 GB
 * request fails on any machine. */
/* Not in the sanitizer builds, whose shadow memory alone reserves more
 * address space than the limit: the native stage runs it. */
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Scan, APointWhoseArraysCannotBeAllocatedFailsAndTheScanGoesOn)
{
    hctest::TempDir dir;
    const std::string script = dir.file("sparse_area.lua");
    std::string text = hctest::readFile(fastScript);
    text += "if tonumber((select(2, ...))) == 11 then\n"
            "   local c = area[1]\n"
            "   area = {";
    for (int k = 0; k <= 24; ++k)
        text += " [2^" + std::to_string(k) + "] = c,";
    text += " }\nend\n";
    hctest::writeFile(script, text);

    const RunResult scan = hctest::runProgram(
        "/bin/sh", { "-c", "ulimit -v 1000000 && exec \"$0\" \"$@\"", HALCYRA_SCAN_BIN, "-a", script, "-s", tinyStars,
                     "--base", "0.7,12,-1.5,185,20,1.5,0.5,2.5", "--vary", "r0=10:12:3", "-j", "1" });
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::vector<std::string> lines = dataLines(scan.out);
    ASSERT_EQ(lines.size(), 4u) << scan.out;
    EXPECT_EQ(splitFields(lines[1]).back(), "ok") << lines[1];
    EXPECT_EQ(lines[2], "1,0.69999999999999996,11,-1.5,185,20,1.5,0.5,2.5,,,,,,"
                        "Failed to allocate block of size " + std::to_string((1ull << 24) * 88)
                            + " aligned to 16; Parameters script read ended with status 1");
    EXPECT_EQ(splitFields(lines[3]).back(), "ok") << lines[3];
}
#endif

TEST(Scan, LeavesNoCheckpointAndNoPrivateFiles)
{
    hctest::TempDir cwd, tmp;
    const std::string stale = cwd.file("separation_checkpoint");
    // This text stands under the worker's checkpoint name in the scan's working directory, so
    // touching the file would show as changed content.
    hctest::writeFile(stale, "not a checkpoint");
    // Set in this process for the child to inherit. It is removed before the status check, because
    // a failing ASSERT leaves the test at once and the variable would stay set for later tests.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    const RunResult scan = runScan({ "-a", tinyFast, "-s", tinyStars, "--vary", "2=10:12:2" }, cwd.path());
    unsetenv("TMPDIR");
    ASSERT_EQ(scan.status, 0) << scan.err;

    /* A checkpoint in the working directory is neither read nor replaced. */
    EXPECT_EQ(hctest::readFile(stale), "not a checkpoint");
    EXPECT_FALSE(hctest::fileExists(cwd.file("separation_checkpoint_tmp")));
    EXPECT_FALSE(hctest::fileExists(cwd.file("stderr.txt")));
    // -A also lists names that begin with a dot but not the entries . and .., so empty output
    // means an empty directory.
    const RunResult left = hctest::runProgram("/bin/ls", { "-A", tmp.path() });
    EXPECT_EQ(left.out, "");
}

TEST(Scan, BadArgumentsGiveOneMessageAndStatusOne)
{
    hctest::TempDir dir;
    const std::string shortLine = dir.file("short.txt");
    hctest::writeFile(shortLine, "0.7 12 -1.5 185 20 1.5 0.5 2.5\n0.7 12\n");
    /* alpha = 1 alone is not the fast profile. */
    const std::string alphaOne = dir.file("alpha_one.txt");
    std::string alphaOneText = hctest::readFile(tinyFast);
    const std::string fastLine = "background_parameters[4]: 1, 0.7, 12.0, 1\n";
    ASSERT_NE(alphaOneText.find(fastLine), std::string::npos);
    alphaOneText.replace(alphaOneText.find(fastLine), fastLine.size(), "background_parameters[4]: 1, 0.7, 12.0, 1.25\n");
    hctest::writeFile(alphaOne, alphaOneText);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        { { "-a", tinyFast, "-s", tinyStars, "--vary", "2=0:1" }, "malformed --vary '2=0:1'" },
        { { "-a", tinyFast, "-s", tinyStars, "--vary", "9=0:1:3" }, "--vary component 9 is outside the fit vector" },
        { { "-a", tinyFast, "-s", tinyStars, "--vary", "rho=0:1:3" },
          "--vary: 'rho' is no component of the fit vector (names: q, r0, epsilon_1" },
        { { "-a", tinyFast, "-s", tinyStars, "--vary", "r0=0:1:3", "--vary", "2=0:1:3" },
          "--vary names component 2 twice" },
        { { "-a", tinyFast, "-s", tinyStars, "--base", "0.7,12,-1.5" },
          "--base has 3 values; the model takes 8 (q, r0 and six per stream)" },
        { { "-a", tinyFast, "-s", tinyStars, "--points", shortLine },
          "line 2 has 2 values; the model takes 8" },
        { { "-a", tinySlow, "-s", tinyStars, "--kernel", "vfp" },
          "kernel 'vfp' needs the fast background profile (alpha = 1 and delta = 1)" },
        { { "-a", tinySlow, "-s", tinyStars, "--kernel", "novfp" }, "kernel 'novfp' needs the fast background profile" },
        { { "-a", alphaOne, "-s", tinyStars, "--kernel", "novfp" },
          "kernel 'novfp' needs the fast background profile (alpha = 1 and delta = 1); the model has alpha = 1 and "
          "delta = 1.25" },
        { { "-a", slowScript, "-s", tinyStars, "--kernel", "fast", "--base", joined(otherVector, ",") },
          "kernel 'fast' needs the fast background profile" },
        { { "-a", tinyFast, "-s", tinyStars, "--kernel", "arm" }, "unknown kernel 'arm'" },
        { { "-a", tinyFast, "-s", tinyStars, "--format", "xml" }, "unknown format 'xml'" },
        { { "-a", tinyFast, "-s", tinyStars, "-j", "0" }, "-j wants a positive number" },
        { { "-s", tinyStars }, "both -a PARAMS and -s STARS are needed" },
        { { "-a", tinyFast, "-s", tinyStars, "--points", shortLine, "--vary", "1=0:1:2" },
          "--points and --vary exclude each other" },
        { { "-a", tinyFast, "-s", tinyStars, "--bogus" }, "unknown option '--bogus'" },
        { { "-a", dir.file("none.txt"), "-s", tinyStars }, "cannot read the parameters file" },
        { { "-a", tinyFast, "-s", dir.file("none.txt") }, "cannot read the star points file" },
        { { "-a", fastScript, "-s", tinyStars }, "cannot be read without fit arguments, give it a fit vector" },
    };
    for (const auto& c : cases) {
        const RunResult scan = runScan(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(scan.status, 1) << scan.err;
        EXPECT_EQ(scan.out, "");
        const std::vector<std::string> lines = splitLines(scan.err);
        ASSERT_EQ(lines.size(), 1u) << scan.err;
        EXPECT_EQ(lines[0].compare(0, 14, "halcyra_scan: "), 0) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
}

/* ---- forced kernels against the worker on the matching processor class.
 * The worker is shown the class's /proc/cpuinfo in a private mount
 * namespace, as scripts/compare-arm-native.sh does; on this host it then
 * selects and runs the class's kernel (the VFP kernels are built portably
 * here, and the native and emulated builds agree to the last digit). */

/* unshare's options for a private mount namespace (a user that is not
 * root maps itself to root in it). */
std::vector<std::string> unshareOptions()
{
    std::vector<std::string> o = { "--mount" };
    // Mounting needs privileges that an ordinary user has only inside a user namespace of its own.
    if (getuid() != 0)
        o.push_back("--map-root-user");
    return o;
}

bool canShowCpuinfo()
{
    // A trial of the same bind mount that workerOnClass makes, with nothing run after it. The
    // mount lives in the private namespace and goes away with the shell. Any failure, from a
    // missing unshare to a refused mount, answers false.
    std::vector<std::string> all = unshareOptions();
    all.insert(all.end(),
               { "sh", "-c", "mount --bind \"$0\" /proc/cpuinfo", hctest::dataPath("cpuinfo/pxa270.txt") });
    return hctest::runProgram("/usr/bin/unshare", all).status == 0;
}

RunResult workerOnClass(const std::string& cpuinfo, const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<std::string> all = unshareOptions();
    // sh takes the first operand after its script as $0, here the cpuinfo file, and the rest as
    // $@, the worker and its arguments, so paths need no quoting. The && keeps the worker from
    // running on the host's real cpuinfo when the mount fails, and exec makes the worker's exit
    // status the one that is returned.
    all.insert(all.end(), { "sh", "-c", "mount --bind \"$0\" /proc/cpuinfo && exec \"$@\"",
                            hctest::dataPath("cpuinfo/" + cpuinfo) });
    all.push_back(HALCYRA_SEPARATION_BIN);
    all.insert(all.end(), args.begin(), args.end());
    return hctest::runProgram("/usr/bin/unshare", all, cwd);
}

void expectForcedKernelEqualsWorker(const char* kernel, const char* cpuinfo, const std::string& params,
                                    const std::string& stars, const std::vector<std::string>& vector)
{
    SCOPED_TRACE(kernel);
    hctest::TempDir dir;
    const RunResult worker = workerOnClass(cpuinfo, workerArgs(params, stars, vector), dir.path());
    ASSERT_EQ(worker.status, 0) << worker.err;

    std::vector<std::string> args = { "-a", params, "-s", stars, "--kernel", kernel };
    if (!vector.empty()) {
        args.push_back("--base");
        args.push_back(joined(vector, ","));
    }
    const RunResult scan = runScan(args);
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::vector<std::string> lines = dataLines(scan.out);
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> header = splitFields(lines[0]);
    const std::vector<std::string> f = splitFields(lines[1]);
    ASSERT_EQ(f.size(), header.size());
    EXPECT_EQ(f.back(), "ok");
    /* Every scan number printed as the worker prints it, in the worker's
     * order (the example workunit has two streams). */
    size_t at = 0;
    while (at < header.size() && header[at] != "background_integral")
        ++at;
    ASSERT_LT(at, header.size());
    const size_t streams = (header.size() - at - 4) / 2;
    std::string integrals, only;
    for (size_t i = 0; i < streams; ++i) {
        integrals += (i ? " " : "") + fifteen(f[at + 1 + i]);
        only += (i ? " " : "") + fifteen(f[at + 2 + streams + i]);
    }
    const WorkerBlock w = workerBlock(worker.err);
    EXPECT_EQ(fifteen(f[at]), w.backgroundIntegral);
    EXPECT_EQ(integrals, w.streamIntegrals);
    EXPECT_EQ(fifteen(f[at + 1 + streams]), w.backgroundLikelihood);
    EXPECT_EQ(only, w.streamOnly);
    EXPECT_EQ(fifteen(f[at + 2 + 2 * streams]), w.search);
}

TEST(ScanKernel, ForcedNovfpEqualsTheWorkerWithoutAFloatingPointUnit)
{
    // GTEST_SKIP returns from the function it stands in, so the check is made in the test body and
    // not in the helper.
    if (!canShowCpuinfo())
        GTEST_SKIP() << "no private mount namespace to show the worker another /proc/cpuinfo";
    expectForcedKernelEqualsWorker("novfp", "pxa270.txt", tinyFast, tinyStars, otherVector);
}

/* The example workunit (two streams, the fast profile) on each class's
 * kernel forced here and on the worker shown that class's /proc/cpuinfo;
 * scripts/compare-arm-native.sh checks that the worker shown the class
 * prints what the emulated ARM build of that class prints. */
TEST(ScanKernel, ForcedArmKernelsEqualTheWorkerOnTheirClassesOnTheExample)
{
    if (!canShowCpuinfo())
        GTEST_SKIP() << "no private mount namespace to show the worker another /proc/cpuinfo";
    const std::string params = std::string(HALCYRA_SOURCE_DIR) + "/examples/astronomy_parameters.txt";
    const std::string stars = std::string(HALCYRA_SOURCE_DIR) + "/examples/stars.txt";
    // Each kernel is paired with the cpuinfo file that leads the worker to choose the same kernel
    // by itself.
    const char* const classes[][2] = { { "novfp", "pxa270.txt" }, { "vfp", "arm1136.txt" }, { "vfpv3", "cortex-a9.txt" } };
    for (const auto& c : classes)
        expectForcedKernelEqualsWorker(c[0], c[1], params, stars, {});
}

/* The reference results of the tiny fast-profile workunit, from the
 * independent Python implementation. */
struct Reference {
    // The zeros mark values not read yet: a name absent from the script's output leaves its field
    // at 0.
    double likelihood = 0, backgroundIntegral = 0, backgroundLikelihood = 0, streamIntegral = 0, streamLikelihood = 0;
};

Reference tinyFastReference()
{
    const RunResult r = hctest::runProgram(
        "/usr/bin/env", { "python3", std::string(HALCYRA_SOURCE_DIR) + "/scripts/separation_reference.py",
                          tinyFast, tinyStars });
    EXPECT_EQ(r.status, 0) << r.err;
    Reference ref;
    const struct {
        const char* name;
        double* value;
    } fields[] = { { "likelihood", &ref.likelihood },
                   { "background_integral", &ref.backgroundIntegral },
                   { "background_likelihood", &ref.backgroundLikelihood },
                   { "stream_integral", &ref.streamIntegral },
                   { "stream_likelihood", &ref.streamLikelihood } };
    for (const std::string& line : dataLines(r.out)) {
        for (const auto& f : fields) {
            const std::string prefix = std::string(f.name) + ": ";
            if (line.compare(0, prefix.size(), prefix) == 0)
                *f.value = strtod(line.c_str() + prefix.size(), NULL);
        }
    }
    return ref;
}

/* Every kernel forced on a fast-profile model, the portable ones and the
 * ARM classes' (portable on this processor), against the reference. */
TEST(ScanKernel, ForcedKernelsOnTheFastProfileMatchTheReference)
{
    const Reference ref = tinyFastReference();
    ASSERT_NE(ref.likelihood, 0.0);
    for (const char* kernel : { "slow", "fast", "vfp", "vfpv3", "novfp" }) {
        SCOPED_TRACE(kernel);
        const RunResult scan = runScan({ "-a", tinyFast, "-s", tinyStars, "--kernel", kernel });
        ASSERT_EQ(scan.status, 0) << scan.err;
        const std::vector<std::string> lines = dataLines(scan.out);
        ASSERT_EQ(lines.size(), 2u);
        const std::vector<std::string> f = splitFields(lines[1]);
        ASSERT_EQ(f.size(), 15u) << lines[1];
        EXPECT_EQ(f[14], "ok");
        const double got[] = { strtod(f[9].c_str(), NULL), strtod(f[10].c_str(), NULL), strtod(f[11].c_str(), NULL),
                               strtod(f[12].c_str(), NULL), strtod(f[13].c_str(), NULL) };
        const double want[] = { ref.backgroundIntegral, ref.streamIntegral, ref.backgroundLikelihood,
                                ref.streamLikelihood, ref.likelihood };
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-12 * fabs(want[i])) << "column " << 9 + i;
    }
}

} // namespace
