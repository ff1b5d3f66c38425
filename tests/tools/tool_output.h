/* Splitting what the scan and the fit print: their output into lines, a
 * CSV row into its fields (a trailing comma ends with an empty field). */
#ifndef TOOL_OUTPUT_H
#define TOOL_OUTPUT_H

#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.push_back("");
    return fields;
}

} // namespace tooltest

#endif
