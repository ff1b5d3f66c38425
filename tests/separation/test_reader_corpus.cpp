/* The file readers over corpora of broken, truncated and oversized inputs.
 * Every corpus file has its expected outcome in a manifest beside the
 * corpus: accepted with which values, rejected or ended with which
 * messages. The example file cut short everywhere must at least end in one
 * of the readers' own ways. No read may die of a signal or trip the
 * sanitizers. Each read runs in a child process, since fatal line errors and
 * allocation failures end the process. */
#include <dirent.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "reader_test_support.h"
#include "test_support.h"

namespace {

// Returns an empty list when the directory cannot be opened, so a caller has to treat empty as a
// failure, as the manifest test does. The list is sorted because readdir gives names in no fixed
// order.
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return files;
    while (struct dirent* e = readdir(d)) {
        // Drops "." and ".." together with hidden files.
        if (e->d_name[0] != '.')
            files.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

/* The example parameters file cut short in the middle of every line and
 * at the end of every line. */
std::vector<std::string> truncatedExamples(const hctest::TempDir& dir)
{
    const std::string text = hctest::readFile(hctest::dataPath("legacy/example.txt"));
    std::vector<size_t> cuts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = (end == std::string::npos) ? text.size() : end;
        // A line from offset 10 to 20 is cut at 15 and at 20: the first file keeps half the line,
        // the second the whole line without its newline. An empty line gives the same offset
        // twice, and so the same path twice with the same text.
        cuts.push_back(start + (end - start) / 2);
        cuts.push_back(end);
        start = end + 1;
    }
    std::vector<std::string> files;
    for (size_t n : cuts) {
        const std::string path = dir.file("truncated_" + std::to_string(n) + ".txt");
        hctest::writeFile(path, text.substr(0, n));
        files.push_back(path);
    }
    return files;
}

/* The last line a reader prints before the finish call ends the run. */
const std::regex kFatalMessage(
    "(Error reading (number_parameters|background_weight|number_streams|convolve|sgr_coordinates"
    "|aux_bg_profile|wedge|r|mu|nu|number_cuts)"
    "|Error reading (stream_weight|stream_weight_step|stream_weight_min|stream_weight_max|optimize_weight)"
    " for stream [0-9]+"
    "|Error reading (r|mu|nu) for integral [0-9]+"
    "|sgr_coordinates unimplemented"
    "|(malloc|calloc|realloc) failed: [0-9]+ bytes"
    "|Failed to allocate block of size [0-9]+ aligned to 16)");

// The newline ends a line rather than separating two, so "a\nb\n" gives two lines and no empty
// third. The callers rely on this when they take back() for the last line printed. Empty lines in
// between are kept.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = (end == std::string::npos) ? text.size() : end;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Passes a read that ends in one of three ways: status 0, status 2 with a message of the reader,
// or status 1 through the finish call. The fatal assertions leave only this function, so the
// caller still checks the remaining files.
void checkOutcome(const readertest::ChildResult& r, bool legacy)
{
    // Sanitizer reports are looked for in the text as well, since an undefined behaviour report
    // can be printed without changing the exit status.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    const std::vector<std::string> lines = linesOf(r.err);
    switch (r.status) {
    case 0:
        break;
    case 2:
        if (legacy) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "Error reading parameters file");
        } else {
            /* A line that does not convert, or a star whose values are unusable. */
            EXPECT_TRUE(r.err.find("Failed to read ") != std::string::npos
                        || r.err.find(" is not a finite number (") != std::string::npos
                        || r.err.find(" is not a positive distance (") != std::string::npos)
                << r.err;
        }
        break;
    case 1: {
        // The reader's message comes just before the finish call's line, so with n lines it is
        // line n - 2 counting from zero. Fewer than two lines would make that index wrap round.
        ASSERT_GE(lines.size(), 2u) << r.err;
        EXPECT_NE(lines.back().find("called boinc_finish(1)"), std::string::npos) << r.err;
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], kFatalMessage)) << r.err;
        break;
    }
    default:
        ADD_FAILURE() << "status " << r.status << "\n" << r.err;
    }
}

TEST(ReaderCorpus, EveryReaderOverTheExampleCutShort)
{
    hctest::TempDir dir;
    std::vector<std::string> files = truncatedExamples(dir);

    // Jobs are added in pairs, legacy reader then star reader for one file, and the check below
    // depends on that order: result 7 is odd, so it is the star reader on files[3].
    std::vector<std::function<int()>> jobs;
    for (const std::string& f : files) {
        jobs.push_back([f] { return readertest::runLegacyReader(f); });
        jobs.push_back([f] { return readertest::runStarReader(f); });
    }
    const std::vector<readertest::ChildResult> results = readertest::runInChildren(jobs, 48);

    for (size_t i = 0; i < results.size(); ++i) {
        const bool legacy = i % 2 == 0;
        SCOPED_TRACE((legacy ? "legacy reader on " : "star reader on ") + files[i / 2]);
        checkOutcome(results[i], legacy);
    }
}

