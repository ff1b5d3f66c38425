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

/* The lines of a scan's or a fit's output without the lines of how it was
 * made that come first ("# program: ...", up to the header, or the JSON
 * line {"metadata":{...}}). */
inline std::vector<std::string> dataLines(const std::string& text)
{
    std::vector<std::string> lines = splitLines(text);
    size_t skip = 0;
    while (skip < lines.size()
           && (lines[skip].compare(0, 2, "# ") == 0 || (skip == 0 && lines[0].compare(0, 13, "{\"metadata\":{") == 0)))
        ++skip;
    lines.erase(lines.begin(), lines.begin() + (long) skip);
    return lines;
}

/* The text without those lines. */
inline std::string withoutProvenance(const std::string& text)
{
    std::string out;
    for (const std::string& l : dataLines(text))
        out += l + "\n";
    return out;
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
