/*
 * Builds a model by trying the Lua script reader, then the legacy reader, then laying the fit
 * values over what was read. The shorter entry points pass NULL for what they lack and end in
 * readSearchModelFrom, which does the work. A run-ending status from either reader goes straight
 * back to the caller, with no fallback and no further message here.
 */
#include "search_model.h"

#include <stdio.h>

#include "fit_parameters.h"
#include "halcyra_args.h"
#include "legacy_parameters.h"
#include "script_sandbox.h"
#include "separation_lua.h"

// Converts the texts again just to get the first bad one reported; the general line is left for
// when none fails or there are no texts. Both paths give 1, so the caller returns it as its own
// result.
static int reportRefusedFitValues(const FitArguments* fit, FILE* messages)
{
    double value;
    for (unsigned i = 0; fit->texts && i < fit->count; ++i) {
        if (hcConvertFitParameter(fit->texts[i], &value, messages))
            return 1;
    }
    fprintf(messages, "Error parsing command line fit parameters\n");
    return 1;
}

int readSearchModel(SearchModel* model, const char* file, const FitArguments* fit, const HcIo* io)
{
    return readSearchModelUnder(model, file, fit, io, NULL);
}

int readSearchModelUnder(SearchModel* model, const char* file, const FitArguments* fit, const HcIo* io,
                         const ScriptBudget* budget)
{
    return readSearchModelFrom(model, file, fit, io, budget, NULL);
}

int readSearchModelFrom(SearchModel* model, const char* file, const FitArguments* fit, const HcIo* io,
                        const ScriptBudget* budget, int* legacy)
{
    if (legacy)
        *legacy = 0;
    FILE* messages = io->messages;
    const char* const* texts = fit ? fit->texts : NULL;
    const unsigned count = fit ? fit->count : 0;
    // Zero without texts, so values given alone reach applyFitParameters through count while the
    // script gets no arguments.
    const unsigned nTexts = texts ? count : 0;
    initSearchModel(model);

    const int luaFailed = budget && budget->inChild
                              ? readLuaParametersSandboxed(model, file, texts, nTexts, io, budget)
                              : readLuaParameters(model, file, texts, nTexts, io, budget);
    if (hcEndsRun(luaFailed))
        return luaFailed;
    if (luaFailed) {
        fprintf(messages, "Error reading astronomy parameters from file '%s'\n"
                          "  Trying old parameters file\n", file);
        const int rc = readLegacyParameters(model, file, io);
        if (hcEndsRun(rc))
            return rc;
        if (rc == LEGACY_REJECTED)
            fprintf(messages, "Failed to read parameters file\n");
        if (rc)
            return 1;
        if (legacy)
            *legacy = 1;
    }

    if (fit && fit->refused)
        return reportRefusedFitValues(fit, messages);
    if (fit && fit->values && applyFitParameters(model, fit->values, count, messages))
        return 1;
    return 0;
}
