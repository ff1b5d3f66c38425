/*
 * Checks what the program builds around the BOINC library: reading project preferences into a
 * table of typed entries, deriving a GPU vendor from a program name, start-up on an init_data.xml,
 * MD5 digests and link files. Start-up runs in a forked child that leaves its findings in files
 * for the parent, which keeps the library's process-wide state out of the test process.
 * Preferences are parsed in the test process itself, and the text the child got from the library
 * can be fed to that parser. For unknown elements the library's own XML_PARSER supplies the
 * expected answer. Files live in a TempDir of their own for each case.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halcyra_boinc_util.h"
#include "halcyra_util.h"
#include "parse.h"
#include "test_support.h"

namespace {

/* The program's own preference table, with sentinel starting values so that
 * an untouched value is told apart from a parsed one. */
struct Prefs {
    double targetFrequency = -7.0;
    double waitFactor = -7.0;
    int nonResponsive = -7;
    int processPriority = -7;
    int noGpuCheckpoint = -7;
    // Each entry points at the member that receives its value, and the entry with a NULL name ends
    // the table. The tests pick entries by index (0 frequency, 2 non-responsive, 3 priority), so a
    // new order here has to be followed there.
    HcProjectPrefs table[6] = {
        { "gpu_target_frequency", HC_PREF_DOUBLE, 0, &targetFrequency },
        { "gpu_wait_factor", HC_PREF_DOUBLE, 0, &waitFactor },
        { "gpu_non_responsive", HC_PREF_BOOL, 0, &nonResponsive },
        { "gpu_process_priority", HC_PREF_INT, 0, &processPriority },
        { "no_gpu_checkpoint", HC_PREF_BOOL, 0, &noGpuCheckpoint },
        { NULL, 0, 0, NULL },
    };
    // Needed because declaring the copy constructor, even as deleted, takes away the implicit
    // default one.
    Prefs() = default;
    // A copy's table would still point at the members of the original, so values parsed through it
    // would land in the wrong object.
    Prefs(const Prefs&) = delete;
};

// One text with everything expected of it. A value of -7 means that the variable must keep its
// sentinel, and the found columns tell whether the entry was marked as read. errContains and
// errLacks hold parts of messages that must or must not occur on standard error.
struct PrefCase {
    const char* what;
    const char* text;
    int result;
    double targetFrequency;
    int nonResponsive;
    int processPriority;
    int foundFrequency, foundNonResponsive, foundPriority;
    std::vector<std::string> errContains;
    std::vector<std::string> errLacks;
};

// Parts of the reader's own complaints; rows that must parse without any complaint use the whole
// list as errLacks.
const std::vector<std::string> ownMessages = {
    "Missing project_preferences start tag", "Reading preferences ended prematurely", "Non-tag found",
    "Error reading preference", "Unrecognized XML tag"
};

