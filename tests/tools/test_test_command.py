"""scripts/test.sh's closing summary, on stand-in stages: a scratch copy of
the scripts whose set-up, build and stage scripts are stubs, and a small
CTest project as the native tree, one of whose tests skips itself. Every
stage is listed, passed, failed or skipped with the reason and the command
that would run it; under CI=true a skipped part fails the run."""

import os
import shutil
import subprocess
import unittest

from tool_test_support import SOURCE_DIR, TempDirTest, built

STUB = "#!/bin/sh\nROOT=$(cd \"$(dirname \"$0\")/..\" && pwd)\n. \"$ROOT/scripts/require.sh\"\n"
CTEST_PROJECT = """cmake_minimum_required(VERSION 3.16)
project(stand_in NONE)
enable_testing()
add_test(NAME faults.real_boinc_client COMMAND sh -c "echo 'client-test: no client here; skipping'; exit 77")
add_test(NAME ArmFpu.OnlyOnArm COMMAND sh -c "echo 'a.cpp:1: Skipped'; echo 'no processor class given'; exit 77")
set_tests_properties(faults.real_boinc_client ArmFpu.OnlyOnArm PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME runs COMMAND true)
"""


class TestCommandSummary(TempDirTest):
    def setUp(self):
        super().setUp()
        cmake = built("HALCYRA_CMAKE")
        scripts = self.path("tree/scripts")
        os.makedirs(scripts)
        for name in ("test.sh", "require.sh", "ctest-skips.py"):
            shutil.copy(os.path.join(SOURCE_DIR, "scripts", name), scripts)
        stubs = {
            "setup.sh": "", "build.sh": "", "test-asan.sh": 'exit "${ASAN_STATUS:-0}"\n', "test-tsan.sh": "",
            "fuzz.sh": 'skipped_part "fuzzing harnesses" "the whole stage: every libFuzzer harness" '
                       '"clang++ not found" "scripts/fuzz.sh 15"\n',
            "test-arm.sh": "",
        }
        for name, body in stubs.items():
            with open(os.path.join(scripts, name), "w") as f:
                f.write(STUB + body)
            os.chmod(os.path.join(scripts, name), 0o755)
        os.makedirs(self.path("tree/ct"))
        self.write("tree/ct/CMakeLists.txt", CTEST_PROJECT)
        subprocess.run([cmake, "-S", self.path("tree/ct"), "-B", self.path("tree/build")], check=True,
                       stdout=subprocess.DEVNULL, env=self.env)
        # (ctest lies beside cmake)
        self.run_env = dict(self.env, BUILD_DIR=self.path("tree/build"), CI="",
                            PATH=os.path.dirname(cmake) + os.pathsep + os.environ["PATH"])

    def run_test_sh(self, **env):
        return subprocess.run(["sh", self.path("tree/scripts/test.sh")], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, env=dict(self.run_env, **env))

    def summary(self, out):
        return out[out.index("=== test stages\n"):].splitlines()

    def test_every_stage_and_every_skip_with_reason_and_command(self):
        run = self.run_test_sh()
        self.assertEqual(run.returncode, 0, run.stdout)
        build = self.path("tree/build")
        self.assertEqual(self.summary(run.stdout), [
            "=== test stages",
            "passed: native tests",
            "  skipped: test faults.real_boinc_client",
            "    why: client-test: no client here; skipping",
            "    run: (cd %s && ctest -R '^faults\\.real_boinc_client$')" % build,
            "  not here: 1 test matching ^ArmFpu\\.: run on the emulated ARM processors (the 32-bit ARM stage)",
            "passed: AddressSanitizer and UndefinedBehaviorSanitizer",
            "passed: ThreadSanitizer",
            "skipped: fuzzing harnesses",
            "  skipped: the whole stage: every libFuzzer harness",
            "    why: clang++ not found",
            "    run: scripts/fuzz.sh 15",
            "passed: 32-bit ARM",
            "stages: 4 passed, 0 failed, 2 skipped",
        ])

    def test_under_ci_a_skip_fails_the_run(self):
        run = self.run_test_sh(CI="true")
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertEqual(run.stdout.splitlines()[-2:], ["test.sh: under CI every stage must run: 2 skipped",
                                                        "stages: 4 passed, 0 failed, 2 skipped"])

    def test_a_failing_stage_ends_the_run_with_the_summary(self):
        run = self.run_test_sh(ASAN_STATUS="3")
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertEqual(self.summary(run.stdout)[6:], [
            "failed: AddressSanitizer and UndefinedBehaviorSanitizer (exit status 3)",
            "not run: ThreadSanitizer (an earlier stage failed)",
            "not run: fuzzing harnesses (an earlier stage failed)",
            "not run: 32-bit ARM (an earlier stage failed)",
            "stages: 1 passed, 1 failed, 1 skipped",
        ])


if __name__ == "__main__":
    unittest.main()
