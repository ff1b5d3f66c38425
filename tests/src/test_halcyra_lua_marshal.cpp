/*
 * Tests the layer between Lua values and native memory: an aligned allocator, userdata payloads,
 * named-argument tables, member access and type checks. The allocator tests call
 * hcLuaAlignedRealloc directly, while the fixture tests run short scripts through runLua and
 * compare the error text it returns, an empty string meaning success. The named-argument tests
 * call a native function that fills file-level globals from a table, and the fixture resets those
 * globals before each test. The two panic tests create their own states, because one ends its
 * process and the other leaves its state marked.
 */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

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

// A null pointer passes too, since its address is 0, so the callers check for null before they ask
// for alignment.
bool aligned(const void* p)
{
    return (uintptr_t) p % HC_LUA_ALIGN == 0;
}

TEST(LuaAllocator, AlignedForEverySize)
{
    std::vector<void*> blocks;
    for (size_t n = 1; n <= 300; ++n) {
        // The arguments are those of a Lua allocator: user data, old block, old size, new size. A
        // null block with a nonzero new size asks for a fresh block.
        void* p = hcLuaAlignedRealloc(NULL, NULL, 0, n);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p)) << "size " << n;
        memset(p, 0xA5, n); /* the whole block is usable */
        blocks.push_back(p);
    }
    // Index i holds the block of i + 1 bytes, because the sizes began at 1. The blocks stay
    // allocated until here, so every size was tried at a different address. A new size of 0 frees
    // the block and must return null.
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(hcLuaAlignedRealloc(NULL, blocks[i], i + 1, 0), nullptr);
    // Freeing nothing is allowed as well and gives null.
    EXPECT_EQ(hcLuaAlignedRealloc(NULL, NULL, 0, 0), nullptr);
}

TEST(LuaAllocator, ReallocationKeepsContent)
{
    /* Grow and shrink through sizes that move glibc blocks around, with
     * other blocks allocated in between. */
    const size_t sizes[] = { 5, 17, 64, 1000, 3, 100000, 31, 4096, 1, 250 };
    unsigned char* p = (unsigned char*) hcLuaAlignedRealloc(NULL, NULL, 0, 1);
    p[0] = 0;
    size_t size = 1;
    std::vector<void*> others;
    for (size_t n : sizes) {
        // The pattern depends on the index and on the target size, so bytes left from the round
        // before would not match. For n = 17, byte 2 is 2 * 7 + 17 = 31.
        for (size_t i = 0; i < size; ++i)
            p[i] = (unsigned char) (i * 7 + n);
        // n / 2 + 1 is at least 1, so this is a real allocation in every round, even for n = 1.
        others.push_back(hcLuaAlignedRealloc(NULL, NULL, 0, n / 2 + 1));

        unsigned char* q = (unsigned char*) hcLuaAlignedRealloc(NULL, p, size, n);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(aligned(q)) << "size " << n;
        // Only the part common to both sizes has to survive: going from 1000 to 3 bytes compares
        // 3, and so does growing from 3 to 100000.
        size_t kept = size < n ? size : n;
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(q[i], (unsigned char) (i * 7 + n)) << "byte " << i << " from " << size << " to " << n;
        // Writes to all n bytes, the newly gained ones included, and wipes the pattern before the
        // next round fills in its own.
        memset(q, 0x5A, n);
        p = q;
        size = n;
    }
    hcLuaAlignedRealloc(NULL, p, size, 0);
    for (void* o : others)
        hcLuaAlignedRealloc(NULL, o, 0, 0);
}

using LuaState = hctest::LuaLibraryTest;

