/* Child programs started by the tests: an ARM program of the cross build
 * runs under the emulator, as the same processor class with the same
 * /proc/cpuinfo as its parent (emulated_exec.cpp), while host programs
 * start as they are. Natively both are plain runs. */
#include <string>

#include <gtest/gtest.h>

#include "halcyra_util.h"
#include "test_support.h"

namespace {

TEST(ChildPrograms, BuiltProgramSeesTheParentsProcessor)
{
    hctest::RunResult r = hctest::runProgram(HALCYRA_VFP_LEVEL_BIN, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "VFP level: " + std::to_string(hcArmVfpLevel()) + "\n") << r.err;
}

TEST(ChildPrograms, HostProgramsStartAsTheyAre)
{
    hctest::RunResult r = hctest::runProgram("/bin/sh", { "-c", "echo \"$0:$1\"", "a b", "c" });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a b:c\n");
}

} // namespace