TEST(ProjectPrefs, ParsingCases)
{
    // The result is 0 once the closing tag is reached, even if elements were skipped on the way,
    // and 1 when the start tag is missing or the text ends early; values read before an early end
    // are kept. A value that does not convert as a whole is reported twice: 30abc first gives
    // "Error reading preference", then its element is skipped like an unknown one. Its found flag
    // stays 0, and the priority 2 behind it is still read.
    const PrefCase cases[] = {
        { "a value found, as the library hands it over",
          "<project_preferences>\n\n<gpu_target_frequency>30</gpu_target_frequency>\n</project_preferences>", 0,
          30.0, -7, -7, 1, 0, 0, {}, ownMessages },
        { "every kind of value",
          "<project_preferences><gpu_non_responsive>1</gpu_non_responsive>"
          "<gpu_process_priority>4</gpu_process_priority><gpu_target_frequency> 12.5e1 </gpu_target_frequency>"
          "</project_preferences>", 0, 125.0, 1, 4, 1, 1, 1, {}, ownMessages },
        { "a false boolean is stored as 0",
          "<project_preferences><gpu_non_responsive>0</gpu_non_responsive></project_preferences>", 0,
          -7.0, 0, -7, 0, 1, 0, {}, ownMessages },
        { "an unknown element is skipped with the parser's verbose skip",
          "<project_preferences><other><nested>1</nested></other>"
          "<gpu_process_priority>3</gpu_process_priority></project_preferences>", 0,
          -7.0, -7, 3, 0, 0, 1,
          { "Unrecognized XML tag '<other>' in project preferences; skipping\n" },
          { "Error reading preference", "Non-tag", "prematurely" } },
        { "a longer name is not the entry's name",
          "<project_preferences><gpu_target_frequency_x>5</gpu_target_frequency_x></project_preferences>", 0,
          -7.0, -7, -7, 0, 0, 0,
          { "Unrecognized XML tag '<gpu_target_frequency_x>' in project preferences; skipping\n" },
          { "Error reading preference" } },
        { "missing start tag", "<other>5</other><gpu_target_frequency>30</gpu_target_frequency>", 1,
          -7.0, -7, -7, 0, 0, 0, { "Missing project_preferences start tag\n" }, {} },
        { "empty text", "", 1, -7.0, -7, -7, 0, 0, 0, { "Missing project_preferences start tag\n" }, {} },
        { "premature end keeps what was read",
          "<project_preferences><gpu_target_frequency>30</gpu_target_frequency>", 1,
          30.0, -7, -7, 1, 0, 0, { "Reading preferences ended prematurely\n" }, { "Error reading preference" } },
        { "a bad value is reported and skipped",
          "<project_preferences><gpu_target_frequency>30abc</gpu_target_frequency>"
          "<gpu_process_priority>2</gpu_process_priority></project_preferences>", 0,
          -7.0, -7, 2, 0, 0, 1,
          { "Error reading preference 'gpu_target_frequency'\n",
            "Unrecognized XML tag '<gpu_target_frequency>' in project preferences; skipping\n" },
          { "prematurely" } },
        { "a value cut off by the end of the text",
          "<project_preferences><gpu_process_priority>3", 1, -7.0, -7, -7, 0, 0, 0,
          { "Error reading preference 'gpu_process_priority'\n", "Reading preferences ended prematurely\n" }, {} },
        { "text that is not an element",
          "<project_preferences>stray words<gpu_process_priority>1</gpu_process_priority></project_preferences>",
          0, -7.0, -7, 1, 0, 0, 1, { "Non-tag found in preferences: 'stray words'\n" }, {} },
    };

    for (const PrefCase& c : cases) {
        // A fresh object for each row, so that neither values nor found flags carry over from the
        // row before.
        Prefs p;
        int rc = -1;
        std::string err = hctest::captureStderr([&] { rc = hcReadProjectPrefs(p.table, c.text); });
        EXPECT_EQ(rc, c.result) << c.what;
        EXPECT_EQ(p.targetFrequency, c.targetFrequency) << c.what;
        EXPECT_EQ(p.nonResponsive, c.nonResponsive) << c.what;
        EXPECT_EQ(p.processPriority, c.processPriority) << c.what;
        EXPECT_EQ(p.table[0].found, c.foundFrequency) << c.what;
        EXPECT_EQ(p.table[2].found, c.foundNonResponsive) << c.what;
        EXPECT_EQ(p.table[3].found, c.foundPriority) << c.what;
        // No row mentions these two preferences, so a changed value would mean that a result was
        // stored through the wrong entry.
        EXPECT_EQ(p.waitFactor, -7.0) << c.what;
        EXPECT_EQ(p.noGpuCheckpoint, -7) << c.what;
        for (const std::string& s : c.errContains)
            EXPECT_NE(err.find(s), std::string::npos) << c.what << ": wanted '" << s << "' in\n" << err;
        for (const std::string& s : c.errLacks)
            EXPECT_EQ(err.find(s), std::string::npos) << c.what << ": unwanted '" << s << "' in\n" << err;
    }
}

// A missing text or table gives 1 in silence, unlike the empty text in the table above, which is
// reported as a missing start tag.
TEST(ProjectPrefs, NothingToRead)
{
    Prefs p;
    std::string err = hctest::captureStderr([&] {
        EXPECT_EQ(hcReadProjectPrefs(p.table, NULL), 1);
        EXPECT_EQ(hcReadProjectPrefs(NULL, "<project_preferences></project_preferences>"), 1);
    });
    EXPECT_EQ(err, "");
}