/* One row of a corpus manifest. */
struct Expected {
    std::string where; /* manifest and line, for the failure report */
    std::string file;  /* path of the corpus file */
    std::string reader;
    // One of "accepted", "rejected" and "ended", which checkExpected turns into exit status 0, 2
    // and 1.
    std::string outcome;
    // The lines expected on standard error, in order, without the values line and the finish
    // call's line. The entry "%errno" matches a system error line whatever its number and text.
    std::vector<std::string> messages;
    // Names with their numbers still as text. Only the names listed here are compared, so a row
    // may leave out values it does not care about.
    std::vector<std::pair<std::string, std::string>> values;
};

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(" \t") + 1 - a);
}

// Gives at least one part, and keeps empty ones: "a||b" split on "|" has three. The separator must
// not be empty, or the search would find it at the same place without end.
std::vector<std::string> splitOn(const std::string& s, const std::string& sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t p = s.find(sep, start);
        parts.push_back(trim(s.substr(start, p == std::string::npos ? std::string::npos : p - start)));
        if (p == std::string::npos)
            return parts;
        start = p + sep.size();
    }
}

/* "{N*S}" becomes N times S in size_t, or SIZE_MAX when that overflows. */
std::string expandSizes(const std::string& message)
{
    static const std::regex product("\\{([0-9]+)\\*([0-9]+)\\}");
    std::smatch m;
    if (!std::regex_search(message, m, product))
        return message;
    const unsigned long long n = std::stoull(m[1]), size = std::stoull(m[2]);
    // Dividing first detects the overflow without performing it, and the test for zero keeps the
    // division valid. "{3*16}" becomes 48. With a 64-bit size_t, "{4294967296*4294967296}"
    // compares 4294967296 with 4294967295 and becomes SIZE_MAX.
    const size_t bytes = (size != 0 && n > SIZE_MAX / size) ? SIZE_MAX : (size_t) (n * size);
    return m.prefix().str() + std::to_string(bytes) + expandSizes(m.suffix().str());
}

// Reads rows of the form file | reader | outcome | messages | values, with the file given relative
// to the manifest's directory. Mistakes in a row are reported as test failures and reading goes
// on. A row with the wrong number of columns is dropped, while one with an unknown reader or
// outcome is kept.
std::vector<Expected> readManifest(const std::string& manifest)
{
    std::vector<Expected> rows;
    const std::string dir = manifest.substr(0, manifest.rfind('/'));
    std::ifstream in(manifest);
    EXPECT_TRUE(in.good()) << manifest;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank lines and comments are skipped, so the number reported is the
        // line's place in the file.
        ++lineNumber;
        if (trim(line).empty() || trim(line)[0] == '#')
            continue;
        const std::vector<std::string> cols = splitOn(line, "|");
        Expected e;
        e.where = manifest + ":" + std::to_string(lineNumber);
        if (cols.size() != 5) {
            ADD_FAILURE() << e.where << ": expected 5 columns";
            continue;
        }
        e.file = dir + "/" + cols[0];
        e.reader = cols[1];
        e.outcome = cols[2];
        // A lone "-" means no messages. An empty column would instead ask for one empty line,
        // since splitOn returns one part even for empty text. The blanks around the slash belong
        // to the separator, so paths inside a message stay whole.
        if (cols[3] != "-")
            for (const std::string& m : splitOn(cols[3], " / "))
                e.messages.push_back(expandSizes(m));
        if (cols[4] != "-") {
            std::istringstream pairs(cols[4]);
            for (std::string kv; pairs >> kv;) {
                const size_t eq = kv.find('=');
                EXPECT_NE(eq, std::string::npos) << e.where << ": " << kv;
                if (eq != std::string::npos)
                    e.values.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            }
        }
        EXPECT_TRUE(e.reader == "legacy" || e.reader == "stars") << e.where;
        EXPECT_TRUE(e.outcome == "accepted" || e.outcome == "rejected" || e.outcome == "ended") << e.where;
        rows.push_back(e);
    }
    return rows;
}

