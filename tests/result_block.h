/* The result block a run prints at its end: five tagged lines, from
 * <background_integral> to <search_likelihood>; the two stream lines hold
 * one value per stream. */
#ifndef HALCYRA_RESULT_BLOCK_H
#define HALCYRA_RESULT_BLOCK_H

#include <map>
#include <string>
#include <vector>

namespace hctest {

struct ResultBlock {
    bool complete = false; /* all five lines found, in order */
    std::string text;      /* the lines as printed, each with its line end */
    std::map<std::string, std::vector<std::string>> values; /* the printed words of each tag */

    /* Every value converted with strtod, tag by tag in print order. */
    std::vector<double> numbers() const;
};

/* The five tags in the order of the block. */
extern const char* const kResultTags[5];

/* The last result block in a run's output (standard error or stderr.txt). */
ResultBlock parseResultBlock(const std::string& output);

} // namespace hctest

#endif
