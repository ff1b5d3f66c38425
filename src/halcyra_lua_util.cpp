/*
 * Prepares a Lua state for scripts and runs source text in it. hcLuaOpenLibraries opens either the
 * full set of libraries or a small one in which file loading is removed and load and loadstring
 * are wrapped to accept source text only. Mathematical functions and constants become globals, and
 * Vector becomes a userdata type with operators, built on the registration and checks of the
 * marshal layer. hcLuaRegisterVector has to run before a vector is created. hcLuaDostringWithArgs
 * then loads a text and calls it in protected mode with string arguments.
 */
#include "halcyra_lua_util.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_util.h"
#include "intfp.h"

/* Libraries */

static void openLibrary(lua_State* luaSt, lua_CFunction open, const char* name)
{
    // Lua 5.1 wants its library openers called through Lua, with the library's name as argument,
    // and not as plain C functions. The call is unprotected, so an error goes on to the caller.
    lua_pushcfunction(luaSt, open);
    lua_pushstring(luaSt, name);
    lua_call(luaSt, 1, 0);
}

/* Precompiled chunks bypass the compiler's checks, and a crafted one can
 * corrupt the interpreter; scripts from outside may only load source text. */
static const char binaryChunkRefused[] = "binary chunks are not accepted";

// Lua itself picks the binary loader by the first character alone, so one character decides here
// too. Empty text counts as source.
static int isBinaryChunk(const char* s, size_t len)
{
    return len > 0 && s[0] == LUA_SIGNATURE[0];
}

/* loadstring(s [, name]) for source text only; upvalue 1: the library's. */
static int loadstringTextOnly(lua_State* luaSt)
{
    size_t len = 0;
    const char* s = lua_tolstring(luaSt, 1, &len);
    // A refusal returns nil and a message, as loadstring does for a syntax error. For an argument
    // that is no string s is NULL, and the library's function raises its usual error.
    if (s && isBinaryChunk(s, len)) {
        lua_pushnil(luaSt);
        lua_pushstring(luaSt, binaryChunkRefused);
        return 2;
    }
    // Puts the library's function below the arguments: with two arguments the stack holds three
    // values, so two are passed. The call replaces them all by its results, which makes the new
    // top the number of results.
    lua_pushvalue(luaSt, lua_upvalueindex(1));
    lua_insert(luaSt, 1);
    lua_call(luaSt, lua_gettop(luaSt) - 1, LUA_MULTRET);
    return lua_gettop(luaSt);
}

/* The reader handed to the library's load: calls the script's reader
 * (upvalue 1) and refuses a first piece that starts a binary chunk;
 * upvalue 2 becomes true once a non-empty piece was seen. */
static int textOnlyPieces(lua_State* luaSt)
{
    lua_pushvalue(luaSt, lua_upvalueindex(1));
    lua_call(luaSt, 0, 1);
    size_t len = 0;
    // Only strings are examined. The nil that ends the input and values of wrong type go on to the
    // library, which judges them.
    const char* s = lua_type(luaSt, -1) == LUA_TSTRING ? lua_tolstring(luaSt, -1, &len) : NULL;
    if (s && len > 0 && !lua_toboolean(luaSt, lua_upvalueindex(2))) {
        // load calls its reader in protected mode, so this error reaches the script as load's nil
        // and message.
        if (isBinaryChunk(s, len))
            return luaL_error(luaSt, binaryChunkRefused);
        lua_pushboolean(luaSt, 1);
        lua_replace(luaSt, lua_upvalueindex(2));
    }
    return 1;
}

/* load(f [, name]) for source text only; upvalue 1: the library's. */
static int loadTextOnly(lua_State* luaSt)
{
    luaL_checktype(luaSt, 1, LUA_TFUNCTION);
    // The script's reader is swapped for a closure around it. The flag starts as false on each
    // call, so each load examines its own first piece.
    lua_pushvalue(luaSt, 1);
    lua_pushboolean(luaSt, 0);
    lua_pushcclosure(luaSt, textOnlyPieces, 2);
    lua_replace(luaSt, 1);
    lua_pushvalue(luaSt, lua_upvalueindex(1));
    lua_insert(luaSt, 1);
    lua_call(luaSt, lua_gettop(luaSt) - 1, LUA_MULTRET);
    return lua_gettop(luaSt);
}

// The present global becomes upvalue 1 of the wrapper, so the library that defines it must already
// be open.
static void wrapGlobal(lua_State* luaSt, const char* name, lua_CFunction wrapper)
{
    lua_getglobal(luaSt, name);
    lua_pushcclosure(luaSt, wrapper, 1);
    lua_setglobal(luaSt, name);
}

