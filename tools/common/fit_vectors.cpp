/* Fit vectors from command-line texts, files of vectors and --vary grids. */
#include "fit_vectors.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The whole token as a finite double. A range error (an overflow, or an
 * underflow to zero or to an inexact subnormal, as "1e-999" or "1e-310")
 * is refused as well: the number is not what the text says. why, when
 * given, receives the reason. */
static bool convertNumber(const std::string& token, double* value, std::string* why = NULL)
{
    char* end = NULL;
    errno = 0;
    // An empty token never reaches strtod, so end stays NULL and the token counts as not whole.
    const double v = token.empty() ? 0.0 : strtod(token.c_str(), &end);
    // strtod stops at the first character it cannot use: for "1.5x" end points at the x, not at
    // the end of the token, and the text is refused.
    const bool whole = !token.empty() && end == token.c_str() + token.size();
    // Tested before isfinite, because an overflow such as "1e999" comes back as infinity and would
    // otherwise get the less exact message below.
    if (whole && errno == ERANGE) {
        if (why)
            *why = "is out of the range of a double";
        return false;
    }
    // strtod reads "inf" and "nan" without setting errno, so isfinite is what refuses them.
    if (!whole || errno != 0 || !isfinite(v)) {
        if (why)
            *why = "is not a finite number";
        return false;
    }
    *value = v;
    return true;
}

int parseFitVector(const std::string& text, FitPoint* point, std::string* message)
{
    // The old contents go first, even if the parse then fails; after a failure the point holds the
    // numbers that came before the offending one.
    point->texts.clear();
    point->values.clear();
    size_t i = 0;
    const size_t n = text.size();
    bool expectValue = false; /* a comma was seen: a number must follow */
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == ',') {
            // A comma needs a number before it and no other comma pending, so ",1" and "1,,2" are
            // refused while "1 , 2" passes.
            if (point->values.empty() || expectValue) {
                *message = "empty value in '" + text + "'";
                return 1;
            }
            expectValue = true;
            ++i;
            continue;
        }
        // text[i] is no separator here, so the token has at least one character and the outer loop
        // moves on.
        size_t j = i;
        while (j < n && text[j] != ',' && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n')
            ++j;
        const std::string token = text.substr(i, j - i);
        double v;
        std::string why;
        if (!convertNumber(token, &v, &why)) {
            *message = "'" + token + "' " + why;
            return 1;
        }
        // texts and values grow together, so entry i of one always belongs to entry i of the
        // other; the text is kept as it was written.
        point->texts.push_back(token);
        point->values.push_back(v);
        expectValue = false;
        i = j;
    }
    // A comma at the end, as in "1,2,", is still waiting for its number.
    if (expectValue) {
        *message = "empty value in '" + text + "'";
        return 1;
    }
    return 0;
}

int readPointsFile(const std::string& path, std::vector<FitPoint>* points, std::string* message,
                   std::vector<unsigned>* lineNumbers)
{
    FILE* f = path == "-" ? stdin : fopen(path.c_str(), "r");
    if (!f) {
        *message = "cannot read the points file '" + path + "': " + strerror(errno);
        return 1;
    }
    std::string line;
    unsigned lineNumber = 0;
    int rc = 0;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n')
            line.push_back((char) c);
        // A last line without a newline is still parsed: the loop ends only after the pass that
        // met the end of the file.
        more = c != EOF;
        if (!more && line.empty())
            break;
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        FitPoint p;
        std::string why;
        // The comment is already cut off, so "1,2 # note" is parsed as "1,2 ". On an error the
        // vectors of earlier lines stay in *points.
        if (parseFitVector(line, &p, &why)) {
            *message = "points file '" + path + "' line " + std::to_string(lineNumber) + ": " + why;
            rc = 1;
            break;
        }
        if (!p.values.empty()) {
            points->push_back(p);
            if (lineNumbers)
                lineNumbers->push_back(lineNumber);
        }
    }
    // fgetc returns EOF for a read error as well as for the end of the file; only ferror tells
    // them apart. A parse error found earlier keeps its own message.
    if (rc == 0 && ferror(f)) {
        *message = "cannot read the points file '" + path + "': " + strerror(errno);
        rc = 1;
    }
    if (f != stdin)
        fclose(f);
    return rc;
}

