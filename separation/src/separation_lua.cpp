/* Reads the model from a Lua parameters script: the script runs, then four
 * steps (constants, background, streams, area) read the globals it left
 * behind into the model records. */
#include "separation_lua.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_lua_budget.h"
#include "halcyra_lua_dsfmt.h"
#include "halcyra_lua_marshal.h"
#include "halcyra_lua_util.h"
#include "halcyra_util.h"
#include "reader_checks.h"

/* A global the script may set; value holds the default until it is read. */
typedef struct {
    const char* name;
    // When set, value is put into the state as a global before the script runs. wedge has none, so
    // it is not preset.
    int hasDefault;
    double value;
    int integer; /* stored truncated to an int */
} ConstantRow;

// These index defaultConstants and its copy in LuaReader, so the order here must match the order
// of the rows.
enum { CONSTANT_SUN_R0, CONSTANT_CONVOLVE, CONSTANT_WEDGE, NUMBER_CONSTANTS };

static const ConstantRow defaultConstants[NUMBER_CONSTANTS] = {
    { "sun_r0", 1, 8.5, 0 },
    { "convolve", 1, 120.0, 1 },
    { "wedge", 0, 0.0, 1 },
};

/* What the four steps fill; reached through their upvalue. Everything a
 * step allocates is stored here before it can raise an error. A value that
 * is not finite, or a cut that cannot be integrated, is reported where it
 * is read and fails the read once every step has run. */
typedef struct {
    // A copy for each read, so the values taken from the script never alter the shared defaults.
    ConstantRow constants[NUMBER_CONSTANTS];
    BackgroundParameters* bg;
    // Points into the caller's model, not at a copy, so a failed read has to reset what
    // evaluateStreams put there.
    Streams* streams;
    // Held here until the read succeeds and model->cuts takes it over; a failed read frees it.
    IntegralArea* cuts;
    unsigned nCuts;
    int badCut;
    int badValue;
    FILE* messages;
} LuaReader;

// Works only inside a function that runStep pushed, since that is where the reader becomes upvalue
// 1.
static LuaReader* readerOf(lua_State* luaSt)
{
    return (LuaReader*) lua_touserdata(luaSt, lua_upvalueindex(1));
}

// A script may raise a value that is not a string, such as a table; lua_tostring then gives NULL
// and the type name stands in. The text belongs to the Lua state, so print it before the value is
// popped or the state closed.
static const char* errorText(lua_State* luaSt)
{
    const char* msg = lua_tostring(luaSt, -1);
    return msg ? msg : luaL_typename(luaSt, -1);
}

/* defaultArgMapping */

static void setFieldFromElement(lua_State* luaSt, int table, int dest, const char* key, int i)
{
    // The element is pushed here and popped by lua_setfield, so the stack keeps its height. Both
    // indexes must be absolute, because the push would shift relative ones. A missing element is
    // nil and leaves the key unset.
    lua_rawgeti(luaSt, table, i);
    lua_setfield(luaSt, dest, key);
}

static void setFieldNumber(lua_State* luaSt, int dest, const char* key, double value)
{
    lua_pushnumber(luaSt, value);
    lua_setfield(luaSt, dest, key);
}

// Turns one flat list into the globals background and streams: elements 1 and 2 are q and r0, then
// each group of six makes a stream. A list of 14 gives (14 - 2) / 6 = 2 streams.
int luaDefaultSetBGStreamParametersFromArguments(lua_State* luaSt)
{
    static const char* const streamKeys[6] = { "epsilon", "mu", "r", "theta", "phi", "sigma" };

    // The last argument is taken as the list; with no arguments the check is made on index 1.
    int table = lua_gettop(luaSt) > 0 ? lua_gettop(luaSt) : 1;
    hcLuaCheckTable(luaSt, table);
    int n = (int) lua_objlen(luaSt, table);

    lua_newtable(luaSt);
    int bg = lua_gettop(luaSt);
    setFieldFromElement(luaSt, table, bg, "q", 1);
    setFieldFromElement(luaSt, table, bg, "r0", 2);
    setFieldNumber(luaSt, bg, "epsilon", 0.0);
    setFieldNumber(luaSt, bg, "alpha", 1.0);
    setFieldNumber(luaSt, bg, "delta", 1.0);
    lua_setglobal(luaSt, "background");

    lua_newtable(luaSt);
    int streams = lua_gettop(luaSt);
    // lua_setglobal pops the value it stores, so a second reference is pushed and the table stays
    // at its index to be filled below.
    lua_pushvalue(luaSt, streams);
    lua_setglobal(luaSt, "streams");

    // A count of 2 gives no streams and 8 gives one, while 10 leaves a remainder of 2 and is
    // refused. Both globals have already been replaced when the error is raised.
    if (n < 2 || (n - 2) % 6 != 0)
        return luaL_error(luaSt, "Parameter count (%d) inconsistent with default argument mapping\n", n);

    for (int k = 1; k <= (n - 2) / 6; ++k) {
        lua_newtable(luaSt);
        int s = lua_gettop(luaSt);
        // For the second stream (k = 2) the elements run from 3 + 6 + 0 = 9 for epsilon to 3 + 6 +
        // 5 = 14 for sigma.
        for (int j = 0; j < 6; ++j)
            setFieldFromElement(luaSt, table, s, streamKeys[j], 3 + 6 * (k - 1) + j);
        lua_rawseti(luaSt, streams, k);
    }
    return 0;
}

