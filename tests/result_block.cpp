/*
 * Finds the last result block in a run's output by walking the tags in order with a moving
 * position, and keeps the values as printed words until numbers() converts them.
 */
#include "result_block.h"

#include <stdlib.h>

#include <sstream>

namespace hctest {

const char* const kResultTags[5] = { "background_integral", "stream_integral", "background_likelihood",
                                     "stream_only_likelihood", "search_likelihood" };

std::vector<double> ResultBlock::numbers() const
{
    std::vector<double> out;
    for (const char* tag : kResultTags) {
        auto it = values.find(tag);
        // Tags the parse never reached are skipped, so an incomplete block gives a shorter list.
        if (it == values.end())
            continue;
        for (const std::string& v : it->second)
            out.push_back(strtod(v.c_str(), nullptr));
    }
    return out;
}

ResultBlock parseResultBlock(const std::string& output)
{
    ResultBlock b;
    // If the last block is cut off, the result is incomplete; an earlier whole block is not used
    // instead.
    const size_t start = output.rfind(std::string("<") + kResultTags[0] + ">");
    if (start == std::string::npos)
        return b;
    size_t at = start;
    int found = 0;
    for (const char* tag : kResultTags) {
        const std::string open = std::string("<") + tag + ">";
        const std::string close = std::string("</") + tag + ">";
        // Searching from the end of the previous tag enforces the order.
        const size_t a = output.find(open, at);
        const size_t e = a == std::string::npos ? a : output.find(close, a);
        if (e == std::string::npos)
            break;
        std::istringstream words(output.substr(a + open.size(), e - a - open.size()));
        std::vector<std::string>& v = b.values[tag];
        for (std::string w; words >> w;)
            v.push_back(w);
        at = e + close.size();
        ++found;
    }
    // After an early break, values keeps the tags already read while text stays empty.
    b.complete = found == 5;
    if (b.complete) {
        if (at < output.size() && output[at] == '\n')
            ++at;
        b.text = output.substr(start, at - start);
    }
    return b;
}

} // namespace hctest
