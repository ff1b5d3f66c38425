/* The built program from its command line to the host start-up, run as a
 * child process in temporary working directories. */
#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using hctest::RunResult;
using hctest::TempDir;

// Printed on a first run. Tests look for it in stderr.txt or on the terminal, depending on where
// the host sends standard error.
const char* const firstRunBanner =
    "<search_application> halcyra_separation 1.00 Linux ARM double </search_application>\n";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/* Nothing of the host's start-up happened in dir. */
void expectHostNotStarted(const TempDir& dir, const std::string& what)
{
    // A finished stand-alone run leaves stderr.txt and boinc_finish_called behind, as the tests
    // further down show, so their absence means that the process ended before the host was
    // started. The lock file is gone after a normal end as well and would point to a start that
    // was cut short.
    EXPECT_FALSE(hctest::fileExists(dir.file("stderr.txt"))) << what;
    EXPECT_FALSE(hctest::fileExists(dir.file("boinc_finish_called"))) << what;
    EXPECT_FALSE(hctest::fileExists(dir.file("boinc_lockfile"))) << what;
}

TEST(StartupEndToEnd, ParsingEndsTheProcess)
{
    // Here err is the whole expected standard error, not a part of it, so an extra message fails
    // the case too. Where two messages are expected, the first comes from the handling of the -np
    // block, which runs before the option parser reports its own error.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        { { "--bogus" }, 1, "Argument parsing error: --bogus: unknown option\n" },
        { { "-i", "-x" }, 1, "Argument parsing error: -x: unknown option\n" },
        { { "--seed" }, 1, "Argument parsing error: --seed: missing argument\n" },
        { { "--seed", "abc" }, 1, "Argument parsing error: abc: invalid numeric value\n" },
        { { "--seed", "99999999999999999999" }, 1,
          "Argument parsing error: 99999999999999999999: number too large or too small\n" },
        { { "-q", "1e999" }, 1, "Argument parsing error: 1e999: number too large or too small\n" },
        { { "-i", "-a" }, 1, "Argument parsing error: -a: missing argument\n" },
        { { "-np", "2", "-x", "1", "2" }, 1,
          "Didn't find expected p argument\nArgument parsing error: -x: unknown option\n" },
        /* A malformed count is left in place, where the option parser rejects it. */
        { { "-np", "2abc", "-p", "1", "2" }, 1,
          "Reading np\nArgument parsing error: 2abc: invalid numeric value\n" },
        { { "-np", "-p", "1" }, 1, "Reading np\nArgument parsing error: -p: invalid numeric value\n" },
        { { "--version" }, 0, "halcyra_separation 1.00 Linux ARM double BOINC\n" },
        { { "-v", "-i" }, 0, "halcyra_separation 1.00 Linux ARM double BOINC\n" },
        /* The server block is moved behind --version; parsing still stops there. */
        { { "-np", "1", "-p", "0.5", "--version" }, 0, "halcyra_separation 1.00 Linux ARM double BOINC\n" },
    };
    // A fresh directory for each case, so that a file left by one cannot make the next one fail.
    for (const auto& c : cases) {
        TempDir dir;
        RunResult r = hctest::runSeparation(c.args, dir.path());
        // The first argument serves as the label, so a case needs at least one; the run without
        // arguments has its own test below.
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        expectHostNotStarted(dir, c.args[0]);
    }
}

TEST(StartupEndToEnd, NoArgumentsPrintsUsage)
{
    TempDir dir;
    RunResult r = hctest::runSeparation({}, dir.path());
    EXPECT_EQ(r.status, 1);
    // 7 is the length of "Usage: ", so the text has to begin with it. The program name that
    // follows is left open.
    EXPECT_EQ(r.err.compare(0, 7, "Usage: "), 0) << r.err;
    EXPECT_TRUE(contains(r.err, "[-a|--astronomy-parameter-file=STRING]")) << r.err;
    EXPECT_TRUE(contains(r.err, "[-np=INT]")) << r.err;
    EXPECT_TRUE(contains(r.err, "[--usage]")) << r.err;
    EXPECT_EQ(r.out, "");
    expectHostNotStarted(dir, "no arguments");
}

