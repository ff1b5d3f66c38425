"""The example workunit in both parameter formats: examples/
astronomy_parameters.txt (legacy) and astronomy_parameters.lua (script)
give the worker the same model, so the same result block, with and without
fit values on the command line."""

import os
import unittest

from tool_test_support import SOURCE_DIR, TempDirTest, built, result_block, run_worker_runs

EXAMPLES = os.path.join(SOURCE_DIR, "examples")

# The example's own values with q, the first stream's weight and the second
# stream's mu changed, in the layout q, r0, then epsilon mu r theta phi
# sigma per stream.
FIT = ["-np", "14", "-p", "0.65", "10.0", "-1.2", "180", "22", "1.2", "2.8", "3.0",
       "-2.5", "212", "12", "0.8", "-1.0", "1.5"]


class ExampleInBothFormats(TempDirTest):
    def test_both_formats_give_the_same_result_block(self):
        worker = built("HALCYRA_SEPARATION_BIN")
        stars = os.path.join(EXAMPLES, "stars.txt")
        cases = [(fmt, fit) for fit in ((), tuple(FIT)) for fmt in ("txt", "lua")]
        runs = run_worker_runs(self.dir, [
            (worker, ["-a", os.path.join(EXAMPLES, "astronomy_parameters." + fmt), "-s", stars] + list(fit))
            for fmt, fit in cases])
        blocks = {}
        for (fmt, fit), (status, err) in zip(cases, runs):
            with self.subTest(format=fmt, fit=bool(fit)):
                self.assertEqual(status, 0, err)
                blocks[fmt, fit] = result_block(err)
                self.assertEqual(len(blocks[fmt, fit]), 5, err)
                self.assertNotIn("nan", "".join(blocks[fmt, fit]))
        for fit in ((), tuple(FIT)):
            self.assertEqual(blocks["lua", fit], blocks["txt", fit], "fit values: %s" % (fit,))
        # The fit values reached the model (of the script too).
        self.assertNotEqual(blocks["lua", ()], blocks["lua", tuple(FIT)])


if __name__ == "__main__":
    unittest.main()
