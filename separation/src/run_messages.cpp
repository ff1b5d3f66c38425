#include "run_messages.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "message_kinds.h"

/* A line every run writes: the host library's (they begin with its time
 * stamp), the banner and the result block, the evaluation's routine lines
 * and the warnings about project preferences. */
static bool isRoutine(const std::string& line)
{
    static const char* const prefixes[] = {
        "Error reading app init data. Project preferences will not be used",
        "Non-tag found in preferences: ",
        "Error reading preference '",
        "Missing project_preferences start tag",
        "Reading preferences ended prematurely",
    };
    if (line.empty() || isdigit((unsigned char) line[0]) || line[0] == '<' || isRoutineEvaluationLine(line))
        return true;
    for (const char* p : prefixes) {
        if (line.compare(0, strlen(p), p) == 0)
            return true;
    }
    return false;
}

int firstRunError(const char* text, size_t length, char* buf, size_t size)
{
    if (size)
        buf[0] = '\0';

    std::vector<std::string> errors;
    size_t start = 0;
    while (start < length) {
        const char* nl = (const char*) memchr(text + start, '\n', length - start);
        const size_t end = nl ? (size_t) (nl - text) : length;
        std::string line(text + start, end - start);
        // When the last line has no newline, end equals length and start becomes length + 1, which
        // ends the loop.
        start = end + 1;

        if (line == "  Trying old parameters file") {
            /* The legacy reader takes over; what the script reader said
             * counts only if that reader fails too. */
            errors.push_back(line);
        } else if (line == "Failed to read parameters file" || !isRoutine(line)) {
            errors.push_back(line);
        }
    }

    /* A fallback that was not followed by the legacy reader's failure read
     * the file: drop the script reader's lines before it. */
    size_t first = 0;
    // With the lines { A, notice, B } and no failure line after the notice, first becomes 2 and B
    // is reported. If B is the failure line itself, first stays 0 and A, the script reader's own
    // complaint, is reported.
    for (size_t i = 0; i < errors.size(); ++i) {
        if (errors[i] != "  Trying old parameters file")
            continue;
        bool failed = false;
        for (size_t j = i + 1; j < errors.size(); ++j)
            failed = failed || errors[j] == "Failed to read parameters file";
        if (!failed)
            first = i + 1;
    }
    for (size_t i = first; i < errors.size(); ++i) {
        if (errors[i] == "  Trying old parameters file")
            continue;
        // With size 0 buf is never touched, yet the return value still tells whether there was an
        // error.
        if (size)
            snprintf(buf, size, "%s", errors[i].c_str());
        return 1;
    }
    return 0;
}