TEST_F(LuaState, UserdataPayloadsAreAligned)
{
    /* Every payload the natives get, for both types, among allocations
     * of other sizes; each payload lies inside its userdata block. */
    ASSERT_EQ(runLua(luaSt, "objs = {} "
                            "for i = 1, 200 do "
                            "  objs[#objs + 1] = Vector.create(i, 2 * i, 3 * i) "
                            "  objs[#objs + 1] = string.rep('x', i) "
                            "  if i % 10 == 0 then objs[#objs + 1] = DSFMT.create(i) end "
                            "end"), "");
    lua_getglobal(luaSt, "objs");
    // 200 rounds leave 200 vectors, 200 strings and 20 generators, so n is 420. The strings fail
    // the userdata test below and serve only to vary the allocation sizes.
    int n = (int) lua_objlen(luaSt, -1);
    int vectors = 0, generators = 0;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(luaSt, -1, i);
        if (lua_type(luaSt, -1) == LUA_TUSERDATA) {
            const char* block = (const char*) lua_touserdata(luaSt, -1);
            size_t blockSize = lua_objlen(luaSt, -1);
            // Both lookups are made on every userdata. The one for the wrong type gives null, so v
            // alone decides which size and which type name apply below.
            void* v = hcLuaTestNamedUserdata(luaSt, -1, HC_LUA_VECTOR_TYPE);
            void* g = hcLuaTestNamedUserdata(luaSt, -1, HC_LUA_DSFMT_TYPE);
            size_t size = v ? sizeof(HcVector) : sizeof(dsfmt_t);
            const char* payload = (const char*) (v ? v : g);
            ASSERT_NE(payload, nullptr);
            EXPECT_TRUE(aligned(payload)) << "object " << i;
            // Alignment may move the payload past the start of its block, so its end is compared
            // with the size that Lua reports for the whole block.
            EXPECT_LE(payload + size, block + blockSize);
            EXPECT_EQ(payload, hcLuaCheckNamedUserdata(luaSt, -1, v ? HC_LUA_VECTOR_TYPE : HC_LUA_DSFMT_TYPE));
            if (v) {
                ++vectors;
                // The list is walked in creation order and vector number i was made with y = 2 *
                // i, so the running count predicts the content: the third vector holds 6. An
                // overlap between payloads would show up here.
                EXPECT_EQ(((HcVector*) v)->y, 2.0 * vectors);
            } else {
                ++generators;
            }
        }
        lua_pop(luaSt, 1);
    }
    lua_pop(luaSt, 1);
    EXPECT_EQ(vectors, 200);
    EXPECT_EQ(generators, 20);
}

/* Named arguments, read by a native function that scripts call as f{...}. */
double gNum;
double gOpt;
char gFlag;
const char* gName;
// Receives an address that can be cast straight to HcVector.
void* gVec;

// A row gives the key, the Lua type, the userdata type name or null, whether the key is required,
// and the destination. Destinations are untyped addresses, so the variable must fit the Lua type:
// double for a number, char for a boolean, const char* for a string, void* for a userdata. The end
// marker is needed because no row count is passed.
const HcLuaNamedArgument testArgs[] = {
    { "num", LUA_TNUMBER, NULL, 1, &gNum },
    { "opt", LUA_TNUMBER, NULL, 0, &gOpt },
    { "flag", LUA_TBOOLEAN, NULL, 0, &gFlag },
    { "name", LUA_TSTRING, NULL, 0, &gName },
    { "vec", LUA_TUSERDATA, HC_LUA_VECTOR_TYPE, 0, &gVec },
    HC_LUA_END_NAMED_ARGUMENTS
};

// Reads the table at stack index 1 into the globals and returns no values to the script. A
// rejected table raises a Lua error, so the return is reached only on success.
int namedArgsFunction(lua_State* luaSt)
{
    hcLuaHandleNamedArgumentTable(luaSt, testArgs, hcLuaCheckTable(luaSt, 1));
    return 0;
}

// Gives each destination a starting value that no script in these tests passes, so a test can tell
// an untouched destination from a written one.
class NamedArguments : public LuaState {
protected:
    void SetUp() override
    {
        // The base set-up goes first because the lines after it already use luaSt.
        LuaState::SetUp();
        lua_register(luaSt, "f", namedArgsFunction);
        gNum = -1.0;
        gOpt = 42.0;
        gFlag = 7;
        gName = NULL;
        gVec = NULL;
    }
};