/* The state */

lua_State* createParametersLuaState(FILE* messages)
{
    // The caller owns the returned state and must close it.
    lua_State* luaSt = hcLuaCreateState();
    if (!luaSt) {
        fprintf(messages, "Failed to get Lua state\n");
        return NULL;
    }
    hcLuaSetMessages(luaSt, messages);

    hcLuaOpenLibraries(luaSt, 0);
    hcLuaRegisterMath(luaSt);
    hcLuaRegisterVector(luaSt);
    hcLuaRegisterDSFMT(luaSt);

    // Set before the script runs, so it can read these values or assign its own over them.
    for (int i = 0; i < NUMBER_CONSTANTS; ++i) {
        if (defaultConstants[i].hasDefault) {
            lua_pushnumber(luaSt, defaultConstants[i].value);
            lua_setglobal(luaSt, defaultConstants[i].name);
        }
    }

    lua_register(luaSt, "defaultArgMapping", luaDefaultSetBGStreamParametersFromArguments);
    return luaSt;
}

/* The four steps */

static int evaluateConstants(lua_State* luaSt)
{
    LuaReader* r = readerOf(luaSt);
    for (int i = 0; i < NUMBER_CONSTANTS; ++i) {
        ConstantRow* c = &r->constants[i];
        lua_getglobal(luaSt, c->name);
        // A failed check leaves its text on top of the stack, where the error message picks it up.
        // This ends the step at once, unlike the value faults below, which let the loop go on to
        // the remaining constants.
        if (hcLuaCheckValueType(luaSt, -1, LUA_TNUMBER, NULL))
            return luaL_error(luaSt, "constant '%s': %s", c->name, lua_tostring(luaSt, -1));
        c->value = lua_tonumber(luaSt, -1);
        lua_pop(luaSt, 1);
        // For an integer constant the range allows for truncation: 2147483647.9 becomes 2147483647
        // and passes, while 2147483648 is refused.
        if (readerCheckFinite(r->messages, c->value, "%s", c->name))
            r->badValue = 1;
        else if (c->integer && !(c->value > -2147483649.0 && c->value < 2147483648.0)) {
            /* Truncated toward zero, it would not fit an int. */
            fprintf(r->messages, "%s (%.15g) is out of the range of a 32-bit integer\n", c->name, c->value);
            r->badValue = 1;
        }
    }
    return 0;
}

/* The first row of a named-argument table whose number is not finite is
 * reported as "<record>: <key>"; 1 when there was one. */
static int checkFiniteRows(const HcLuaNamedArgument* rows, const char* record, FILE* messages)
{
    // The row's value is read as a double only when its type is LUA_TNUMBER. Rows the script left
    // out are checked too, with whatever their variable already holds.
    for (const HcLuaNamedArgument* row = rows; row->name; ++row) {
        if (row->type == LUA_TNUMBER
            && readerCheckFinite(messages, *(const double*) row->value, "%s: %s", record, row->name))
            return 1;
    }
    return 0;
}

