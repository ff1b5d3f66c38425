/* The model of one fit vector, read the way the worker reads it: the
 * parameters file as a Lua script that receives the fit arguments, else as
 * a legacy file, then the fit values laid over it. A program that evaluates
 * many fit vectors reads the file again for each of them. */
#ifndef SEARCH_MODEL_H
#define SEARCH_MODEL_H

#include "halcyra_util.h"
#include "script_budget.h"
#include "separation_types.h"

/* The fit arguments of one evaluation: the texts a Lua script receives as
 * its chunk arguments (the worker's leftover command-line arguments; NULL:
 * the script gets none) and their values (NULL: the file's values stand);
 * count of each. refused: the texts were given as fit values but did not
 * all convert (hcParseFitParameters), so the read fails, naming the first
 * text that does not convert, once the parameters file has been read. */
typedef struct {
    const char* const* texts;
    const double* values;
    unsigned count;
    int refused;
} FitArguments;

/* Sets the model up afresh (initSearchModel; release an earlier one
 * first) and fills it from the file and the fit arguments (NULL: none):
 * the Lua reader first; when it fails, the two-line
 * notice "Error reading astronomy parameters from file '%s'\n  Trying old
 * parameters file\n" and the legacy reader; then the fit mapping when there
 * are values. 0, or 1 after the messages on io->messages (a rejected legacy
 * file adds "Failed to read parameters file\n"); release the model with
 * freeSearchModel either way. */
int readSearchModel(SearchModel* model, const char* file, const FitArguments* fit, const HcIo* io);

/* readSearchModel with the Lua script run under the budget (NULL: the
 * default, in this process), in a forked child when budget->inChild is
 * set (script_sandbox.h). A script read that returns an HC_END_RUN status
 * (halcyra_util.h) returns it at once, with no further message. */
int readSearchModelUnder(SearchModel* model, const char* file, const FitArguments* fit, const HcIo* io,
                         const ScriptBudget* budget);

/* readSearchModelUnder that also tells, in *legacy when not NULL, whether
 * the legacy reader read the file (0 when the script reader did or
 * neither). */
int readSearchModelFrom(SearchModel* model, const char* file, const FitArguments* fit, const HcIo* io,
                        const ScriptBudget* budget, int* legacy);

#endif