// The first character may not be a digit, so a component number such as "2" can never pass as a
// name.
static bool isComponentName(const std::string& s)
{
    if (s.empty() || !(isalpha((unsigned char) s[0]) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(isalnum((unsigned char) c) || c == '_'))
            return false;
    return true;
}

int parseVary(const std::string& text, VaryRange* range, std::string* message, std::string* name)
{
    const std::string form = "malformed --vary '" + text + "': expected I=LO:HI:N (I the component's name or "
                             "1-based number, N >= 1 values from LO to HI)";
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        *message = form;
        return 1;
    }
    const std::string indexText = text.substr(0, eq);
    std::vector<std::string> parts;
    size_t start = eq + 1;
    // Splits at every colon and keeps empty parts: "6::3" gives three parts, and the empty one is
    // refused later by convertNumber.
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() != 3) {
        *message = form;
        return 1;
    }

    unsigned index = 0, count;
    double low, high;
    // Without a place to put the name, a name goes to parseCount like any other text and is
    // refused as malformed.
    const bool named = name && isComponentName(indexText);
    // All parts are converted into locals first, so a malformed option leaves *range and *name
    // untouched.
    if ((!named && parseCount(indexText.c_str(), &index)) || !convertNumber(parts[0], &low)
        || !convertNumber(parts[1], &high) || parseCount(parts[2].c_str(), &count)) {
        *message = form;
        return 1;
    }
    if (named)
        *name = indexText;
    // parseCount gives 1 to 0xFFFFFFFF, so index - 1 neither wraps below zero nor reaches
    // unnamedComponent.
    range->index = named ? unnamedComponent : index - 1;
    range->low = low;
    range->high = high;
    range->count = count;
    return 0;
}

double varyValue(const VaryRange& range, unsigned k)
{
    // A count of one must leave here, as the formula below would divide by zero.
    if (range.count <= 1 || k == 0)
        return range.low;
    // HI is returned as given, because the formula could miss it by a rounding error.
    if (k == range.count - 1)
        return range.high;
    // For 6:14:3 and k = 1 this is 6 + 1 * 8 / 2 = 10. With HI below LO the values descend.
    return range.low + ((double) k * (range.high - range.low)) / (double) (range.count - 1);
}

int checkVaryRanges(const std::vector<VaryRange>& ranges, unsigned fitLength, std::string* message)
{
    for (size_t i = 0; i < ranges.size(); ++i) {
        // A range still marked unnamedComponent fails here too, so names have to be resolved
        // before this check.
        if (ranges[i].index >= fitLength) {
            *message = "--vary component " + std::to_string(ranges[i].index + 1) + " is outside the fit vector (1 to "
                       + std::to_string(fitLength) + ")";
            return 1;
        }
        // Two sweeps of one component would overwrite each other in buildGrid and only repeat
        // points.
        for (size_t j = 0; j < i; ++j) {
            if (ranges[j].index == ranges[i].index) {
                *message = "--vary names component " + std::to_string(ranges[i].index + 1) + " twice";
                return 1;
            }
        }
    }
    return 0;
}

unsigned long long gridSize(const std::vector<VaryRange>& ranges, unsigned long long limit)
{
    unsigned long long n = 1;
    for (const VaryRange& s : ranges) {
        // Dividing the limit instead of multiplying n first keeps the product from overflowing.
        // With limit 10 and counts 3 and 4, n = 3 exceeds 10 / 4 = 2 and the result is 0. No
        // ranges at all give 1, the base alone.
        if (s.count == 0 || n > limit / s.count)
            return 0;
        n *= s.count;
    }
    return n;
}