TEST(StartupEndToEnd, VersionWithVerbosePrintsCommit)
{
    TempDir dir;
    // Here --verbose stands after --version and must still take effect.
    RunResult r = hctest::runSeparation({ "--version", "--verbose" }, dir.path());
    EXPECT_EQ(r.status, 0);
    // The commit is either a full 40-digit hash or the placeholder for a build without git data;
    // regex_match covers the whole text, so nothing may follow it.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("halcyra_separation 1\\.00 Linux ARM double BOINC\n"
                                                   "Commit ([0-9a-f]{40}|GITDIR-NOTFOUND)\n")))
        << r.err;
    expectHostNotStarted(dir, "--version --verbose");
}

TEST(StartupEndToEnd, CopyrightBanner)
{
    TempDir dir;
    RunResult r = hctest::runSeparation({ "--copyright" }, dir.path());
    EXPECT_EQ(r.status, 0);
    // 31 characters are the title line with its two line ends, which must open the text.
    EXPECT_EQ(r.err.compare(0, 31, "Halcyra Separation client 1.0\n\n"), 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Halcyra project")) << r.err;
    EXPECT_TRUE(contains(r.err, "GNU General Public License, version 3 or (at your\noption) any later version"))
        << r.err;
    EXPECT_EQ(r.out, "");
    expectHostNotStarted(dir, "--copyright");

    /* With --version too, both texts, version first. */
    RunResult both = hctest::runSeparation({ "--copyright", "--version" }, dir.path());
    EXPECT_EQ(both.status, 0);
    // Reuses the banner captured above, so the combined output must be the version line followed
    // by exactly the same text.
    EXPECT_EQ(both.err, "halcyra_separation 1.00 Linux ARM double BOINC\n" + r.err);
}

/* popt wraps the descriptions to the terminal width, so the help text is
 * compared with white space runs folded into one blank. */
std::string foldWhiteSpace(const std::string& text)
{
    // A run becomes one blank at the start of the text as well, and line ends count as blanks:
    // "a,\n\t b" gives "a, b". The result is therefore a single line.
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n';
        if (!blank)
            out += c;
        else if (out.empty() || out.back() != ' ')
            out += ' ';
    }
    return out;
}

/* Every option of the table in order, each with its argument form and its
 * whole description right after it; then popt's own help options. */