TEST_F(NamedArguments, ValuesReachTheirDestinations)
{
    // v is a global so that the vector stays reachable after the script ends. gVec is a bare
    // address, which does not keep the object from being collected.
    ASSERT_EQ(runLua(luaSt, "v = Vector.create(1, 2, 3) "
                            "f{ num = 1.5, opt = 2, flag = false, name = 'abc', vec = v }"), "");
    EXPECT_EQ(gNum, 1.5);
    EXPECT_EQ(gOpt, 2.0);
    // 0 and not the initial 7: an explicit false is stored, not treated as a missing key.
    EXPECT_EQ(gFlag, 0);
    ASSERT_NE(gName, nullptr);
    EXPECT_STREQ(gName, "abc");
    ASSERT_NE(gVec, nullptr);
    EXPECT_TRUE(aligned(gVec));
    EXPECT_EQ(((HcVector*) gVec)->z, 3.0);
}

// A string that Lua can convert counts as a number, so '8.5' arrives as 8.5. A missing optional
// key leaves its destination alone, which means that defaults must be in place before the call.
TEST_F(NamedArguments, NumericStringIsANumberAndOptionalKeysKeepDefaults)
{
    ASSERT_EQ(runLua(luaSt, "f{ num = '8.5' }"), "");
    EXPECT_EQ(gNum, 8.5);
    EXPECT_EQ(gOpt, 42.0);
    EXPECT_EQ(gFlag, 7);
    EXPECT_EQ(gName, nullptr);
    EXPECT_EQ(gVec, nullptr);
}