// Works like an odometer with one counter per range. The indexes are used unchecked, so the ranges
// must have passed checkVaryRanges for the base's length; gridSize tells beforehand how many
// points will be built.
std::vector<FitPoint> buildGrid(const FitPoint& base, const std::vector<VaryRange>& ranges)
{
    std::vector<FitPoint> grid;
    std::vector<unsigned> k(ranges.size(), 0);
    for (;;) {
        FitPoint p = base;
        for (size_t i = 0; i < ranges.size(); ++i) {
            const double v = varyValue(ranges[i], k[i]);
            char buf[40];
            // Seventeen significant digits let the text convert back to exactly the same double.
            snprintf(buf, sizeof(buf), "%.17g", v);
            p.values[ranges[i].index] = v;
            p.texts[ranges[i].index] = buf;
        }
        grid.push_back(p);

        /* The last sweep changes fastest. */
        size_t d = ranges.size();
        // Advances the last counter and carries to the left when it wraps: counts 2 and 3 give 00,
        // 01, 02, 10, 11, 12. A carry out of counter 0 means every combination is done.
        while (d > 0) {
            --d;
            if (++k[d] < ranges[d].count)
                break;
            k[d] = 0;
            if (d == 0)
                return grid;
        }
        // Without ranges there is no counter to wrap, so the loop has to end here after the base
        // itself.
        if (ranges.empty())
            return grid;
    }
}

int parseCount(const char* text, unsigned* value)
{
    // strtoul would accept a minus sign and turn "-1" into a huge unsigned value.
    if (!text || !*text || *text == '-' || *text == '+')
        return 1;
    char* end = NULL;
    errno = 0;
    const unsigned long v = strtoul(text, &end, 10);
    // Text without digits leaves end at its start and fails the *end test. The upper bound matters
    // where unsigned long is wider than unsigned, as the cast would drop the high bits.
    if (errno != 0 || *end != '\0' || v == 0 || v > 0xFFFFFFFFul)
        return 1;
    *value = (unsigned) v;
    return 0;
}

std::string wrongLengthMessage(const char* what, size_t have, unsigned want)
{
    char buf[200];
    snprintf(buf, sizeof(buf), "%s has %zu values; the model takes %u (q, r0 and six per stream)", what, have, want);
    return buf;
}

int resolveComponent(const std::string& text, const std::vector<std::string>& names, unsigned* index,
                     std::string* message)
{
    // Names are tried before numbers, so an exact name wins over reading the same text as an
    // index.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            *index = (unsigned) i;
            return 0;
        }
    }
    unsigned v = 0;
    if (!parseCount(text.c_str(), &v) && v <= names.size()) {
        *index = v - 1;
        return 0;
    }
    std::string known;
    for (size_t i = 0; i < names.size(); ++i)
        known += (i ? ", " : "") + names[i];
    *message = "'" + text + "' is no component of the fit vector (names: " + known + "; or numbers 1 to "
               + std::to_string(names.size()) + ")";
    return 1;
}

std::string componentNamesHelp(const std::string& parametersFile)
{
    PointSetup setup;
    setup.parametersFile = parametersFile;
    PointEvaluator* evaluator = NULL;
    PointModel model;
    std::string message;
    if (openPointSetup(&setup, &evaluator, &model, &message))
        return "\nThe components of '" + parametersFile + "' cannot be told: " + message + "\n";
    // The evaluator was opened only to have the model filled in; the names and defaults are read
    // from model afterwards.
    closePointSetup(evaluator);
    std::string text = "\nComponents of the fit vector of '" + parametersFile + "' (" + std::to_string(model.fitLength)
                       + "):\n";
    for (size_t i = 0; i < model.fitNames.size(); ++i) {
        char line[120];
        // Numbers are printed from 1, as resolveComponent and parseVary take them.
        if (model.haveDefaultVector)
            snprintf(line, sizeof(line), "  %2zu %-12s %.17g\n", i + 1, model.fitNames[i].c_str(), model.defaultVector[i]);
        else
            snprintf(line, sizeof(line), "  %2zu %s\n", i + 1, model.fitNames[i].c_str());
        text += line;
    }
    return text;
}