TEST(ProjectPrefs, UnknownTypeEndsTheRunThroughItsStatus)
{
    int value = 0;
    // The type 7 stands for one the reader has no case for.
    HcProjectPrefs table[] = { { "odd", 7, 0, &value }, { NULL, 0, 0, NULL } };
    int rc = 0;
    const std::string err = hctest::captureStderr(
        [&] { rc = hcReadProjectPrefs(table, "<project_preferences><odd>1</odd></project_preferences>"); });
    // The fatal case comes back as a status for the caller to act on; the reader does not exit by
    // itself, otherwise the test process would end here.
    EXPECT_EQ(rc, HC_END_RUN(1));
    // The text contains the function's signature and its place in the source, so changing the
    // signature or moving that statement in the reader means changing this string as well.
    EXPECT_EQ(err, "PANIC: in function 'int hcReadProjectPrefs(HcProjectPrefs*, const char*)' "
                   "src/halcyra_boinc_util(277): Unhandled preference type 7\n");
    EXPECT_EQ(table[0].found, 0);
}

// What follows the first double underscore must match a known plan class as a whole. For
// "a__b__opencl_amd" that remainder is "b__opencl_amd", which matches nothing, and "opencl_amd_x"
// fails because of its extra ending. A single underscore does not start a plan class.
TEST(PlanClassVendor, Names)
{
    const struct {
        const char* name;
        const char* vendor;
    } cases[] = {
        { "halcyra_separation_1.00_arm__opencl_amd", "Advanced Micro Devices, Inc." },
        { "x__amd_opencl", "Advanced Micro Devices, Inc." },
        { "x__opencl_nvidia", "NVIDIA Corporation" },
        { "x__nvidia_opencl", "NVIDIA Corporation" },
        { "./bin/halcyra_separation__cuda_opencl", "NVIDIA Corporation" },
        { "x__opencl_amd_x", NULL },
        { "x__", NULL },
        { "x_opencl_amd", NULL },
        { "halcyra_separation", NULL },
        { "", NULL },
        /* only the first "__" counts */
        { "a__b__opencl_amd", NULL },
    };
    for (const auto& c : cases) {
        const char* v = hcPlanClassVendor(c.name);
        if (c.vendor)
            EXPECT_STREQ(v, c.vendor) << c.name;
        else
            EXPECT_EQ(v, nullptr) << c.name;
    }
    EXPECT_EQ(hcPlanClassVendor(NULL), nullptr);
}

/* What the library makes of a working directory: runs the start-up in a
 * child inside dir and reports the first-run rule, the init data and the
 * start-up status. The child's standard error goes to dir/child_err. */
struct StartupReport {
    // Both numbers stay at -1 if the child's report cannot be read, which no expected value
    // equals.
    int initStatus = -1;
    int firstRun = -1;
    std::string prefs;
    std::string err;
};