TEST(StartupEndToEnd, HelpListsEveryOptionWithItsDescriptionInOrder)
{
    // The heading "Help options:" has an empty description. Its entry then ends in a blank, which
    // matches because the line end after the heading is folded into one.
    const struct {
        const char* option;
        const char* description;
    } entries[] = {
        { "-a, --astronomy-parameter-file=STRING", "Astronomy parameter file" },
        { "-s, --star-points-file=STRING", "Star points files" },
        { "-o, --output=STRING", "Output file for separation (enables separation)" },
        { "-e, --seed=INT", "Seed for random number generator" },
        { "-i, --ignore-checkpoint", "Ignore the checkpoint file" },
        { "-c, --cleanup-checkpoint", "Delete checkpoint on successful" },
        { "-g, --debug-boinc", "Init BOINC with debugging. No effect if not built with BOINC_APPLICATION" },
        { "-b, --process-priority=INT", "Set process priority. Set priority 0 (lowest) to 4 (highest)" },
        { "-d, --device=INT", "Device number passed by BOINC to use" },
        { "-r, --non-responsive", "Do not care about display responsiveness (use with caution)" },
        { "-q, --gpu-target-frequency=DOUBLE", "Target frequency for GPU tasks" },
        { "-w, --gpu-wait-factor=DOUBLE", "Wait correction factor when using high CPU workarounds" },
        { "-m, --gpu-polling-mode=INT",
          "Interval for polling GPU: (-2 (default): Use mode -1 unless working around high CPU driver issue.  "
          "-1: use clWaitForEvents(). 0: Use clWaitForEvents() with initial wait, >= 1: sets manual interval "
          "polling in ms)" },
        { "-k, --gpu-disable-checkpointing", "Disable checkpointing with GPUs" },
        { "-l, --platform=INT", "CL platform index to use" },
        { "--platform-vendor=STRING", "CL Platform vendor name to try to use" },
        { "--verbose", "Print some extra debugging information" },
        { "--force-no-opencl", "Use regular CPU path instead of OpenCL if available" },
        { "--force-no-il-kernel", "Do not use AMD IL replacement kernels if available" },
        { "--force-no-intrinsics", "Use old default path" },
        { "--force-x87", "Force to use x87 path (ignored if x86_64)" },
        { "--force-sse2", "Force to use SSE2 path" },
        { "--force-sse3", "Force to use SSE3 path" },
        { "--force-sse4.1", "Force to use SSE4.1 path" },
        { "--force-avx", "Force to use AVX path" },
        { "-p, --p", "Unused dummy argument to satisfy primitive arguments the server sends" },
        { "-np=INT", "Unused dummy argument to satisfy primitive arguments the server sends" },
        { "-v, --version", "Print version information" },
        { "--copyright", "Print copyright information and exit" },
        { "Help options:", "" },
        { "-?, --help", "Show this help message" },
        { "--usage", "Display brief usage message" },
    };
    TempDir dir;
    RunResult r = hctest::runSeparation({ "--help" }, dir.path());
    EXPECT_EQ(r.status, 0);
    // Asked-for help goes to standard output, unlike the usage text of a run without arguments,
    // which goes to standard error.
    EXPECT_EQ(r.err, "");
    const std::string help = foldWhiteSpace(r.out);
    // Search position in the folded help. It moves behind each entry found, so an entry that
    // stands too early in the help is not found again and is reported as missing. That is how the
    // order is checked.
    size_t at = 0;
    for (const auto& e : entries) {
        const std::string entry = foldWhiteSpace(std::string(e.option) + " " + e.description);
        const size_t found = help.find(entry, at);
        // Must stop the test: at would otherwise be computed from npos, and the later searches
        // would mean nothing.
        ASSERT_NE(found, std::string::npos) << "'" << entry << "' missing or out of order in\n" << r.out;
        at = found + entry.size();
    }
    expectHostNotStarted(dir, "--help");
}

/* A run by hand in an empty directory: stand-alone, standard error goes to
 * stderr.txt (appended), and the first-run banner is printed there. */
TEST(StartupEndToEnd, StandaloneRunRedirectsStandardError)
{
    TempDir dir;
    // Content from before the run, so that appending can be told from overwriting.
    hctest::writeFile(dir.file("stderr.txt"), "an earlier run\n");
    // Three parameters are announced and two follow -p. The mismatch provokes a warning before
    // standard error is redirected, so it is expected in r.err and not in the log.
    RunResult r = hctest::runSeparation({ "-np", "3", "-p", "1", "2" }, dir.path());
    // The exact status is not the point here. The bound keeps out the values from 128 up, which by
    // shell convention stand for death by a signal.
    EXPECT_LT(r.status, 128) << r.err;

    /* Messages from before the host started reach the terminal. */
    EXPECT_EQ(r.err, "Warning: Number of parameters remaining can't match expected: -np = 3\n");

    std::string log = hctest::readFile(dir.file("stderr.txt"));
    // 15 is the length of the earlier line; it has to stay at the very start of the log.
    EXPECT_EQ(log.compare(0, 15, "an earlier run\n"), 0) << log;
    EXPECT_TRUE(contains(log, "Can't open init data file - running in standalone mode")) << log;
    EXPECT_TRUE(contains(log, firstRunBanner)) << log;
    // A missing init data file is the normal case for a run by hand and must not be reported as a
    // read error.
    EXPECT_FALSE(contains(log, "Error reading app init data")) << log;
    EXPECT_TRUE(contains(log, "called boinc_finish(")) << log;
    EXPECT_TRUE(hctest::fileExists(dir.file("boinc_finish_called")));
    // The lock file has to be gone once the process has ended, while the finish marker stays.
    EXPECT_FALSE(hctest::fileExists(dir.file("boinc_lockfile")));
}

