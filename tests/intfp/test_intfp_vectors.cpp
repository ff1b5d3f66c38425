/* The IntFp engine gives the same bits on every target: each entry of
 * tests/data/intfp_vectors.txt (arguments with the engine's results as
 * bit patterns, written on x86-64 after a check against quad precision; see
 * IntFpReference.DISABLED_WriteVectors) is recomputed here and compared bit
 * for bit, the IntFp result and the double wrapper's. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "intfp.h"
#include "test_support.h"

namespace {

struct Function {
    const char* name;
    void (*op)(IntFp*);
    double (*wrapper)(double);
};

const Function kFunctions[] = {
    { "exp", intFpExp, fpExp },
    { "exp10", intFpExp10, fpExp10 },
    { "ln", intFpLn, fpLog },
    { "log10", intFpLog10, fpLog10 },
};

TEST(IntFpVectors, EveryEntryBitForBit)
{
    std::string path = hctest::dataPath("intfp_vectors.txt");
    FILE* in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr) << path;
    char line[256];
    int entries[4] = { 0, 0, 0, 0 };
    int mismatches = 0;
    while (fgets(line, sizeof(line), in)) {
        if (line[0] == '#' || line[0] == '\n') {
            continue;
        }
        char name[16];
        unsigned long long xBits, mantissa, resultBits;
        int exponent;
        unsigned sign;
        ASSERT_EQ(sscanf(line, "%15s %llx %llx %d %x %llx", name, &xBits, &mantissa, &exponent, &sign,
                         &resultBits),
                  6)
            << line;
        int f = 0;
        while (f < 4 && strcmp(kFunctions[f].name, name) != 0) {
            f++;
        }
        ASSERT_LT(f, 4) << line;
        entries[f]++;

        double x;
        uint64_t xb = xBits;
        memcpy(&x, &xb, sizeof(x));
        IntFp v;
        intFpFromDouble(x, &v);
        kFunctions[f].op(&v);
        uint64_t gotMantissa = ((uint64_t)v.mantissa[1] << 32) | v.mantissa[0];
        double r = kFunctions[f].wrapper(x);
        uint64_t gotBits;
        memcpy(&gotBits, &r, sizeof(gotBits));
        bool same = gotMantissa == mantissa && v.exponent == exponent && v.sign == sign && gotBits == resultBits;
        if (!same && mismatches++ < 20) {
            ADD_FAILURE() << "entry: " << line << "got: " << std::hex << gotMantissa << " " << std::dec
                          << v.exponent << " " << std::hex << v.sign << " " << gotBits;
        }
    }
    fclose(in);
    EXPECT_EQ(mismatches, 0);
    for (int f = 0; f < 4; f++) {
        EXPECT_GE(entries[f], 400) << kFunctions[f].name;
    }
}

} // namespace