StartupReport startUpIn(const hctest::TempDir& dir)
{
    // The child opens both files by these names, the report only after its chdir, so the names
    // must not depend on the working directory.
    std::string reportFile = dir.file("report");
    std::string errFile = dir.file("child_err");
    // The change of directory, the redirected stderr and whatever the library sets up stay in the
    // child, so every call starts from the same state.
    pid_t pid = fork();
    if (pid == 0) {
        // Status 100 marks a failed set-up; the parent accepts nothing but 0.
        if (chdir(dir.path().c_str()) != 0 || !freopen(errFile.c_str(), "w", stderr))
            _exit(100);
        int rc = hcBoincInit(HC_DEBUG);
        FILE* f = fopen(reportFile.c_str(), "w");
        const char* prefs = hcInitDataProjectPreferences();
        // The first line holds the two numbers and the preferences follow unchanged. NULL is
        // written as an empty text, so the parent cannot tell these two apart.
        fprintf(f, "%d %d\n%s", rc, hcIsFirstRun(), prefs ? prefs : "");
        fclose(f);
        // _exit does not flush stdio buffers, so anything still waiting for child_err has to be
        // written out here.
        fflush(stderr);
        // Leaves without running exit handlers or destructors, which belong to the parent: a
        // normal return would carry on with the tests in a second process.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    StartupReport r;
    std::string text = hctest::readFile(reportFile);
    int consumed = 0;
    // %n stores how many characters were read and does not count as a conversion, hence the 2. For
    // "0 1\n<project_preferences>" consumed is 4, and the rest is the preferences. The line break
    // in the format matches any run of white space, so blanks at the start of the preferences are
    // dropped as well.
    if (sscanf(text.c_str(), "%d %d\n%n", &r.initStatus, &r.firstRun, &consumed) == 2)
        r.prefs = text.substr((size_t) consumed);
    r.err = hctest::readFile(errFile);
    return r;
}

std::string initData(const std::string& body)
{
    return "<app_init_data>\n" + body + "</app_init_data>\n";
}

// A recorded CPU time counts as an earlier run from 0.1 s on: 0.05 still gives a first run, while
// 0.1 itself does not. Without the element the run counts as the first.
TEST(FirstRun, EarlierCpuTimeRule)
{
    const struct {
        const char* what;
        const char* body;
        int firstRun;
    } cases[] = {
        { "0.05 s earlier", "<wu_cpu_time>0.05</wu_cpu_time>\n", 1 },
        { "0.1 s earlier", "<wu_cpu_time>0.1</wu_cpu_time>\n", 0 },
        { "12.5 s earlier", "<wu_cpu_time>12.5</wu_cpu_time>\n", 0 },
        { "no cpu time recorded", "", 1 },
    };
    for (const auto& c : cases) {
        hctest::TempDir dir;
        hctest::writeFile(dir.file("init_data.xml"), initData(c.body));
        StartupReport r = startUpIn(dir);
        EXPECT_EQ(r.initStatus, 0) << c.what;
        EXPECT_EQ(r.firstRun, c.firstRun) << c.what;
        // The message about standalone mode is expected even though the file is there and
        // readable.
        EXPECT_NE(r.err.find("standalone mode"), std::string::npos) << c.what << ": " << r.err;
    }
}

TEST(FirstRun, MissingOrUnreadableInitData)
{
    {
        hctest::TempDir dir;
        StartupReport r = startUpIn(dir);
        EXPECT_EQ(r.initStatus, 0);
        EXPECT_EQ(r.firstRun, 1);
        EXPECT_NE(r.err.find("Can't open init data file - running in standalone mode"), std::string::npos) << r.err;
    }
    // A wrong root element, an empty file and a missing end tag: each must be mentioned on
    // standard error, yet start-up still succeeds with status 0. The first-run answer is left
    // unchecked for these.
    for (const char* text : { "<foo/>", "", "<app_init_data><wu_cpu_time>7</wu_cpu_time>" }) {
        hctest::TempDir dir;
        hctest::writeFile(dir.file("init_data.xml"), text);
        StartupReport r = startUpIn(dir);
        EXPECT_EQ(r.initStatus, 0) << text;
        EXPECT_NE(r.err.find("init data"), std::string::npos) << text << ": " << r.err;
        EXPECT_EQ(r.err.find("Failed to init BOINC"), std::string::npos) << text;
    }
}

// Joins the two halves: the child gets the preferences from the library, and the parent hands that
// very text to the program's parser. The empty standard error shows that the text arrives with its
// start and end tags and nothing the table does not know.
TEST(InitData, ProjectPreferencesReachTheParser)
{
    hctest::TempDir dir;
    hctest::writeFile(dir.file("init_data.xml"),
                      initData("<project_preferences>\n<gpu_target_frequency>30</gpu_target_frequency>\n"
                               "<gpu_non_responsive>1</gpu_non_responsive>\n</project_preferences>\n"));
    StartupReport r = startUpIn(dir);
    ASSERT_EQ(r.initStatus, 0);

    Prefs p;
    std::string err = hctest::captureStderr([&] { EXPECT_EQ(hcReadProjectPrefs(p.table, r.prefs.c_str()), 0); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(p.targetFrequency, 30.0);
    EXPECT_EQ(p.nonResponsive, 1);
}

/* The tag that follows an unknown element once the library's own
 * (recursive) skip has passed it: "" at the end of the text. */
std::string tagAfterLibrarySkip(const char* text)
{
    MIOFILE mf;
    mf.init_buf_read(text);
    XML_PARSER xp(&mf);
    // parse_start returns true when it has found the tag, whereas get_tag returns true at the end
    // of the text, so either half of the condition means that there is no element to skip.
    if (!xp.parse_start("project_preferences") || xp.get_tag())
        return "no first tag";
    xp.skip_unexpected(false, "");
    // get_tag also delivers the text between tags; is_tag filters it out, so that the next real
    // tag is returned.
    while (!xp.get_tag()) {
        if (xp.is_tag)
            return xp.parsed_tag;
    }
    return "";
}

/* The same, through the program's skip: the reader stops at the table's
 * only entry, named after the tag, so the entry found is the tag after. */
std::string tagAfterOwnSkip(const char* text, std::string* err)
{
    const std::string expected = tagAfterLibrarySkip(text);
    // On this path *err is left as it was, because the program's reader has not been called.
    if (expected.empty() || expected[0] == '/')
        return expected; /* nothing an entry could be named after */
    int value = 0;
    // The entry keeps a pointer into expected, which has to stay alive and unchanged until the
    // reader returns.
    HcProjectPrefs table[2] = { { expected.c_str(), HC_PREF_INT, 0, &value }, { NULL, 0, 0, NULL } };
    *err = hctest::captureStderr([&] { hcReadProjectPrefs(table, text); });
    return table[0].found ? expected : "entry not reached";
}

TEST(ProjectPrefs, UnknownElementsEndWhereTheLibrarySkipEndsThem)
{
    // Covers nested elements of the same name, empty-element tags, end tags without a start,
    // comments and elements that overlap. In the first text the library's skip ends behind </u>,
    // so the tag after it is next, and an entry of that name must then be found.
    const char* const texts[] = {
        "<project_preferences><u>x</u><next>1</next></project_preferences>",
        "<project_preferences><u><u>a</u><u/></u><next>1</next></project_preferences>",
        "<project_preferences><u></v>text</w><v/></u><next>1</next></project_preferences>",
        "<project_preferences><u><v><w>1</w></v><v></v></u><next>1</next></project_preferences>",
        "<project_preferences><u><!-- c --><v>1</v></u><next>1</next></project_preferences>",
        "<project_preferences><u><v></u></v><next>1</next></u><after>2</after></project_preferences>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string err;
        const std::string expected = tagAfterLibrarySkip(text);
        // An empty answer would mean that the skip ran to the end of the text, leaving no tag for
        // the comparison.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(tagAfterOwnSkip(text, &err), expected);
        // Also proves that the program's reader ran: the early return of tagAfterOwnSkip would
        // leave err empty.
        EXPECT_NE(err.find(": Unrecognized XML tag '<u>' in project preferences; skipping\n"), std::string::npos)
            << err;
    }
}

TEST(ProjectPrefs, DeepNestingIsSkippedAndLaterValuesAreRead)
{
    // Deep enough that a skip taking one stack frame for each level would be likely to exhaust the
    // stack.
    const int depth = 200000;
    std::string text = "<project_preferences>";
    for (int i = 0; i < depth; ++i)
        text += "<deep>";
    for (int i = 0; i < depth; ++i)
        text += "</deep>";
    // These values stand behind the nest, so they are read only if the skip ends exactly at the
    // last </deep>.
    text += "<gpu_target_frequency>30</gpu_target_frequency><gpu_process_priority>1</gpu_process_priority>"
            "</project_preferences>";
    Prefs p;
    int rc = -1;
    std::string err = hctest::captureStderr([&] { rc = hcReadProjectPrefs(p.table, text.c_str()); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(p.targetFrequency, 30.0);
    EXPECT_EQ(p.table[0].found, 1);
    EXPECT_EQ(p.processPriority, 1);
    EXPECT_NE(err.find("Unrecognized XML tag '<deep>' in project preferences; skipping"), std::string::npos);
}

/* The depth check of init_data.xml on its own, in a directory of its
 * own: what it refuses, and that a refused file is named on stderr. The
 * whole start-up on such files is in tests/data/hostile/preferences.table. */
TEST(InitData, CheckRefusesWhatTheLibraryCannotParseSafely)
{
    const auto times = [](int n, const std::string& piece) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    // The root element counts as level 1: 99 nested elements make 100 levels and pass, 100 make
    // 101 and are refused. 200 elements whose end tags do not count give 1 + 200 = 201, and a
    // preferences element around them adds one more, 202. Preferences that do have their end tag
    // are exempt, even 3000 deep. The zero-byte texts are built with an explicit length, since a
    // plain C string would end at that byte.
    const struct {
        const char* what;
        std::string text;
        const char* refusal; /* nullptr: accepted */
    } cases[] = {
        { "no nesting", initData("<wu_cpu_time>1</wu_cpu_time>\n"), nullptr },
        { "100 deep", "<app_init_data>" + times(99, "<a>") + times(99, "</a>") + "</app_init_data>", nullptr },
        { "101 deep", "<app_init_data>" + times(100, "<a>") + times(100, "</a>") + "</app_init_data>",
          "nests elements 101 deep" },
        { "deep preferences copied by the library",
          initData("<project_preferences>" + times(3000, "<a>") + "</project_preferences>"), nullptr },
        { "comments, attributes and empty-element tags",
          initData(times(3000, "<a b=\"1\"><!-- <c> --><d/></a>")), nullptr },
        /* The library's skip takes these for end tags, its value parsers
         * not: the check takes the stricter view. */
        { "end tags with a blank after the name", initData(times(200, "<a></a >")), "nests elements 201 deep" },
        { "end tags in CDATA sections", initData(times(200, "<a><![CDATA[</a>]]>")), "nests elements 201 deep" },
        { "a preferences start tag in a CDATA section",
          initData("<![CDATA[/><project_preferences>]]>" + times(200, "<a>") + "</project_preferences>"),
          "nests elements 202 deep" },
        { "preferences without their end tag", initData("<project_preferences>" + times(200, "<a>")),
          "nests elements 202 deep" },
        { "a zero byte", initData(std::string("<a>\0</a>", 9)), "holds a zero byte" },
        { "a zero byte in a comment", initData(std::string("<!-- \0 -->", 11)), "holds a zero byte" },
    };
    // hcCheckInitDataFile takes no path and looks in the working directory, so the test has to
    // move into each TempDir and remember the way back.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hctest::TempDir dir;
        hctest::writeFile(dir.file("init_data.xml"), c.text);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        int rc = -1;
        const std::string err = hctest::captureStderr([&] { rc = hcCheckInitDataFile(); });
        // Goes back before the results are judged, so that the process is no longer inside the
        // directory when it is removed at the end of the round.
        ASSERT_EQ(chdir(here), 0);
        if (c.refusal) {
            EXPECT_NE(rc, 0);
            EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
        } else {
            EXPECT_EQ(rc, 0) << err;
            EXPECT_EQ(err, "");
        }
    }
}

/* The test suite of RFC 1321, appendix A.5. */
TEST(Md5, DigestsOfTheRfcSuite)
{
    const struct { const char* text; const char* digest; } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const auto& c : cases) {
        // Room for 32 hexadecimal digits and the terminator.
        char out[33];
        // Filled with a character that is no hexadecimal digit, so a position the function leaves
        // unwritten cannot pass for part of the digest or for its end.
        memset(out, 'x', sizeof(out));
        ASSERT_EQ(hcMd5Hex(c.text, strlen(c.text), out), 0) << c.text;
        EXPECT_STREQ(out, c.digest) << c.text;
    }
}

// A link file is recognised only when the soft_link element opens it: second_line has it further
// down and resolves to itself. Plain and absent files also resolve to their own name with status
// 0, so success says nothing about whether a file exists. The link is deleted last because the
// earlier steps read it.
TEST(LogicalNames, LinkFileResolvesToItsTarget)
{
    hctest::TempDir dir;
    std::string target = dir.file("real_input.txt");
    std::string link = dir.file("input");
    hctest::writeFile(target, "payload\n");
    hctest::writeFile(link, "<soft_link>" + target + "</soft_link>\n");
    hctest::writeFile(dir.file("plain"), "plain data\n");
    hctest::writeFile(dir.file("second_line"), "first\n<soft_link>" + target + "</soft_link>\n");

    char buf[1024];
    ASSERT_EQ(hcResolveFilename(link.c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), target);
    ASSERT_EQ(hcResolveFilename(dir.file("plain").c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), dir.file("plain"));
    ASSERT_EQ(hcResolveFilename(dir.file("second_line").c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), dir.file("second_line"));
    ASSERT_EQ(hcResolveFilename(dir.file("absent").c_str(), buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), dir.file("absent"));

    /* Opening through the resolution reads the target ... */
    const HcIo hostNames = { stderr, stdout, 1 };
    char* text = hcReadNamedFile(&hostNames, link.c_str(), "");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "payload\n");
    free(text);

    /* ... and without host names the link file is read as it stands. */
    const HcIo plainPaths = { stderr, stdout, 0 };
    text = hcReadNamedFile(&plainPaths, link.c_str(), "");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "<soft_link>" + target + "</soft_link>\n");
    free(text);

    /* ... while open, existence and deletion act on the name they get. */
    FILE* f = hcFopen(link.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256] = "";
    EXPECT_NE(fgets(line, sizeof(line), f), nullptr);
    fclose(f);
    EXPECT_EQ(std::string(line), "<soft_link>" + target + "</soft_link>\n");
    EXPECT_TRUE(hcFileExists(link.c_str()));
    // Removes the link file itself; the file it names has to survive, as the last check shows.
    hcDeleteFile(link.c_str());
    EXPECT_FALSE(hctest::fileExists(link));
    EXPECT_TRUE(hctest::fileExists(target));
}

} // namespace