TEST(StartupEndToEnd, DebugBoincKeepsStandardErrorOnTheTerminal)
{
    TempDir dir;
    // With this option the messages that the previous test finds in stderr.txt have to arrive in
    // r.err, and no stderr.txt may be created.
    RunResult r = hctest::runSeparation({ "--debug-boinc", "-i" }, dir.path());
    EXPECT_LT(r.status, 128) << r.err;
    EXPECT_FALSE(hctest::fileExists(dir.file("stderr.txt")));
    EXPECT_TRUE(contains(r.err, "running in standalone mode")) << r.err;
    EXPECT_TRUE(contains(r.err, firstRunBanner)) << r.err;
    EXPECT_TRUE(contains(r.err, "called boinc_finish(")) << r.err;
}

/* A slot directory as the client leaves it: init data with project
 * preferences and earlier CPU time, and a logical-name link file. */
TEST(StartupEndToEnd, SlotDirectoryWithInitData)
{
    TempDir dir;
    // The 12.5 seconds of earlier CPU time are what suppresses the first-run banner; compare the
    // 0.05 seconds used further down. One preference is known to the program and one is not, to
    // exercise both ways through the preferences parser.
    hctest::writeFile(dir.file("init_data.xml"),
                      "<app_init_data>\n"
                      "<wu_cpu_time>12.5</wu_cpu_time>\n"
                      "<project_preferences>\n"
                      "<gpu_target_frequency>30</gpu_target_frequency>\n"
                      "<unrelated_setting>1</unrelated_setting>\n"
                      "</project_preferences>\n"
                      "</app_init_data>\n");
    // A file holding a soft_link element stands for the file named in it. The target is an
    // absolute path into the test data, so it does not depend on the working directory.
    const std::string link = "<soft_link>" + hctest::dataPath("legacy/example.txt") + "</soft_link>\n";
    hctest::writeFile(dir.file("params"), link);

    // The count matches the two values after -p, so there is no warning and r.err stays empty. The
    // --seed option behind the parameters must still be read as an option.
    RunResult r = hctest::runSeparation({ "-a", "params", "-np", "2", "-p", "0.5", "1.5", "--seed", "7" },
                                        dir.path());
    EXPECT_LT(r.status, 128) << r.err;
    EXPECT_EQ(r.err, "");

    std::string log = hctest::readFile(dir.file("stderr.txt"));
    /* Without a client the run is still stand-alone. */
    EXPECT_TRUE(contains(log, "Will run in standalone mode")) << log;
    /* Earlier CPU time: not a first run. */
    EXPECT_FALSE(contains(log, "<search_application>")) << log;
    /* The preferences came from the init data: the known value parsed, the
     * unknown element skipped by the parser. */
    EXPECT_FALSE(contains(log, "Error reading app init data")) << log;
    // These two messages would mean that the preferences were found but could not be used, or that
    // their start tag was not found.
    EXPECT_FALSE(contains(log, "Error reading preference")) << log;
    EXPECT_FALSE(contains(log, "project_preferences start tag")) << log;
    EXPECT_TRUE(contains(log, "Unrecognized XML tag '<unrelated_setting>' in project preferences; skipping"))
        << log;
    /* The parameters reader opened the link's target, a valid parameters
     * file, not the link file itself; the link is left alone. */
    EXPECT_FALSE(contains(log, "Opening astronomy parameters file")) << log;
    EXPECT_FALSE(contains(log, "Failed to read parameters file")) << log;
    EXPECT_EQ(hctest::readFile(dir.file("params")), link);
}

