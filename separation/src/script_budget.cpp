/*
 * Builds the limits for reading a parameters script from one set of defaults, filling the gaps in
 * a caller's budget before handing it to the interpreter.
 */
#include "script_budget.h"

#include "halcyra_child.h"

const ScriptBudget defaultScriptBudget = { 20.0, (size_t) 256 << 20, 0, 10000000ull, (size_t) 1 << 20 };

const double scriptSandboxWallSeconds = 120.0;

ScriptBudget workerScriptBudget(void)
{
    ScriptBudget b = defaultScriptBudget;
    b.inChild = hcForkAfterThreadsIsSafe();
    return b;
}

ScriptBudget childScriptBudget(void)
{
    ScriptBudget b = defaultScriptBudget;
    b.inChild = 1;
    return b;
}

ScriptBudget effectiveScriptBudget(const ScriptBudget* budget)
{
    ScriptBudget b = budget ? *budget : defaultScriptBudget;
    // Written as a negation so that a negative or NaN time falls back to the default as well as
    // zero.
    if (!(b.cpuSeconds > 0.0))
        b.cpuSeconds = defaultScriptBudget.cpuSeconds;
    if (b.memoryBytes == 0)
        b.memoryBytes = defaultScriptBudget.memoryBytes;
    if (b.instructions == 0)
        b.instructions = defaultScriptBudget.instructions;
    if (b.outputBytes == 0)
        b.outputBytes = defaultScriptBudget.outputBytes;
    return b;
}

HcLuaLimits scriptLuaLimits(const ScriptBudget* budget)
{
    const ScriptBudget b = effectiveScriptBudget(budget);
    // Initialised by position, with the instruction count first, unlike ScriptBudget; inChild is
    // not passed on.
    const HcLuaLimits limits = { b.instructions, b.cpuSeconds, b.memoryBytes, b.outputBytes };
    return limits;
}