/* The same double, NaN matching any NaN and the sign of zero counting. */
bool sameValue(double expected, double actual)
{
    if (isnan(expected))
        return isnan(actual);
    // Zero and minus zero compare equal, so the sign bit has to be compared separately.
    return expected == actual && signbit(expected) == signbit(actual);
}

// Takes standard error apart from its end: first the values line, then the finish call's line if
// the run should have ended that way. What remains must match the messages of the row one for one,
// so an extra line fails as surely as a missing one.
void checkExpected(const Expected& e, const readertest::ChildResult& r)
{
    SCOPED_TRACE(e.where + ": " + e.reader + " reader on " + e.file);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;

    std::vector<std::string> lines = linesOf(r.err);
    std::map<std::string, std::string> dumped;
    if (!lines.empty() && readertest::startsWith(lines.back(), "values:")) {
        std::istringstream pairs(lines.back().substr(7));
        for (std::string kv; pairs >> kv;)
            dumped[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
        lines.pop_back();
    }

    // An unknown outcome counts as "ended" here; readManifest has already reported it.
    const int status = e.outcome == "accepted" ? 0 : e.outcome == "rejected" ? 2 : 1;
    ASSERT_EQ(r.status, status) << r.err;
    if (status == 1) {
        ASSERT_FALSE(lines.empty()) << r.err;
        EXPECT_NE(lines.back().find("called boinc_finish(1)"), std::string::npos) << r.err;
        lines.pop_back();
    }

    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), e.messages.size()) << r.err;
    // Matches a line such as " (2): No such file or directory". A manifest cannot spell one out,
    // because trim would take away its leading blank.
    static const std::regex errnoLine(" \\(-?[0-9]+\\): .*");
    for (size_t i = 0; i < lines.size(); ++i) {
        if (e.messages[i] == "%errno")
            EXPECT_TRUE(std::regex_match(lines[i], errnoLine)) << lines[i];
        else
            EXPECT_EQ(lines[i], e.messages[i]);
    }

    for (const auto& kv : e.values) {
        auto it = dumped.find(kv.first);
        if (it == dumped.end()) {
            ADD_FAILURE() << kv.first << " not among the values read:\n" << r.err;
            continue;
        }
        // Both sides go through strtod, so the manifest may write a number differently from the
        // reader's dump as long as it is the same double.
        EXPECT_TRUE(sameValue(strtod(kv.second.c_str(), nullptr), strtod(it->second.c_str(), nullptr)))
            << kv.first << ": expected " << kv.second << ", read " << it->second;
    }
}

/* Every row of every manifest, and a row for each reader on every file of
 * the two corpora: none is left to chance. */
TEST(ReaderCorpus, EveryFileHasTheOutcomeOfItsManifest)
{
    const std::string manifests[] = { hctest::dataPath("legacy/corpus_outcomes.txt"),
                                      hctest::dataPath("stars/corpus_outcomes.txt"),
                                      std::string(HALCYRA_SOURCE_DIR) + "/tests/fuzz/seeds/outcomes.txt" };
    std::vector<Expected> rows;
    for (const std::string& m : manifests) {
        std::vector<Expected> more = readManifest(m);
        // A manifest without rows would otherwise let the whole test pass with nothing checked.
        ASSERT_FALSE(more.empty()) << m;
        rows.insert(rows.end(), more.begin(), more.end());
    }

    // Keys are the reader's name and the path, and they match only if both sides build the path
    // alike. A row in legacy/corpus_outcomes.txt therefore has to name its file as "corpus/x.txt"
    // to meet the path that filesIn gives.
    std::set<std::string> listed;
    for (const Expected& e : rows)
        listed.insert(e.reader + " " + e.file);
    for (const char* sub : { "legacy/corpus", "stars/corpus" }) {
        const std::vector<std::string> files = filesIn(hctest::dataPath(sub));
        ASSERT_FALSE(files.empty()) << sub;
        for (const std::string& f : files)
            for (const char* reader : { "legacy", "stars" })
                EXPECT_EQ(listed.count(std::string(reader) + " " + f), 1u)
                    << "no " << reader << " row for " << f;
    }

    // One job for each row in the same order, so that results[i] belongs to rows[i].
    std::vector<std::function<int()>> jobs;
    for (const Expected& e : rows) {
        const std::string f = e.file;
        if (e.reader == "legacy")
            jobs.push_back([f] { return readertest::runLegacyReader(f, true); });
        else
            jobs.push_back([f] { return readertest::runStarReader(f, true); });
    }
    const std::vector<readertest::ChildResult> results = readertest::runInChildren(jobs, 48);
    for (size_t i = 0; i < rows.size(); ++i)
        checkExpected(rows[i], results[i]);
}

} // namespace