TEST(StartupEndToEnd, LinkToAMissingFileIsNotTheLinkItself)
{
    TempDir dir;
    // The link itself exists and can be opened, but its target does not exist.
    hctest::writeFile(dir.file("params"), "<soft_link>nothing_here.txt</soft_link>\n");
    RunResult r = hctest::runSeparation({ "-a", "params", "-i" }, dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    std::string log = hctest::readFile(dir.file("stderr.txt"));
    // The message names the logical name from the command line, yet the error is ENOENT from the
    // target. If the reader fell back to the link file, opening would succeed and this line would
    // be absent.
    EXPECT_TRUE(contains(log, "Opening astronomy parameters file 'params' (2): No such file or directory\n")) << log;
    EXPECT_TRUE(contains(log, "Failed to read parameters file\n")) << log;
}

TEST(StartupEndToEnd, ShortEarlierCpuTimeIsAFirstRun)
{
    TempDir dir;
    // Above zero but far below the 12.5 seconds of the slot directory test: so little earlier time
    // still counts as a first run. The two tests do not fix where the limit between them lies.
    hctest::writeFile(dir.file("init_data.xml"),
                      "<app_init_data>\n<wu_cpu_time>0.05</wu_cpu_time>\n</app_init_data>\n");
    RunResult r = hctest::runSeparation({ "-i" }, dir.path());
    EXPECT_LT(r.status, 128) << r.err;
    std::string log = hctest::readFile(dir.file("stderr.txt"));
    EXPECT_TRUE(contains(log, firstRunBanner)) << log;
    /* No project preferences in the init data: the defaults stay, quietly. */
    EXPECT_FALSE(contains(log, "Error reading app init data")) << log;
    EXPECT_FALSE(contains(log, "project_preferences start tag")) << log;
}

TEST(StartupEndToEnd, UnreadableInitDataDoesNotStopTheRun)
{
    TempDir dir;
    // Well-formed, but with none of the elements of an init data file.
    hctest::writeFile(dir.file("init_data.xml"), "<foo/>");
    RunResult r = hctest::runSeparation({ "-i" }, dir.path());
    EXPECT_LT(r.status, 128) << r.err;
    std::string log = hctest::readFile(dir.file("stderr.txt"));
    // The run has to go on as if there were no init data: banner printed and the finish call
    // reached.
    EXPECT_FALSE(contains(log, "Failed to init BOINC")) << log;
    EXPECT_TRUE(contains(log, firstRunBanner)) << log;
    EXPECT_TRUE(contains(log, "called boinc_finish(")) << log;
}

TEST(StartupEndToEnd, OverLongValuesAreReportedNotFatal)
{
    TempDir dir;
    // 5000 characters are more than Linux accepts as a path (4096), and 3000 nines are far beyond
    // the range of a double, which ends near 1.8e308.
    const std::string longName(5000, 'a');
    const std::string longValue(3000, '9');
    // Debug mode keeps the messages on the terminal, so all of them can be checked in r.err.
    RunResult r = hctest::runSeparation({ "--debug-boinc", "-a", longName, "-np", "1", "-p", longValue },
                                        dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    // The bad value has to be quoted in full, so a message cut to a fixed buffer size would fail
    // here.
    EXPECT_TRUE(contains(r.err, "Error parsing command line fit parameters at '" + longValue + "' (")) << r.err;
    EXPECT_TRUE(contains(r.err, firstRunBanner)) << r.err;
    // The run goes on past the bad number, as the banner shows, and ends with status 1 at the
    // parameters file.
    EXPECT_TRUE(contains(r.err, "Failed to read parameters file\n")) << r.err;
}

} // namespace
