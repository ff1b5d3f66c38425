/* What the evaluation's messages say, read by their texts in one place:
 * the routine lines every evaluation writes (its timings and progress),
 * which a summary of a failure passes over, and the kind of failure a
 * failure message reports, by which the Python package picks its
 * exception. */
#ifndef MESSAGE_KINDS_H
#define MESSAGE_KINDS_H

#include <string>

/* Whether a line (without its end) is one an evaluation writes on every
 * run: "Integral %u time = %f s", "Running likelihood with ...",
 * "Likelihood time = ..." or "Use IntFp Engine". */
int isRoutineEvaluationLine(const std::string& line);

typedef enum {
    FAILURE_MODEL = 0,     /* anything else: what the model or the stars gave */
    FAILURE_SCRIPT_BUDGET, /* the parameters script exceeded its budget */
    FAILURE_REFUSED_VALUE, /* a value refused: not finite, out of range, a fit vector of the wrong length */
    FAILURE_INPUT          /* a file that does not read */
} FailureKind;

/* The kind of failure a failure message reports (a point's status, a
 * set-up's message), by the texts the readers and the evaluation write. */
FailureKind failureKind(const std::string& message);

/* "model", "script_budget", "refused_value", "input". */
const char* failureKindName(FailureKind kind);

#endif
