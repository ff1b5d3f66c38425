/*
 * Runs Lua snippets against the script library, that is the math globals, Vector and DSFMT, and
 * compares the results with values known or computed in C++. luaNumber and luaString evaluate an
 * expression, while runLua runs statements and returns the error text, empty on success. Globals
 * set by one call stay in the fixture's state, so later calls of the same test can use them. The
 * last two tests do without the fixture: one opens the libraries in a state of its own and the
 * other calls the conversion functions directly.
 */
#include <math.h>

#include <string>

#include <gtest/gtest.h>

#include "halcyra_lua_dsfmt.h"
#include "halcyra_lua_marshal.h"
#include "halcyra_lua_util.h"
#include "lua_test_helpers.h"
#include "test_support.h"

using hctest::luaNumber;
using hctest::luaString;
using hctest::runLua;
using hctest::where;

namespace {

using ScriptLibrary = hctest::LuaLibraryTest;

// In the names with two numbers the first multiplies and the second divides: pi_4_3 is 4 * pi / 3.
// With one number after an underscore it divides, so pi_4 is a quarter of pi, whereas pi2 is twice
// pi.
TEST_F(ScriptLibrary, MathConstants)
{
    struct Case {
        const char* name;
        double value;
    } cases[] = {
        { "pi", M_PI },           { "pi_2", M_PI / 2 },        { "pi_4", M_PI / 4 },
        { "pi_4_3", 4 * M_PI / 3 }, { "pi_2_3", 2 * M_PI / 3 }, { "pi_3_2", 3 * M_PI / 2 },
        { "pi2", 2 * M_PI },      { "sqrt_2pi", sqrt(2 * M_PI) }, { "ee", M_E },
        { "log2e", M_LOG2E },     { "log10e", M_LOG10E },      { "ln2", M_LN2 },
        { "ln10", M_LN10 },       { "sqrt2", M_SQRT2 },
    };
    // The comparison allows a few units in the last place, since a product such as 4 * pi / 3 can
    // round differently when its steps are ordered differently. The check after the loop demands
    // that pi itself is exact.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(luaNumber(luaSt, c.name), c.value) << c.name;
    EXPECT_EQ(luaNumber(luaSt, "pi"), M_PI);
}

// The functions are globals, not members of a table. ldexp drops the fraction of its exponent
// towards zero: 2.9 becomes 2 and gives 3 * 4 = 12, and -1.9 becomes -1 and gives 1.5. fmod keeps
// the sign of the dividend, so fmod(-7, 3) is -1, where Lua's own % operator gives 2. A numeric
// string is accepted as an argument.
TEST_F(ScriptLibrary, MathFunctionsAtKnownPoints)
{
    struct Case {
        const char* code;
        double value;
    } cases[] = {
        { "atan(1)", 0.0 }, /* the arc cosine */
        { "atan(0)", M_PI / 2 },
        { "sqr(-3)", 9.0 },
        { "cube(-2)", -8.0 },
        { "r2d(pi)", 180.0 },
        { "d2r(180)", M_PI },
        { "sin(0)", 0.0 },
        { "cos(0)", 1.0 },
        { "tan(0)", 0.0 },
        { "asin(1)", M_PI / 2 },
        { "sinh(0)", 0.0 },
        { "cosh(0)", 1.0 },
        { "tanh(0)", 0.0 },
        { "exp(0)", 1.0 },
        { "exp(1)", M_E },
        { "log(1)", 0.0 },
        { "log(ee)", 1.0 },
        { "exp10(2)", 100.0 },
        { "exp10(-1)", 0.1 },
        { "log10(1000)", 3.0 },
        { "log10(1e-5)", -5.0 },
        { "exp2(10)", 1024.0 },
        { "fabs(-2.5)", 2.5 },
        { "ceil(1.2)", 2.0 },
        { "floor(-1.2)", -2.0 },
        { "sqrt(16)", 4.0 },
        { "rsqrt(4)", 0.5 },
        { "sinpi(0.5)", 1.0 },
        { "cospi(1)", -1.0 },
        { "tanpi(0)", 0.0 },
        { "fmod(7, 3)", 1.0 },
        { "fmod(-7, 3)", -1.0 },
        { "pow(2, 0.5)", M_SQRT2 },
        { "atan2(1, 0)", M_PI / 2 },
        { "atan2(0, -1)", M_PI },
        { "ldexp(3, 2.9)", 12.0 },
        { "ldexp(3, -1.9)", 1.5 },
        { "hypot(3, 4)", 5.0 },
        { "sqrt('2.25')", 1.5 },
    };
    // Compared without tolerance, so a new row needs a point where the function gives exactly the
    // expected double.
    for (const Case& c : cases)
        EXPECT_EQ(luaNumber(luaSt, c.code), c.value) << c.code;
}

// A wrong count is reported as argument #0, since no single argument is to blame, and a surplus
// argument is an error too. A value of the wrong type is reported with its own position.
TEST_F(ScriptLibrary, MathArgumentErrors)
{
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        { "sin(1, 2)", "bad argument #0 to 'sin' (Expected 1 argument)" },
        { "log()", "bad argument #0 to 'log' (Expected 1 argument)" },
        { "pow(1)", "bad argument #0 to 'pow' (Expected 2 arguments)" },
        { "hypot(1, 2, 3)", "bad argument #0 to 'hypot' (Expected 2 arguments)" },
        { "sqr({})", "bad argument #1 to 'sqr' (number expected, got table)" },
        { "atan2(1, 'x')", "bad argument #2 to 'atan2' (number expected, got string)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runLua(luaSt, c.code), where(c.code) + c.message) << c.code;
}

TEST_F(ScriptLibrary, VectorArithmeticAndPrinting)
{
    ASSERT_EQ(runLua(luaSt, "a = Vector.create(1, 2, 3) b = Vector.create(4, 5, 6)"), "");
    // Vector times vector is the dot product, 1 * 4 + 2 * 5 + 3 * 6 = 32, but vector by vector
    // division goes component by component: 4 / 1, 5 / 2, 6 / 3. The cross product of a and b
    // starts with 2 * 6 - 3 * 5 = -3. The length of (3, 4, 12) is the root of 169, which is 13. A
    // negative zero keeps its sign when printed.
    struct Case {
        const char* code;
        const char* text;
    } cases[] = {
        { "a * b", "32" },
        { "type(a * b)", "number" },
        { "2 * a", "{ 2, 4, 6 }" },
        { "a * 2", "{ 2, 4, 6 }" },
        { "'2' * a", "{ 2, 4, 6 }" },
        { "a + b", "{ 5, 7, 9 }" },
        { "a - b", "{ -3, -3, -3 }" },
        { "-a", "{ -1, -2, -3 }" },
        { "b / 2", "{ 2, 2.5, 3 }" },
        { "b / a", "{ 4, 2.5, 2 }" },
        { "Vector.create()", "{ 0, 0, 0 }" },
        { "Vector.create(0.1, 1e20, -0)", "{ 0.1, 1e+20, -0 }" },
        { "Vector.cross(Vector.create(1, 0, 0), Vector.create(0, 1, 0))", "{ 0, 0, 1 }" },
        { "a:cross(b)", "{ -3, 6, -3 }" },
        { "Vector.create(3, 4, 12):length()", "13" },
        { "Vector.abs(Vector.create(3, 4, 12))", "13" },
        { "Vector.dist(Vector.create(1, 1, 1), Vector.create(4, 5, 1))", "5" },
        { "(a + b).y", "7" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(luaString(luaSt, c.code), c.text) << c.code;

    /* Results are new vectors with a zero fourth component. */
    ASSERT_EQ(runLua(luaSt, "return a + b", 1), "");
    // v points to memory owned by the Lua object, so it is read before the pop, after which the
    // object may be collected.
    HcVector* v = hcLuaCheckVector(luaSt, -1);
    EXPECT_EQ(v->w, 0.0);
    lua_pop(luaSt, 1);
    // The operators left their operand unchanged.
    EXPECT_EQ(luaString(luaSt, "a"), "{ 1, 2, 3 }");
}

// A wrong count for create is blamed on argument #3, whether there are too few or too many. For a
// foreign object the message names the expected type but calls what it got just userdata.
TEST_F(ScriptLibrary, VectorErrors)
{
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        { "Vector.create(1, 2)", "bad argument #3 to 'create' (Expected 0 or 3 arguments to create vector)" },
        { "Vector.create(1, 2, 3, 4)", "bad argument #3 to 'create' (Expected 0 or 3 arguments to create vector)" },
        { "Vector.create(1, 2, {})", "bad argument #3 to 'create' (number expected, got table)" },
        { "Vector.length(5)", "bad argument #1 to 'length' (Vector expected, got number)" },
        { "Vector.length(DSFMT.create(1))", "bad argument #1 to 'length' (Vector expected, got userdata)" },
        { "Vector.dist(Vector.create())", "bad argument #0 to 'dist' (Expected 2 arguments)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runLua(luaSt, c.code), where(c.code) + c.message) << c.code;

    // A number may stand on either side of * and may be a divisor, but it can be neither added to
    // a vector nor divided by one. Only the stable part of the message is searched for.
    EXPECT_NE(runLua(luaSt, "return Vector.create() + 1").find("Vector expected, got number"), std::string::npos);
    EXPECT_NE(runLua(luaSt, "return 1 / Vector.create()").find("Vector expected, got number"), std::string::npos);
}

TEST_F(ScriptLibrary, DsfmtMatchesTheLibrary)
{
    /* The same seed gives the library's own sequence, in every range. */
    alignas(16) dsfmt_t ref;
    // The reference and the script's generator start from the same seed and must stay in step:
    // each draw on one side needs its match on the other. The state is aligned to 16 bytes because
    // dSFMT may work on it with 128-bit instructions.
    dsfmt_init_gen_rand(&ref, 1234);
    ASSERT_EQ(runLua(luaSt, "g = DSFMT.create(1234)"), "");
    for (int i = 0; i < 600; ++i) {
        double expected;
        const char* code;
        // The ranges take turns on one state, since each draw uses up one value whichever end
        // points it includes. Both call styles are used as well: g:f() is the same as DSFMT.f(g).
        switch (i % 4) {
            case 0: expected = dsfmt_genrand_close1_open2(&ref); code = "g:genrandClose1Open2()"; break;
            case 1: expected = dsfmt_genrand_close_open(&ref); code = "DSFMT.genrandCloseOpen(g)"; break;
            case 2: expected = dsfmt_genrand_open_close(&ref); code = "g:genrandOpenClose()"; break;
            default: expected = dsfmt_genrand_open_open(&ref); code = "g:genrandOpenOpen()"; break;
        }
        ASSERT_EQ(luaNumber(luaSt, code), expected) << "draw " << i;
    }

    dsfmt_init_gen_rand(&ref, 77);
    double u = dsfmt_genrand_open_open(&ref);
    // The three variables are initialised from left to right, so the draws come in the order x, y,
    // z. The script's function has to use them up in that order too.
    double ux = dsfmt_genrand_open_open(&ref), uy = dsfmt_genrand_open_open(&ref), uz = dsfmt_genrand_open_open(&ref);
    double scaled = dsfmt_genrand_open_open(&ref);
    ASSERT_EQ(runLua(luaSt, "h = DSFMT.create(77)"), "");
    EXPECT_EQ(luaNumber(luaSt, "h:random()"), u);
    ASSERT_EQ(runLua(luaSt, "p = h:randomUnitPoint()"), "");
    // A draw u between 0 and 1 is mapped to 2 * u - 1, between -1 and 1, so 0.25 becomes -0.5. The
    // point is kept in p because calling the function again for each coordinate would draw new
    // values.
    EXPECT_EQ(luaNumber(luaSt, "p.x"), 2.0 * ux - 1.0);
    EXPECT_EQ(luaNumber(luaSt, "p.y"), 2.0 * uy - 1.0);
    EXPECT_EQ(luaNumber(luaSt, "p.z"), 2.0 * uz - 1.0);
    // The range formula is low + (high - low) * u, so a draw of 0.5 would give 15. This is the
    // fifth draw from h, after one for random() and three for the point, just as scaled is the
    // fifth from ref.
    EXPECT_EQ(luaNumber(luaSt, "h:random(10, 20)"), 10.0 + 10.0 * scaled);
}

// If the two shared one state, the first 1000 draws would have moved b along as well and the
// comparison would fail. The last check uses another seed, so a generator that ignores its seed
// does not pass.
TEST_F(ScriptLibrary, DsfmtGeneratorsAreIndependent)
{
    /* b draws only after a drew all of its values. */
    ASSERT_EQ(runLua(luaSt, "a = DSFMT.create(99) b = DSFMT.create(99) "
                            "local first = {} "
                            "for i = 1, 1000 do first[i] = a:genrandCloseOpen() end "
                            "for i = 1, 1000 do "
                            "  if b:genrandCloseOpen() ~= first[i] then error('differ at ' .. i) end "
                            "end "
                            "if DSFMT.create(100):genrandCloseOpen() == first[1] then error('seed ignored') end"),
              "");
}

TEST_F(ScriptLibrary, DsfmtDraws)
{
    // The fixed seed makes the run repeatable, and the results are checked by their properties.
    // The range test is written as "not (inside)" so that a NaN, for which both comparisons are
    // false, fails it too. The allowed error of the length grows with the scale: 1e-15 at length 1
    // and 1e-14 at length 3. Over 2000 rounds each list item has to turn up at least once.
    ASSERT_EQ(runLua(luaSt, "g = DSFMT.create(5) "
                            "local list, seen = { 'a', 'b', 'c' }, {} "
                            "for i = 1, 2000 do "
                            "  local u = g:random(-3, 2) "
                            "  if not (u > -3 and u < 2) then error('random range ' .. u) end "
                            "  local v = g:randomUnitVector() "
                            "  if fabs(v:length() - 1) > 1e-15 then error('length ' .. v:length()) end "
                            "  local w = g:randomVector(3) "
                            "  if fabs(w:length() - 3) > 1e-14 then error('scaled ' .. w:length()) end "
                            "  local p = g:randomUnitPoint() "
                            "  if fabs(p.x) >= 1 or fabs(p.y) >= 1 or fabs(p.z) >= 1 then error('point') end "
                            "  seen[g:randomListItem(list)] = true "
                            "  if type(g:randomBool()) ~= 'boolean' then error('bool') end "
                            "end "
                            "if not (seen.a and seen.b and seen.c) then error('items') end"),
              "");
    EXPECT_EQ(luaString(luaSt, "DSFMT.create(1)"), "DSFMT");
    // Without a seed the value cannot be predicted, so only its upper bound is checked.
    EXPECT_EQ(luaString(luaSt, "DSFMT.create():random() < 1"), "true");
}

// The counts in the messages are not meant alike. For random, 0 or 2 leaves out the generator, so
// DSFMT.random(g, 1) has one argument too few or too many. For randomVector, 1 or 2 includes the
// generator, so g with two numbers makes three and is refused.
TEST_F(ScriptLibrary, DsfmtErrors)
{
    ASSERT_EQ(runLua(luaSt, "g = DSFMT.create(5)"), "");
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        { "DSFMT.create(1, 2)", "bad argument #1 to 'create' (Expected 0 or 1 argument)" },
        { "DSFMT.create('x')", "bad argument #1 to 'create' (number expected, got string)" },
        { "DSFMT.random(g, 1)", "bad argument #1 to 'random' (Expected 0 or 2 arguments)" },
        { "DSFMT.randomVector(g, 1, 2)", "bad argument #3 to 'randomVector' (Expected 1 or 2 arguments)" },
        { "DSFMT.random(Vector.create())", "bad argument #1 to 'random' (DSFMT expected, got userdata)" },
        { "DSFMT.randomListItem(g, 5)", "bad argument #2 to 'randomListItem' (table expected, got number)" },
        { "g:randomListItem({})", "Cannot choose an item from an empty list" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runLua(luaSt, c.code), where(c.code) + c.message) << c.code;

    /* A hole in the list is an error, not a nil result. */
    const char* holes = "for i = 1, 100 do g:randomListItem({ nil, nil, nil, 1 }) end";
    // One item in four is present, so 100 draws are practically certain to meet a hole. Which hole
    // comes first depends on the generator, so all three are accepted.
    std::string err = runLua(luaSt, holes);
    // 23 is the length of "]:1: List item 1 is nil". Shorter text is taken whole, so the
    // subtraction cannot wrap around.
    const std::string tail = err.size() >= 23 ? err.substr(err.size() - 23) : err;
    EXPECT_TRUE(tail == "]:1: List item 1 is nil" || tail == "]:1: List item 2 is nil" ||
                tail == "]:1: List item 3 is nil")
        << err;
}

TEST(ScriptLibraries, ExtraLibrariesAndTheRunnersError)
{
    lua_State* luaSt = hcLuaCreateState();
    hcLuaOpenLibraries(luaSt, 1);
    // The type names are joined into one string: five tables and a function. A library that was
    // not opened would show up in it as nil.
    EXPECT_EQ(luaString(luaSt, "type(io) .. type(os) .. type(package) .. type(debug) .. type(math) .. "
                               "type(dofile)"),
              "tabletabletabletabletablefunction");

    // The return value is the status of the failed call, and the message stays on the stack for
    // the caller to pop. The chunk is named after its own source text, which is why that text
    // appears in the location.
    EXPECT_EQ(hcLuaDostringWithArgs(luaSt, "error('no')", NULL, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(luaSt, -1), "[string \"error('no')\"]:1: no");
    lua_pop(luaSt, 1);
    lua_close(luaSt);
}

// Converting a NaN or an out-of-range double with a plain cast is undefined in C++, so the
// functions clamp instead. Fractions are dropped towards zero, values beyond a limit become that
// limit, and NaN becomes 0. For the unsigned version the lower limit is 0, so -3.0 gives 0, and
// 1e10 gives 4294967295.
TEST(ScriptLibraries, TruncationSaturates)
{
    EXPECT_EQ(hcLuaTruncToInt(2.9), 2);
    EXPECT_EQ(hcLuaTruncToInt(-2.9), -2);
    EXPECT_EQ(hcLuaTruncToInt(1e30), 2147483647);
    // The lowest int is written as a subtraction because the literal 2147483648 does not fit in an
    // int before the minus is applied.
    EXPECT_EQ(hcLuaTruncToInt(-1e30), -2147483647 - 1);
    EXPECT_EQ(hcLuaTruncToInt(NAN), 0);
    EXPECT_EQ(hcLuaTruncToUnsigned(0.5), 0u);
    EXPECT_EQ(hcLuaTruncToUnsigned(-3.0), 0u);
    EXPECT_EQ(hcLuaTruncToUnsigned(7.99), 7u);
    EXPECT_EQ(hcLuaTruncToUnsigned(4294967295.0), 4294967295u);
    EXPECT_EQ(hcLuaTruncToUnsigned(1e10), 4294967295u);
    EXPECT_EQ(hcLuaTruncToUnsigned(NAN), 0u);
}

} // namespace
