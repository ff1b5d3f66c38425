#!/usr/bin/python3
"""Lists the tests a CTest run skipped, from its JUnit report, as records
of the test command's summary (scripts/test.sh): one line per skipped test,

    skipped<TAB>STAGE<TAB>test NAME<TAB>REASON<TAB>COMMAND

the reason being the test's own skip message. Tests whose name matches
--elsewhere (a regular expression) run in another stage by design: they are
counted in one note record instead.

    ctest-skips.py JUNIT_FILE STAGE BUILD_DIR [--elsewhere REGEX WHERE]
"""

import os
import re
import sys
import xml.etree.ElementTree as ET


def reason(test):
    """The skip message a test printed: the line after GoogleTest's
    "...: Skipped", else the last line saying "skipping", else CTest's."""
    out = (test.findtext("system-out") or "").splitlines()
    for i, line in enumerate(out[:-1]):
        if line.endswith(": Skipped") and out[i + 1].strip():
            return out[i + 1].strip()
    said = [line.strip() for line in out if "skipping" in line]
    if said:
        return said[-1]
    skipped = test.find("skipped")
    return skipped.get("message", "") if skipped is not None else "no reason given"


def main(argv):
    if len(argv) not in (4, 7) or (len(argv) == 7 and argv[4] != "--elsewhere"):
        sys.stderr.write("usage: ctest-skips.py JUNIT_FILE STAGE BUILD_DIR [--elsewhere REGEX WHERE]\n")
        return 2
    path, stage, build = argv[1:4]
    elsewhere = re.compile(argv[5]) if len(argv) == 7 else None
    try:
        tests = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        sys.stderr.write("ctest-skips.py: cannot read the CTest report %s: %s\n" % (path, e))
        return 1
    moved = 0
    root = os.geteuid() == 0
    for t in tests:
        if t.get("status") != "notrun" or t.find("skipped") is None:
            continue  # run, or disabled on purpose
        name = t.get("name", "?")
        if elsewhere and elsewhere.search(name):
            moved += 1
            continue
        why = reason(t).replace("\t", " ")
        command = "(cd %s && ctest -R '^%s$')" % (build, re.escape(name).replace("'", "'\\''"))
        if not root and re.search(r"root|namespace", why):
            command = "as root: " + command
        print("skipped\t%s\ttest %s\t%s\t%s" % (stage, name, why, command))
    if moved:
        print("note\t%s\t%d %s matching %s\t%s\t" % (stage, moved, "test" if moved == 1 else "tests", argv[5],
                                                    argv[6]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
