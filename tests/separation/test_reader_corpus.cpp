/* Every file reader over a corpus of broken, truncated and oversized
 * inputs. A reader may accept or reject a file, or end the run with status 1
 * and one of its own messages; it must never die of a signal or trip the
 * sanitizers. Each read runs in a child process, since fatal line errors and
 * allocation failures end the process. */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parameters.h"
#include "reader_test_support.h"
#include "test_support.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return files;
    while (struct dirent* e = readdir(d)) {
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

void checkOutcome(const readertest::ChildResult& r, bool legacy)
{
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
        ASSERT_GE(lines.size(), 2u) << r.err;
        EXPECT_NE(lines.back().find("called boinc_finish(1)"), std::string::npos) << r.err;
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], kFatalMessage)) << r.err;
        break;
    }
    default:
        ADD_FAILURE() << "status " << r.status << "\n" << r.err;
    }
}

TEST(ReaderCorpus, EveryReaderOverEveryBrokenFile)
{
    hctest::TempDir dir;
    std::vector<std::string> files = truncatedExamples(dir);
    for (const char* sub : { "legacy/corpus", "stars/corpus" }) {
        std::vector<std::string> more = filesIn(hctest::dataPath(sub));
        ASSERT_FALSE(more.empty()) << sub;
        files.insert(files.end(), more.begin(), more.end());
    }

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

} // namespace