static int evaluateBackground(lua_State* luaSt)
{
    LuaReader* r = readerOf(luaSt);
    // Filled as a local copy that starts from the defaults, so optional keys left out keep them,
    // and an error or a number that is not finite leaves the model's background as it was.
    BackgroundParameters bg = defaultBackgroundParameters;
    const HcLuaNamedArgument rows[] = {
        { "alpha", LUA_TNUMBER, NULL, 0, &bg.alpha },
        { "r0", LUA_TNUMBER, NULL, 1, &bg.r0 },
        { "q", LUA_TNUMBER, NULL, 1, &bg.q },
        { "delta", LUA_TNUMBER, NULL, 0, &bg.delta },
        { "epsilon", LUA_TNUMBER, NULL, 0, &bg.epsilon },
        { "a", LUA_TNUMBER, NULL, 0, &bg.a },
        { "b", LUA_TNUMBER, NULL, 0, &bg.b },
        { "c", LUA_TNUMBER, NULL, 0, &bg.c },
        HC_LUA_END_NAMED_ARGUMENTS
    };

    lua_getglobal(luaSt, "background");
    int table = hcLuaCheckTable(luaSt, lua_gettop(luaSt));
    hcLuaHandleNamedArgumentTable(luaSt, rows, table);
    if (checkFiniteRows(rows, "background", r->messages))
        r->badValue = 1;
    else
        *r->bg = bg;
    return 0;
}

static int evaluateStreams(lua_State* luaSt)
{
    LuaReader* r = readerOf(luaSt);

    lua_getglobal(luaSt, "streams");
    int table = lua_gettop(luaSt);
    if (hcLuaCheckIsTable(luaSt, table))
        return luaL_error(luaSt, "Expected '%s' to be a table", "streams");

    size_t n = lua_objlen(luaSt, table);
    // No streams is a valid model; the step returns before touching the model's streams.
    if (n == 0)
        return 0;

    Streams* streams = r->streams;
    // Count and array go into the model before a row is read, so that readLuaParameters can
    // release them if a row raises an error.
    streams->number_streams = (uint32_t) n;
    streams->parameters = (StreamParameters*) hcTryCalloc(n, sizeof(StreamParameters), r->messages);
    if (!streams->parameters)
        return hcLuaEndRun(luaSt);

    // A number that is not finite only sets badValue, so later streams are still read and get
    // their own messages.
    for (size_t i = 0; i < n; ++i) {
        StreamParameters* p = &streams->parameters[i];
        const HcLuaNamedArgument rows[] = {
            { "epsilon", LUA_TNUMBER, NULL, 1, &p->epsilon },
            { "mu", LUA_TNUMBER, NULL, 1, &p->mu },
            { "r", LUA_TNUMBER, NULL, 1, &p->r },
            { "theta", LUA_TNUMBER, NULL, 1, &p->theta },
            { "phi", LUA_TNUMBER, NULL, 1, &p->phi },
            { "sigma", LUA_TNUMBER, NULL, 1, &p->sigma },
            HC_LUA_END_NAMED_ARGUMENTS
        };
        lua_rawgeti(luaSt, table, (int) i + 1);
        hcLuaHandleNamedArgumentTable(luaSt, rows, lua_gettop(luaSt));
        // Popped in each round, or the stack would grow with the number of streams.
        lua_pop(luaSt, 1);

        // Large enough for the longest index: 8 characters, 20 digits of a 64-bit count, the
        // bracket and the final zero make 30.
        char record[48];
        snprintf(record, sizeof(record), "streams[%zu]", i + 1);
        if (checkFiniteRows(rows, record, r->messages))
            r->badValue = 1;
    }
    return 0;
}

/* Cut i (counted from 1, as the script counts) is read, checked and, when
 * it can be integrated, stored; 1 after a reported fault. */
