"""The includes point one way: nothing below the run sequence (worker/)
includes its headers, the files of the support library (src/) and of the
evaluation library (separation/) use each other without a circle, and the checkpoint's digest uses nothing of the
checkpoint. A unit is a header with the source files of the same name.

Usage: test_layers.py SOURCE_DIR"""
import os
import re
import sys
import unittest

SOURCE_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("HALCYRA_SOURCE_DIR", ".")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(folder):
    path = os.path.join(SOURCE_DIR, folder)
    for dirpath, _, names in os.walk(path):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(dirpath, name)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return [os.path.basename(m) for m in INCLUDE.findall(f.read())]


def unit(name):
    return os.path.splitext(os.path.basename(name))[0]


def unit_graph(folder):
    """Each unit of folder and the units of the same folder it includes."""
    files = list(sources(folder))
    units = {unit(f) for f in files}
    graph = {u: set() for u in units}
    for f in files:
        for header in includes(f):
            if unit(header) in units and unit(header) != unit(f):
                graph[unit(f)].add(unit(header))
    return graph


def circle(graph):
    """One circle of the graph as a list of units, or None."""
    state = {}

    def visit(u, path):
        state[u] = "open"
        path.append(u)
        for v in sorted(graph[u]):
            if state.get(v) == "open":
                return path[path.index(v):] + [v]
            if v not in state:
                found = visit(v, path)
                if found:
                    return found
        state[u] = "done"
        path.pop()
        return None

    for u in sorted(graph):
        if u not in state:
            found = visit(u, [])
            if found:
                return found
    return None


class Layers(unittest.TestCase):
    def test_nothing_below_the_run_sequence_includes_it(self):
        worker = {os.path.basename(f) for f in sources("worker") if f.endswith(".h")}
        self.assertTrue(worker)
        for folder in ("intfp", "src", "separation", "tools", "python"):
            for f in sources(folder):
                self.assertEqual(sorted(worker.intersection(includes(f))), [], f)

    def test_the_support_library_has_no_circle(self):
        graph = unit_graph("src")
        self.assertIn("halcyra_terminal", graph)
        self.assertIsNone(circle(graph))

    def test_the_evaluation_library_has_no_circle(self):
        graph = unit_graph("separation")
        self.assertIn("search_model", graph)
        self.assertIsNone(circle(graph))

    def test_the_digest_is_below_the_checkpoint(self):
        graph = unit_graph("separation/src")
        self.assertIn("checkpoint_digest", graph["checkpoint"])
        self.assertNotIn("checkpoint", graph["checkpoint_digest"])

    def test_a_circle_is_found(self):
        self.assertEqual(circle({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}), ["a", "b", "c", "a"])
        self.assertIsNone(circle({"a": {"b"}, "b": set(), "c": {"a", "b"}}))


if __name__ == "__main__":
    unittest.main()
