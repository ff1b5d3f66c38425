/* CSV and JSON-lines rows of evaluated points. */
#include "scan_rows.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

// The match is exact and case-sensitive; an unknown name leaves *format as it was.
int rowFormatFromName(const char* name, RowFormat* format)
{
    if (strcmp(name, "csv") == 0)
        *format = ROW_FORMAT_CSV;
    else if (strcmp(name, "json") == 0)
        *format = ROW_FORMAT_JSON;
    else
        return 1;
    return 0;
}

// Seventeen significant digits bring back the same double when read, at the price of forms such as
// 0.10000000000000001 for 0.1. Only NaN gives an empty field; an infinity is printed as inf.
static std::string csvNumber(double v)
{
    if (isnan(v))
        return std::string();
    char buf[40];
    snprintf(buf, sizeof(buf), "%.17g", v);
    return buf;
}

// JSON has no literal for NaN or the infinities, so both become null and a reader cannot tell them
// apart.
std::string jsonNumber(double v)
{
    if (!isfinite(v))
        return "null";
    char buf[40];
    snprintf(buf, sizeof(buf), "%.17g", v);
    return buf;
}

// Text without special characters passes unchanged. Otherwise it is enclosed in quotes and each
// inner quote doubled: a"b becomes "a""b".
static std::string csvText(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

static std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, so that bytes of 0x80 and above reach the default case as large values and are
    // copied, not escaped as controls.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += (char) c;
            }
        }
    }
    out += '"';
    return out;
}

// The order of the columns must stay that of the CSV branch of rowLine, since nothing else ties a
// value to its name. One component q and one stream give
// index,q,background_integral,stream_integral_1,background_likelihood,stream_only_likelihood_1,search_likelihood,status.
std::string headerLine(RowFormat format, const std::vector<std::string>& fitNames, unsigned numberStreams)
{
    if (format != ROW_FORMAT_CSV)
        return std::string();
    std::string h = "index";
    for (const std::string& n : fitNames)
        h += "," + n;
    h += ",background_integral";
    for (unsigned k = 1; k <= numberStreams; ++k)
        h += ",stream_integral_" + std::to_string(k);
    h += ",background_likelihood";
    for (unsigned k = 1; k <= numberStreams; ++k)
        h += ",stream_only_likelihood_" + std::to_string(k);
    h += ",search_likelihood,status\n";
    return h;
}

// The number of fields follows the lengths of the vectors in the point and the result, while the
// header goes by the names and the stream count. These must agree, or the CSV values shift under
// wrong headings.
std::string rowLine(RowFormat format, unsigned long long index, const std::vector<std::string>& fitNames,
                    const FitPoint& point, const PointResult& result)
{
    std::string r;
    if (format == ROW_FORMAT_CSV) {
        r = std::to_string(index);
        for (double v : point.values)
            r += "," + csvNumber(v);
        r += "," + csvNumber(result.backgroundIntegral);
        for (double v : result.streamIntegrals)
            r += "," + csvNumber(v);
        r += "," + csvNumber(result.backgroundLikelihood);
        for (double v : result.streamOnlyLikelihoods)
            r += "," + csvNumber(v);
        r += "," + csvNumber(result.searchLikelihood);
        // Only the status is free text, so only it goes through the CSV quoting.
        r += "," + csvText(result.status) + "\n";
        return r;
    }

    r = "{\"index\":" + std::to_string(index) + ",\"fit\":{";
    for (size_t i = 0; i < point.values.size(); ++i) {
        if (i)
            r += ",";
        // A value beyond the list of names still gets a key, numbered from 1: the third would be
        // fit_3.
        const std::string name = i < fitNames.size() ? fitNames[i] : "fit_" + std::to_string(i + 1);
        r += jsonText(name) + ":" + jsonNumber(point.values[i]);
    }
    r += "},\"background_integral\":" + jsonNumber(result.backgroundIntegral) + ",\"stream_integral\":[";
    for (size_t i = 0; i < result.streamIntegrals.size(); ++i)
        r += (i ? "," : "") + jsonNumber(result.streamIntegrals[i]);
    r += "],\"background_likelihood\":" + jsonNumber(result.backgroundLikelihood) + ",\"stream_only_likelihood\":[";
    for (size_t i = 0; i < result.streamOnlyLikelihoods.size(); ++i)
        r += (i ? "," : "") + jsonNumber(result.streamOnlyLikelihoods[i]);
    r += "],\"search_likelihood\":" + jsonNumber(result.searchLikelihood) + ",\"status\":" + jsonText(result.status)
         + "}\n";
    return r;
}

std::string traceHeaderLine(RowFormat format, const std::vector<std::string>& fitNames, unsigned numberStreams)
{
    std::string h = headerLine(format, fitNames, numberStreams);
    // The header ends in one newline, and the new column goes just before it. For JSON lines the
    // header is empty and must stay so, which also keeps size() - 1 from wrapping round.
    if (!h.empty())
        h.insert(h.size() - 1, ",start");
    return h;
}

std::string traceRowLine(RowFormat format, unsigned long long index, const std::vector<std::string>& fitNames,
                         const FitPoint& point, const PointResult& result, unsigned start)
{
    std::string r = rowLine(format, index, fitNames, point, result);
    /* before the line end, or in JSON before the object's closing brace */
    const size_t at = r.size() - (format == ROW_FORMAT_CSV ? 1 : 2);
    // With start 2, a CSV row ending in ,ok becomes ,ok,2 and a JSON row ending in "status":"ok"}
    // becomes "status":"ok","start":2}. This relies on rowLine ending its rows with exactly these
    // characters.
    r.insert(at, (format == ROW_FORMAT_CSV ? "," : ",\"start\":") + std::to_string(start));
    return r;
}

// The caller owns the returned stream and closes it in the same way for a file and for standard
// output.
FILE* openRowOutput(const std::string& path, std::string* message)
{
    FILE* f = NULL;
    if (path == "-") {
        // The duplicate gets a number of 3 or higher and is not passed on to programs started with
        // exec.
        const int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0) {
            f = fdopen(fd, "w");
            // Without a stream nothing else would own the duplicate, so it is closed here.
            if (!f)
                close(fd);
        }
        if (!f)
            *message = std::string("cannot write to standard output: ") + strerror(errno);
        return f;
    }
    // An existing file is emptied at once, before the first row is written.
    f = fopen(path.c_str(), "w");
    if (!f)
        *message = "cannot write '" + path + "': " + strerror(errno);
    return f;
}