static int readCut(lua_State* luaSt, int table, size_t i, IntegralArea* out, FILE* messages)
{
    // Built locally and copied out only at the end. A refused cut leaves its slot in the array
    // unwritten, which is why badCut must fail the read before the cuts are used.
    IntegralArea ia;
    // Taken as doubles so that their range can be tested before they are made 32-bit counts.
    double nuSteps, muSteps, rSteps;
    memset(&ia, 0, sizeof(ia));
    const HcLuaNamedArgument rows[] = {
        { "nu_min", LUA_TNUMBER, NULL, 1, &ia.nu_min },
        { "nu_max", LUA_TNUMBER, NULL, 1, &ia.nu_max },
        { "nu_steps", LUA_TNUMBER, NULL, 1, &nuSteps },
        { "mu_min", LUA_TNUMBER, NULL, 1, &ia.mu_min },
        { "mu_max", LUA_TNUMBER, NULL, 1, &ia.mu_max },
        { "mu_steps", LUA_TNUMBER, NULL, 1, &muSteps },
        { "r_min", LUA_TNUMBER, NULL, 1, &ia.r_min },
        { "r_max", LUA_TNUMBER, NULL, 1, &ia.r_max },
        { "r_steps", LUA_TNUMBER, NULL, 1, &rSteps },
        HC_LUA_END_NAMED_ARGUMENTS
    };

    hcLuaHandleNamedArgumentTable(luaSt, rows, table);

    char cut[48];
    snprintf(cut, sizeof(cut), "area[%zu]", i);
    // Finite numbers are checked first and the ranges only when that passes, so a cut gets the
    // message of its first fault.
    if (checkFiniteRows(rows, cut, messages) || readerCheckCutRanges(messages, &ia, cut))
        return 1;

    const double* const steps[] = { &nuSteps, &muSteps, &rSteps };
    static const char* const stepNames[] = { "nu_steps", "mu_steps", "r_steps" };
    // 4294967295.9 still truncates to the largest 32-bit count and passes; 4294967296 does not fit
    // and is refused.
    for (int k = 0; k < 3; ++k) {
        if (*steps[k] >= 4294967296.0) {
            fprintf(messages, "%s: %s (%.15g) is out of the range of a 32-bit count\n", cut, stepNames[k], *steps[k]);
            return 1;
        }
    }

    ia.nu_steps = hcLuaTruncToUnsigned(nuSteps);
    ia.mu_steps = hcLuaTruncToUnsigned(muSteps);
    ia.r_steps = hcLuaTruncToUnsigned(rSteps);

    // Tested after the conversion, because a fraction such as 0.5 is not zero until it has been
    // truncated.
    if (ia.nu_steps == 0 || ia.mu_steps == 0 || ia.r_steps == 0) {
        fprintf(messages, "Integral size { %u, %u, %u } cannot be 0\n", ia.nu_steps, ia.mu_steps, ia.r_steps);
        return 1;
    }
    if (integralAreaTooLarge(&ia)) {
        fprintf(messages, "Integral size { %u, %u, %u } will overflow progress calculation\n",
                ia.nu_steps, ia.mu_steps, ia.r_steps);
        return 1;
    }

    // Comes last, when the counts are whole numbers and known not to be zero.
    calcIntegralStepSizes(&ia);
    *out = ia;
    return 0;
}

static int evaluateArea(lua_State* luaSt)
{
    LuaReader* r = readerOf(luaSt);

    lua_getglobal(luaSt, "area");
    int table = hcLuaCheckTable(luaSt, lua_gettop(luaSt));
    size_t n = lua_objlen(luaSt, table);
    // Unlike streams, an empty table is an error here.
    if (n == 0)
        return luaL_error(luaSt, "At least one cut required");

    /* A count whose array cannot be sized ends the run like a failed
     * allocation; every stored cut is written whole. */
    size_t bytes = n > SIZE_MAX / sizeof(IntegralArea) ? SIZE_MAX : n * sizeof(IntegralArea);
    // Kept in the reader at once, so an error raised while a cut is read still leaves the array
    // where readLuaParameters frees it.
    r->cuts = (IntegralArea*) hcTryMallocA(bytes, r->messages);
    if (!r->cuts)
        return hcLuaEndRun(luaSt);
    r->nCuts = (unsigned) n;

    for (size_t i = 0; i < n; ++i) {
        lua_rawgeti(luaSt, table, (int) i + 1);
        // A refused cut does not stop the loop, so one read can report faults in several cuts.
        if (readCut(luaSt, lua_gettop(luaSt), i + 1, &r->cuts[i], r->messages))
            r->badCut = 1;
        lua_pop(luaSt, 1);
    }
    return 0;
}

/* The reader */

static int runStep(lua_State* luaSt, LuaReader* r, lua_CFunction step, const char* name)
{
    // The closure takes this pointer off the stack as its upvalue 1, which readerOf looks up.
    lua_pushlightuserdata(luaSt, r);
    lua_pushcclosure(luaSt, step, 1);
    // The protected call turns an error raised in the step into a return code, so control comes
    // back here and the reader can still release its memory. A step leaves no results; a failed
    // one leaves the error value, popped below.
    if (lua_pcall(luaSt, 0, 0, 0)) {
        // An error that ends the run gets no message here; readLuaParameters tests for it after
        // the step and returns the run-ending status.
        if (!hcLuaEndsRun(luaSt))
            fprintf(r->messages, "Error evaluating %s: %s \n", name, errorText(luaSt));
        lua_pop(luaSt, 1);
        return 1;
    }
    return 0;
}

/* Closes the state (its finalizers run under the budget) and reports a
 * limit it exceeded; 1 then. */
