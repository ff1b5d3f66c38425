/*
 * Classifies message texts by their fixed wording: one function tells an evaluation's ordinary
 * progress lines from the rest, another sorts a failure message into a kind, and a third turns
 * that kind into a name. Matching is literal and case-sensitive, so rewording a message where it
 * is printed changes its class here.
 */
#include "message_kinds.h"

#include <ctype.h>
#include <string.h>

static bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, strlen(prefix), prefix) == 0;
}

/* "Integral %u time = %f s" */
static bool isIntegralTime(const std::string& line)
{
    static const char head[] = "Integral ";
    if (!startsWith(line, head))
        return false;
    size_t i = sizeof(head) - 1;
    const size_t digits = i;
    while (i < line.size() && isdigit((unsigned char) line[i]))
        ++i;
    // At least one digit must stand between head and tail, and 8 is the length of " time = ":
    // "Integral 3 time = 0.5 s" matches, "Integral  time = " does not.
    return i > digits && line.compare(i, 8, " time = ") == 0;
}

int isRoutineEvaluationLine(const std::string& line)
{
    static const char* const prefixes[] = { "Running likelihood with ", "Likelihood time = ", "Use IntFp Engine" };
    if (isIntegralTime(line))
        return 1;
    for (const char* p : prefixes) {
        if (startsWith(line, p))
            return 1;
    }
    return 0;
}

/* The texts that mark each kind, anywhere in the message; the first kind
 * with a mark wins. */
static const struct {
    FailureKind kind;
    const char* marks[8];
} failureMarks[] = {
    { FAILURE_SCRIPT_BUDGET,
      { "exceeded its budget of", "exceeded its CPU time budget", "exceeded its memory cap",
        "exceeded its output cap" } },
    { FAILURE_REFUSED_VALUE,
      { "is not a finite number", "is not below", "is not a positive distance", "the fit vector has " } },
    { FAILURE_INPUT,
      { "Error loading Lua script", "Error evaluating ", "Failed to read parameters file", "Error reading ",
        "cannot be read without fit arguments", "Failed to read star points",
        "Failed to read number of star points" } },
};

FailureKind failureKind(const std::string& message)
{
    for (const auto& k : failureMarks) {
        for (const char* mark : k.marks) {
            // Rows with fewer than eight marks are padded with null pointers, hence the test
            // before find.
            if (mark && message.find(mark) != std::string::npos)
                return k.kind;
        }
    }
    return FAILURE_MODEL;
}

const char* failureKindName(FailureKind kind)
{
    static const char* const names[] = { "model", "script_budget", "refused_value", "input" };
    const unsigned i = (unsigned) kind;
    // A negative kind becomes a huge unsigned value, so it too falls back to "model".
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "model";
}