// Leaves the stack as luaL_loadstring does: status 0 with the function on top, otherwise an error
// status with the message on top. Callers need no special case for a refusal.
int hcLuaLoadTextChunk(lua_State* luaSt, const char* text)
{
    if (isBinaryChunk(text, strlen(text))) {
        lua_pushstring(luaSt, binaryChunkRefused);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadstring(luaSt, text);
}

void hcLuaOpenLibraries(lua_State* luaSt, int extraLibraries)
{
    // The base library comes first because the restricted branch below removes and wraps globals
    // it defines.
    openLibrary(luaSt, luaopen_base, "");
    openLibrary(luaSt, luaopen_table, LUA_TABLIBNAME);
    openLibrary(luaSt, luaopen_string, LUA_STRLIBNAME);

    if (extraLibraries) {
        openLibrary(luaSt, luaopen_package, LUA_LOADLIBNAME);
        openLibrary(luaSt, luaopen_io, LUA_IOLIBNAME);
        openLibrary(luaSt, luaopen_os, LUA_OSLIBNAME);
        openLibrary(luaSt, luaopen_debug, LUA_DBLIBNAME);
        openLibrary(luaSt, luaopen_math, LUA_MATHLIBNAME);
    } else {
        /* Scripts from outside read no files and load no binary chunks. */
        lua_pushnil(luaSt);
        lua_setglobal(luaSt, "dofile");
        lua_pushnil(luaSt);
        lua_setglobal(luaSt, "loadfile");
        wrapGlobal(luaSt, "loadstring", loadstringTextOnly);
        wrapGlobal(luaSt, "load", loadTextOnly);
    }
}

/* Conversions */

int hcLuaTruncToInt(double x)
{
    // Only NaN differs from itself. It and values outside the range are handled first because
    // converting them to int is undefined in C++. So 3.9 gives 3, -3.9 gives -3 and 1e10 gives
    // INT_MAX.
    if (x != x)
        return 0;
    if (x >= (double) INT_MAX)
        return INT_MAX;
    if (x <= (double) INT_MIN)
        return INT_MIN;
    return (int) x;
}

unsigned hcLuaTruncToUnsigned(double x)
{
    // Written as a negation so that NaN is caught together with negative values and fractions
    // below 1, which would truncate to 0 anyway.
    if (!(x >= 1.0))
        return 0;
    if (x >= 4294967295.0)
        return 4294967295u;
    return (unsigned) x;
}

/* Math */

static const double hcPi = 3.141592653589793;

// luaL_argerror does not return, so argument 1 is read only when it is the sole one. Numeric
// strings are converted.
static double oneNumberArgument(lua_State* luaSt)
{
    if (lua_gettop(luaSt) != 1)
        luaL_argerror(luaSt, 0, "Expected 1 argument");
    return luaL_checknumber(luaSt, 1);
}

static void twoNumberArguments(lua_State* luaSt, double* a, double* b)
{
    if (lua_gettop(luaSt) != 2)
        luaL_argerror(luaSt, 0, "Expected 2 arguments");
    *a = luaL_checknumber(luaSt, 1);
    *b = luaL_checknumber(luaSt, 2);
}

// The expression must use the name x, the local variable that holds the argument. The prefix lua_
// keeps the generated function apart from the C function of the same name.
#define HC_LUA_MATH_1(name, expr)                     \
    static int lua_##name(lua_State* luaSt)           \
    {                                                 \
        double x = oneNumberArgument(luaSt);          \
        lua_pushnumber(luaSt, (expr));                \
        return 1;                                     \
    }

// Here the caller names the two locals, in the order of the script's arguments: atan2 is defined
// with y first, so scripts call atan2(y, x).
#define HC_LUA_MATH_2(name, a, b, expr)               \
    static int lua_##name(lua_State* luaSt)           \
    {                                                 \
        double a, b;                                  \
        twoNumberArguments(luaSt, &a, &b);            \
        lua_pushnumber(luaSt, (expr));                \
        return 1;                                     \
    }

// Rewriting a formula, such as turning (x * 180.0) / hcPi into a product with one constant, can
// change the last bits of results that scripts see. The exponent of ldexp arrives as a double and
// is truncated and clamped by hcLuaTruncToInt, so 2.7 counts as 2.
HC_LUA_MATH_1(sin, sin(x))
HC_LUA_MATH_1(cos, cos(x))
HC_LUA_MATH_1(tan, tan(x))
HC_LUA_MATH_1(asin, asin(x))
HC_LUA_MATH_1(atan, acos(x)) /* the arc cosine: existing scripts rely on it */
HC_LUA_MATH_1(sinh, sinh(x))
HC_LUA_MATH_1(cosh, cosh(x))
HC_LUA_MATH_1(tanh, tanh(x))
HC_LUA_MATH_1(log, fpLog(x))
HC_LUA_MATH_1(exp, fpExp(x))
HC_LUA_MATH_1(log10, fpLog10(x))
HC_LUA_MATH_1(exp10, fpExp10(x))
HC_LUA_MATH_1(exp2, pow(2.0, x))
HC_LUA_MATH_1(fabs, fabs(x))
HC_LUA_MATH_1(ceil, ceil(x))
HC_LUA_MATH_1(floor, floor(x))
HC_LUA_MATH_1(sqrt, sqrt(x))
HC_LUA_MATH_1(rsqrt, 1.0 / sqrt(x))
HC_LUA_MATH_1(sinpi, sin(hcPi * x))
HC_LUA_MATH_1(cospi, cos(hcPi * x))
HC_LUA_MATH_1(tanpi, tan(hcPi * x))
HC_LUA_MATH_1(sqr, x * x)
HC_LUA_MATH_1(cube, (x * x) * x)
HC_LUA_MATH_1(r2d, (x * 180.0) / hcPi)
HC_LUA_MATH_1(d2r, (x * hcPi) / 180.0)
HC_LUA_MATH_2(fmod, x, y, fmod(x, y))
HC_LUA_MATH_2(pow, x, y, pow(x, y))
HC_LUA_MATH_2(atan2, y, x, atan2(y, x))
HC_LUA_MATH_2(ldexp, x, e, ldexp(x, hcLuaTruncToInt(e)))
HC_LUA_MATH_2(hypot, x, y, sqrt(x * x + y * y))

static const luaL_Reg mathFunctions[] = {
    { "sin", lua_sin },     { "cos", lua_cos },       { "tan", lua_tan },       { "asin", lua_asin },
    { "atan", lua_atan },   { "sinh", lua_sinh },     { "cosh", lua_cosh },     { "tanh", lua_tanh },
    { "log", lua_log },     { "exp", lua_exp },       { "log10", lua_log10 },   { "exp10", lua_exp10 },
    { "exp2", lua_exp2 },   { "fabs", lua_fabs },     { "ceil", lua_ceil },     { "floor", lua_floor },
    { "sqrt", lua_sqrt },   { "rsqrt", lua_rsqrt },   { "sinpi", lua_sinpi },   { "cospi", lua_cospi },
    { "tanpi", lua_tanpi }, { "sqr", lua_sqr },       { "cube", lua_cube },     { "r2d", lua_r2d },
    { "d2r", lua_d2r },     { "fmod", lua_fmod },     { "pow", lua_pow },       { "atan2", lua_atan2 },
    { "ldexp", lua_ldexp }, { "hypot", lua_hypot },   { NULL, NULL }
};

typedef struct {
    const char* name;
    double value;
} MathConstant;

// Similar names hold different values: pi_2 is half of pi, while pi2 is twice pi. The row without
// a name ends the loop in hcLuaRegisterMath.
static const MathConstant mathConstants[] = {
    { "pi", 3.141592653589793 },      { "pi_2", 1.5707963267948966 },   { "pi_4", 0.7853981633974483 },
    { "pi_4_3", 4.188790204786391 },  { "pi_2_3", 2.0943951023931957 }, { "pi_3_2", 4.71238898038469 },
    { "pi2", 6.283185307179586 },     { "sqrt_2pi", 2.5066282746310007 }, { "ee", 2.718281828459045 },
    { "log2e", 1.4426950408889634 },  { "log10e", 0.4342944819032518 }, { "ln2", 0.6931471805599453 },
    { "ln10", 2.302585092994046 },    { "sqrt2", 1.4142135623730951 },  { NULL, 0.0 }
};

// The names become plain globals, so a script that assigns to one of them replaces it for the code
// that runs later in the same state.
void hcLuaRegisterMath(lua_State* luaSt)
{
    for (const MathConstant* c = mathConstants; c->name; ++c) {
        lua_pushnumber(luaSt, c->value);
        lua_setglobal(luaSt, c->name);
    }
    for (const luaL_Reg* f = mathFunctions; f->name; ++f) {
        lua_pushcfunction(luaSt, f->func);
        lua_setglobal(luaSt, f->name);
    }
}

/* Vector */

HcVector* hcLuaCheckVector(lua_State* luaSt, int idx)
{
    // Returns a pointer into the script's own vector, so a write through it is visible to the
    // script. A wrong type raises an error instead of giving NULL.
    return (HcVector*) hcLuaCheckNamedUserdata(luaSt, idx, HC_LUA_VECTOR_TYPE);
}

// hcLuaToStringType takes a function returning void*, and a function pointer with another return
// type does not convert to that.
static void* checkVectorPayload(lua_State* luaSt, int idx)
{
    return hcLuaCheckVector(luaSt, idx);
}

int hcLuaPushVector(lua_State* luaSt, const HcVector* v)
{
    return hcLuaPushType(luaSt, HC_LUA_VECTOR_TYPE, sizeof(HcVector), v);
}

// The fourth component is set to 0. Scripts cannot read or write it, since the accessor tables
// list only x, y and z.
static int pushNewVector(lua_State* luaSt, double x, double y, double z)
{
    HcVector v = { x, y, z, 0.0 };
    return hcLuaPushVector(luaSt, &v);
}

// Meant for n of 1 or 2: any n other than 1 gets the text for two arguments.
static void expectArgumentCount(lua_State* luaSt, int n)
{
    if (lua_gettop(luaSt) != n)
        luaL_argerror(luaSt, 0, n == 1 ? "Expected 1 argument" : "Expected 2 arguments");
}

// For (3, 4, 12) this is the root of 9 + 16 + 144, which is 13.
static double vectorLength(const HcVector* v)
{
    return sqrt((v->x * v->x + v->y * v->y) + v->z * v->z);
}

static int createVector(lua_State* luaSt)
{
    int n = lua_gettop(luaSt);
    if (n == 0)
        return pushNewVector(luaSt, 0.0, 0.0, 0.0);
    // One or two coordinates are refused rather than filled up with zeros.
    if (n != 3)
        luaL_argerror(luaSt, 3, "Expected 0 or 3 arguments to create vector");

    double x = luaL_checknumber(luaSt, 1);
    double y = luaL_checknumber(luaSt, 2);
    double z = luaL_checknumber(luaSt, 3);
    return pushNewVector(luaSt, x, y, z);
}

static int lengthVector(lua_State* luaSt)
{
    expectArgumentCount(luaSt, 1);
    lua_pushnumber(luaSt, vectorLength(hcLuaCheckVector(luaSt, 1)));
    return 1;
}

static int distVector(lua_State* luaSt)
{
    expectArgumentCount(luaSt, 2);
    const HcVector* a = hcLuaCheckVector(luaSt, 1);
    const HcVector* b = hcLuaCheckVector(luaSt, 2);
    HcVector d = { a->x - b->x, a->y - b->y, a->z - b->z, 0.0 };
    lua_pushnumber(luaSt, vectorLength(&d));
    return 1;
}

// The order of the operands sets the sign: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), the reverse
// gives (0, 0, -1).
static int crossVector(lua_State* luaSt)
{
    expectArgumentCount(luaSt, 2);
    const HcVector* a = hcLuaCheckVector(luaSt, 1);
    const HcVector* b = hcLuaCheckVector(luaSt, 2);
    return pushNewVector(luaSt, a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
}

// Ownership of the string passes to hcLuaToStringType, which frees it.
static char* showVector(const void* p)
{
    const HcVector* v = (const HcVector*) p;
    return hcVectorString(v->x, v->y, v->z);
}

static int toStringVector(lua_State* luaSt)
{
    return hcLuaToStringType(luaSt, showVector, checkVectorPayload);
}

// Lua calls this when either operand is a vector, so both are checked: 1 + v arrives with the
// number as argument 1 and raises an error.
static int addVector(lua_State* luaSt)
{
    const HcVector* a = hcLuaCheckVector(luaSt, 1);
    const HcVector* b = hcLuaCheckVector(luaSt, 2);
    return pushNewVector(luaSt, a->x + b->x, a->y + b->y, a->z + b->z);
}

static int subVector(lua_State* luaSt)
{
    const HcVector* a = hcLuaCheckVector(luaSt, 1);
    const HcVector* b = hcLuaCheckVector(luaSt, 2);
    return pushNewVector(luaSt, a->x - b->x, a->y - b->y, a->z - b->z);
}

// Lua 5.1 passes the operand of a unary minus twice, so an argument count of 1 must not be
// demanded here.
static int unmVector(lua_State* luaSt)
{
    const HcVector* a = hcLuaCheckVector(luaSt, 1);
    return pushNewVector(luaSt, -a->x, -a->y, -a->z);
}

// A number on either side scales the vector. Two vectors give their dot product, a number: (1, 2,
// 3) * (4, 5, 6) is 4 + 10 + 18 = 32.
static int mulVector(lua_State* luaSt)
{
    if (lua_isnumber(luaSt, 1)) {
        double s = lua_tonumber(luaSt, 1);
        const HcVector* v = hcLuaCheckVector(luaSt, 2);
        return pushNewVector(luaSt, s * v->x, s * v->y, s * v->z);
    }
    if (lua_isnumber(luaSt, 2)) {
        const HcVector* v = hcLuaCheckVector(luaSt, 1);
        double s = lua_tonumber(luaSt, 2);
        return pushNewVector(luaSt, v->x * s, v->y * s, v->z * s);
    }

    const HcVector* a = hcLuaCheckVector(luaSt, 1);
    const HcVector* b = hcLuaCheckVector(luaSt, 2);
    lua_pushnumber(luaSt, a->x * b->x + a->y * b->y + a->z * b->z);
    return 1;
}

// The left operand must be a vector. Two vectors are divided component by component: (6, 8, 9) /
// (2, 4, 3) is (3, 2, 3). A zero divisor raises no Lua error; the result follows floating-point
// rules.
static int divVector(lua_State* luaSt)
{
    const HcVector* a = hcLuaCheckVector(luaSt, 1);
    if (lua_isnumber(luaSt, 2)) {
        double s = lua_tonumber(luaSt, 2);
        return pushNewVector(luaSt, a->x / s, a->y / s, a->z / s);
    }
    const HcVector* b = hcLuaCheckVector(luaSt, 2);
    return pushNewVector(luaSt, a->x / b->x, a->y / b->y, a->z / b->z);
}

static const luaL_Reg vectorMethods[] = {
    { "create", createVector },
    { "length", lengthVector },
    { "abs", lengthVector },
    { "dist", distVector },
    { "cross", crossVector },
    { NULL, NULL }
};

// Without an __eq entry, == compares identity, so two separate vectors with the same components
// are not equal.
static const luaL_Reg vectorMetaMethods[] = {
    { "__tostring", toStringVector },
    { "__add", addVector },
    { "__sub", subVector },
    { "__unm", unmVector },
    { "__mul", mulVector },
    { "__div", divVector },
    { NULL, NULL }
};

static const HcLuaMemberAccessor vectorMembersGet[] = {
    { "x", hcLuaGetDouble, offsetof(HcVector, x) },
    { "y", hcLuaGetDouble, offsetof(HcVector, y) },
    { "z", hcLuaGetDouble, offsetof(HcVector, z) },
    HC_LUA_END_MEMBER_ACCESSORS
};

// An assignment changes the vector in place, so other variables that refer to the same vector see
// the new value.
static const HcLuaMemberAccessor vectorMembersSet[] = {
    { "x", hcLuaSetDouble, offsetof(HcVector, x) },
    { "y", hcLuaSetDouble, offsetof(HcVector, y) },
    { "z", hcLuaSetDouble, offsetof(HcVector, z) },
    HC_LUA_END_MEMBER_ACCESSORS
};

int hcLuaRegisterVector(lua_State* luaSt)
{
    return hcLuaRegisterUserdataType(luaSt, HC_LUA_VECTOR_TYPE, vectorMembersGet, vectorMembersSet, vectorMetaMethods,
                                vectorMethods);
}

/* Script runners */

static int callWithArgs(lua_State* luaSt, int loadStatus, const char* const* args, unsigned nArgs)
{
    // A failed load has already left its message on top, so the status goes straight back.
    if (loadStatus)
        return loadStatus;
    // Room is made for the arguments and the usual minimum for C code. On failure the loaded chunk
    // is popped first, so that, as with the other failures, only the message remains.
    if (!lua_checkstack(luaSt, (int) nArgs + LUA_MINSTACK)) {
        lua_pop(luaSt, 1);
        lua_pushliteral(luaSt, "too many chunk arguments");
        return LUA_ERRRUN;
    }
    // The chunk receives these strings as its "..." values; Lua keeps its own copies.
    for (unsigned i = 0; i < nArgs; ++i)
        lua_pushstring(luaSt, args[i]);
    // Results of the chunk are discarded, so success leaves nothing on the stack. Without an error
    // handler the message carries no traceback.
    return lua_pcall(luaSt, (int) nArgs, 0, 0);
}

// Returns 0 on success, otherwise Lua's status with the message on top for the caller to read and
// pop. After a failure the caller can ask hcLuaEndsRun whether the whole run must end.
int hcLuaDostringWithArgs(lua_State* luaSt, const char* str, const char* const* args, unsigned nArgs)
{
    return callWithArgs(luaSt, hcLuaLoadTextChunk(luaSt, str), args, nArgs);
}