static int closeScriptState(lua_State* luaSt, const HcLuaBudget* budget, FILE* messages)
{
    // The report has to follow the close, or a limit reached in a finalizer would go unseen.
    lua_close(luaSt);
    return hcLuaReportBudget(budget, messages);
}

// Runs the script, lets the four steps collect its globals, then closes the state and completes
// the model. On failure the streams are released and ap and cuts are not set, but a background
// that was read stays in the model.
int readLuaParameters(SearchModel* model, const char* file, const char* const* fitTexts, unsigned nFitTexts,
                      const HcIo* io, const ScriptBudget* limits)
{
    FILE* messages = io->messages;
    lua_State* luaSt = createParametersLuaState(messages);
    if (!luaSt)
        return 1;
    const ScriptBudget limit = effectiveScriptBudget(limits);
    HcLuaBudget budget;
    const HcLuaLimits luaLimits = scriptLuaLimits(&limit);
    // Started before the file is read and the script run. The budget is a local of this function,
    // and each path below closes the state before returning.
    hcLuaStartBudget(luaSt, &budget, &luaLimits);

    char* text = hcReadNamedFile(io, file, "Lua script ");
    if (!text) {
        closeScriptState(luaSt, &budget, messages);
        return 1;
    }

    // Looks at the first character alone, so a file that begins with a zero byte counts as empty
    // too.
    if (text[0] == '\0') {
        fprintf(messages, "Parameter file '%s' is empty\n", file);
        free(text);
        closeScriptState(luaSt, &budget, messages);
        return 1;
    }

    if (hcLuaDostringWithArgs(luaSt, text, fitTexts, nFitTexts)) {
        // A run-ending error skips both the load message and the budget report and goes back as
        // HC_END_RUN(1), which readSearchModelFrom passes on without trying the legacy reader.
        if (hcLuaEndsRun(luaSt)) {
            free(text);
            lua_close(luaSt);
            return HC_END_RUN(1);
        }
        // Printed before the state is closed, since the error text lives in it.
        fprintf(messages, "Error loading Lua script '%s': %s \n", file, errorText(luaSt));
        free(text);
        closeScriptState(luaSt, &budget, messages);
        return 1;
    }
    free(text);

    Streams* streams = &model->streams;
    LuaReader r;
    // The zeroed cuts pointer lets the failure path call free even when evaluateArea never
    // allocated.
    memset(&r, 0, sizeof(r));
    memcpy(r.constants, defaultConstants, sizeof(defaultConstants));
    r.bg = &model->bg;
    r.streams = streams;
    r.messages = messages;

    static const lua_CFunction steps[] = { evaluateConstants, evaluateBackground, evaluateStreams, evaluateArea };
    static const char* const stepNames[] = { "constants", "background", "streams", "area" };
    int failed = 0;
    int ended = 0;
    // A failed step does not stop the next ones, so faults in several sections are reported in one
    // read; only a run-ending error breaks off.
    for (unsigned i = 0; i < 4 && !ended; ++i) {
        failed |= runStep(luaSt, &r, steps[i], stepNames[i]);
        ended = hcLuaEndsRun(luaSt);
    }
    // A step that met bad values still returns normally, so its flags are added to the result
    // here.
    failed |= r.badCut | r.badValue;

    if (ended)
        lua_close(luaSt);
    else
        failed |= closeScriptState(luaSt, &budget, messages);

    // Decided only after the state is closed, so a budget exceeded in a finalizer also fails the
    // read.
    if (failed || ended) {
        free(streams->parameters);
        // Cleared because the caller goes on using the model: the legacy reader receives it next
        // and must not find a freed pointer.
        streams->parameters = NULL;
        streams->number_streams = 0;
        free(r.cuts);
        return ended ? HC_END_RUN(1) : 1;
    }

    AstronomyParameters* ap = &model->ap;
    ap->number_streams = streams->number_streams;
    ap->number_integrals = r.nCuts;
    // evaluateConstants has already checked the int range, so the value fits; a convolve of 120.7
    // is stored as 120, while sun_r0 keeps its fraction.
    ap->convolve = (uint32_t) hcLuaTruncToInt(r.constants[CONSTANT_CONVOLVE].value);
    ap->sun_r0 = r.constants[CONSTANT_SUN_R0].value;
    ap->wedge = hcLuaTruncToInt(r.constants[CONSTANT_WEDGE].value);
    ap->total_calc_probs = calcTotalCalcProbs(r.cuts, r.nCuts);
    // From here the model owns the array, so it is not freed in this function.
    model->cuts = r.cuts;
    return 0;
}