// Conversion works in one direction only: a numeric string passes as a number, but the number 5 is
// refused for a string key. A missing required key is reported in another form, as a bad argument
// of the function itself. where() supplies the location prefix for the chunk that was run.
TEST_F(NamedArguments, Rejections)
{
    struct Case {
        const char* code;
        std::string message; /* after the location prefix */
    } cases[] = {
        { "f{ num = true }", "Bad argument for key 'num' in argument #1 (`number' expected, got boolean)" },
        { "f{ num = 'x8' }", "Bad argument for key 'num' in argument #1 (`number' expected, got string)" },
        { "f{ num = 1, flag = 1 }", "Bad argument for key 'flag' in argument #1 (`boolean' expected, got number)" },
        { "f{ num = 1, name = 5 }", "Bad argument for key 'name' in argument #1 (`string' expected, got number)" },
        { "f{ num = 1, vec = DSFMT.create(1) }",
          "Bad argument for key 'vec' in argument #1 (`Vector' expected, got other userdata)" },
        { "f{ num = 1, vec = {} }", "Bad argument for key 'vec' in argument #1 (`Vector' expected, got table)" },
        { "f{ opt = 1 }", "bad argument #1 to 'f' (Missing required named argument 'num')" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runLua(luaSt, c.code), where(c.code) + c.message) << c.code;
}

TEST_F(NamedArguments, BadKeysCollectedIntoOneError)
{
    /* The array element comes first in the traversal (array part). */
    const char* code = "f{ num = 1, extra = 2, 5 }";
    // The bare 5 gets the key 1, which is a number, and that is the type the first line names. The
    // error is raised after all keys were seen, hence the count at the end.
    EXPECT_EQ(runLua(luaSt, code), where(code) + "\n"
                                   "  Unexpected named argument of non-string type 'number'\n"
                                   "  Unknown named argument 'extra'\n"
                                   "  2 bad named arguments found");

    const char* numericKey = "f{ num = 1, ['10'] = 2 }";
    EXPECT_EQ(runLua(luaSt, numericKey), where(numericKey) + "\n"
                                         "  Unexpected named argument of non-string type 'string'\n"
                                         "  1 bad named arguments found");

    // Keys are matched with their case: NUM is unknown, while num still satisfies the required
    // argument.
    const char* caseDiffers = "f{ NUM = 1, num = 1 }";
    EXPECT_EQ(runLua(luaSt, caseDiffers), where(caseDiffers) + "\n"
                                          "  Unknown named argument 'NUM'\n"
                                          "  1 bad named arguments found");
}

TEST_F(NamedArguments, ManyBadKeysDoNotOverflowTheStack)
{
    // One line per bad key makes 9000 lines. If each stayed on the Lua stack until the end, the
    // stack would have to hold them all.
    std::string err = runLua(luaSt, "local t = { num = 1 } for i = 1, 9000 do t['k' .. i] = i end f(t)");
    // The traversal order of string keys is not fixed, so the test looks for one known key and the
    // total instead of the full text.
    EXPECT_NE(err.find("  Unknown named argument 'k9000'\n"), std::string::npos);
    EXPECT_NE(err.find("  9000 bad named arguments found"), std::string::npos);
    EXPECT_EQ(lua_gettop(luaSt), 0);
}

// Lua takes the location from the script line that made the call. Here lua_pcall starts the
// function with no script beneath it, so the message begins with its own newline.
TEST_F(NamedArguments, CalledFromNativeCodeHasNoLocationPrefix)
{
    lua_newtable(luaSt);
    lua_pushnumber(luaSt, 1);
    lua_setfield(luaSt, -2, "num");
    lua_pushnumber(luaSt, 1);
    lua_setfield(luaSt, -2, "other");
    lua_pushcfunction(luaSt, namedArgsFunction);
    // Moves the function below the table, since lua_pcall expects the function first and its
    // arguments above it.
    lua_insert(luaSt, -2);
    ASSERT_NE(lua_pcall(luaSt, 1, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(luaSt, -1), "\n  Unknown named argument 'other'\n  1 bad named arguments found");
    lua_pop(luaSt, 1);
}

TEST_F(LuaState, MemberAccessOfVector)
{
    // Assigning '7' stores the number 7, so the sum is 1 + 5 + 7 = 13. The statements are wrapped
    // in a function called on the spot because luaString evaluates an expression.
    EXPECT_EQ(luaString(luaSt, "(function() local v = Vector.create(1, 2, 3) v.y = 5 v.z = '7' "
                               "return v.x + v.y + v.z end)()"), "13");
    // Methods can be read through an instance, but the writeMethod case below shows that they
    // cannot be replaced through it.
    EXPECT_EQ(luaString(luaSt, "type(Vector.create().length)"), "function");

    const char* readMissing = "return Vector.create().w";
    EXPECT_EQ(runLua(luaSt, readMissing), where(readMissing) + "cannot get member 'w'");
    const char* writeMissing = "Vector.create().w = 1";
    EXPECT_EQ(runLua(luaSt, writeMissing), where(writeMissing) + "cannot set member 'w'");
    const char* writeMethod = "Vector.create().length = 1";
    EXPECT_EQ(runLua(luaSt, writeMethod), where(writeMethod) + "cannot set member 'length'");
    // An assignment handler receives object, key and value, so the bad value is argument 3. Lua
    // finds no name for such a handler and prints '?'.
    const char* writeBad = "Vector.create().x = {}";
    EXPECT_EQ(runLua(luaSt, writeBad), where(writeBad) + "bad argument #3 to '?' (number expected, got table)");

    /* The metatable is hidden behind the methods table. */
    EXPECT_EQ(luaString(luaSt, "getmetatable(Vector.create()) == Vector"), "true");
}

// The check is stricter than the one for named arguments: the string '5' is not taken as a number.
TEST_F(LuaState, ValueTypeExplanations)
{
    struct Case {
        const char* code;
        int type;
        const char* typeName;
        const char* explanation; /* NULL: matches */
    } cases[] = {
        { "return 5", LUA_TNUMBER, NULL, NULL },
        { "return '5'", LUA_TNUMBER, NULL, "Type error: number expected, got string" },
        { "return nil", LUA_TNUMBER, NULL, "Type error: number expected, got nil" },
        { "return {}", LUA_TTABLE, NULL, NULL },
        { "return true", LUA_TTABLE, NULL, "Type error: table expected, got boolean" },
        { "return Vector.create()", LUA_TUSERDATA, HC_LUA_VECTOR_TYPE, NULL },
        { "return DSFMT.create(1)", LUA_TUSERDATA, HC_LUA_VECTOR_TYPE,
          "Type error: userdata Vector expected, got other userdata" },
        { "return 1", LUA_TUSERDATA, HC_LUA_VECTOR_TYPE, "Type error: userdata expected, got number" },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(runLua(luaSt, c.code, 1), "") << c.code;
        int top = lua_gettop(luaSt);
        int rc = hcLuaCheckValueType(luaSt, -1, c.type, c.typeName);
        // On a mismatch the function returns 1 and pushes exactly one string; on a match it
        // returns 0 and leaves the stack as it was. Callers have to pop accordingly.
        if (c.explanation) {
            EXPECT_EQ(rc, 1) << c.code;
            ASSERT_EQ(lua_gettop(luaSt), top + 1);
            EXPECT_STREQ(lua_tostring(luaSt, -1), c.explanation) << c.code;
        } else {
            EXPECT_EQ(rc, 0) << c.code;
            EXPECT_EQ(lua_gettop(luaSt), top);
        }
        lua_settop(luaSt, 0);
    }

    /* A userdata without a metatable says so. */
    lua_newuserdata(luaSt, 8);
    // The missing metatable is noted on stderr, and the explanation is the same as for a userdata
    // of another type. The index passed as -1 is printed as 1, the userdata being the only stack
    // element.
    testing::internal::CaptureStderr();
    EXPECT_EQ(hcLuaCheckValueType(luaSt, -1, LUA_TUSERDATA, HC_LUA_VECTOR_TYPE), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to get metatable from index 1\n");
    EXPECT_STREQ(lua_tostring(luaSt, -1), "Type error: userdata Vector expected, got other userdata");
    lua_settop(luaSt, 0);
}

// EXPECT_EXIT runs the block in a child process, so its exit does not end the test run. An error
// raised outside any protected call goes to the state's panic function. The expected text is a
// regular expression, which is why the parentheses are escaped.
TEST(LuaPanic, UnprotectedErrorReportsAndExits)
{
    EXPECT_EXIT(
        {
            lua_State* luaSt = hcLuaCreateState();
            lua_pushstring(luaSt, "boom");
            lua_error(luaSt);
        },
        ::testing::ExitedWithCode(1), "PANIC: unprotected error in call to Lua API \\(boom\\)\n");
}

} // namespace

namespace {

void* gLight;

// Asks for a light userdata, a type the layer does not handle as a named argument, to bring a call
// to that limit.
int lightArgsFunction(lua_State* luaSt)
{
    static const HcLuaNamedArgument rows[] = {
        { "p", LUA_TLIGHTUSERDATA, NULL, 1, &gLight },
        HC_LUA_END_NAMED_ARGUMENTS
    };
    hcLuaHandleNamedArgumentTable(luaSt, rows, hcLuaCheckTable(luaSt, 1));
    return 0;
}

/* A limit of the layer fails the protected call that reached it, with the
 * PANIC message on the state's own stream and the state marked; the
 * process goes on. */
TEST(LuaPanic, UnsupportedNamedArgumentTypeFailsTheCallAndMarksTheState)
{
    char* text = NULL;
    size_t length = 0;
    FILE* messages = open_memstream(&text, &length);
    ASSERT_NE(messages, nullptr);
    lua_State* luaSt = hcLuaCreateState();
    hcLuaSetMessages(luaSt, messages);
    EXPECT_EQ(hcLuaEndsRun(luaSt), 0);
    lua_pushcfunction(luaSt, lightArgsFunction);
    lua_newtable(luaSt);
    lua_pushlightuserdata(luaSt, &gLight);
    lua_setfield(luaSt, -2, "p");
    EXPECT_EQ(lua_pcall(luaSt, 1, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(hcLuaEndsRun(luaSt), 1);
    // The state is closed before the stream it prints to. text and length are read only after
    // fclose, which completes the buffer, and the buffer then has to be freed here.
    lua_close(luaSt);
    fclose(messages);
    const std::string printed(text, length);
    free(text);
    EXPECT_NE(printed.find("PANIC: in function 'handleNamedArgumentTable' "), std::string::npos) << printed;
    EXPECT_NE(printed.find("halcyra_lua_marshal.cpp("), std::string::npos) << printed;
    const std::string tail = "): Unhandled named argument type lightuserdata\n";
    // Only the end is compared, because a line number stands before it. Output shorter than the
    // tail is compared whole, which keeps the subtraction from wrapping around.
    EXPECT_EQ(printed.size() >= tail.size() ? printed.substr(printed.size() - tail.size()) : printed, tail);
}

} // namespace
