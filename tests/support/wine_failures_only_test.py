#!/usr/bin/env python3
"""scripts/wine-failures-only.py on ctest logs made up of the blocks ctest writes: it lets a
run go on only when every failure is Wine's (a process that printed nothing, or a test that
passed and whose process died in Wine's teardown), and never past a test that failed.
  wine_failures_only_test.py SCRIPT
"""
import os
import subprocess
import sys
import tempfile

LOADER = ("Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: "
          "Assertion `ns != LM_ID_BASE || i == nloaded' failed!\n")
PASSED = ("[ RUN      ] Suite.Case\n[       OK ] Suite.Case (13 ms)\n"
          "[==========] 1 test from 1 test suite ran. (13 ms total)\n[  PASSED  ] 1 test.\n")
FAILED = ("[ RUN      ] Suite.Case\nsome_test.cpp:12: Failure\n[  FAILED  ] Suite.Case (13 ms)\n"
          "[==========] 1 test from 1 test suite ran. (13 ms total)\n[  PASSED  ] 0 tests.\n"
          "[  FAILED  ] 1 test, listed below:\n")


def block(name, output, result):
    return (f"1/2 Testing: {name}\n1/2 Test: {name}\nCommand: \"/usr/bin/wine\" \"t.exe\"\n"
            f"Directory: /tmp\n\"{name}\" start time: Jan 04 12:48 UTC\nOutput:\n"
            f"{'-' * 58}\n{output}<end of output>\nTest time =   0.15 sec\n{'-' * 58}\n"
            f"Test {result}.\n\"{name}\" end time: Jan 04 12:48 UTC\n{'-' * 58}\n\n")


CASES = [  # (what, blocks, status)
    ("a test that passed, then Wine's loader at its exit",
     [("A", PASSED + LOADER, "Failed")], 0),
    ("a process that printed nothing", [("A", "", "Failed")], 0),
    ("both, beside a test that passed", [("A", "", "Failed"), ("B", PASSED + LOADER, "Failed"),
                                         ("C", PASSED, "Passed")], 0),
    ("a test that failed, then Wine's loader", [("A", FAILED + LOADER, "Failed")], 1),
    ("a test that failed beside one of Wine's", [("A", PASSED + LOADER, "Failed"),
                                                 ("B", FAILED, "Failed")], 1),
    ("the loader's line before the end of the test's output",
     [("A", LOADER + PASSED, "Failed")], 1),
    ("no test run, then Wine's loader",
     [("A", "[  PASSED  ] 0 tests.\n" + LOADER, "Failed")], 1),
    ("nothing failed", [("A", PASSED, "Passed")], 1),
]


def main():
    script = sys.argv[1]
    wrong = 0
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "LastTest.log")
        for what, blocks, expected in CASES:
            with open(log, "w", encoding="utf-8") as out:
                out.write("Start testing: Jan 04 12:48 UTC\n" + "-" * 58 + "\n")
                out.writelines(block(*b) for b in blocks)
            status = subprocess.run([sys.executable, script, log]).returncode
            if status != expected:
                print(f"{what}: exit {status}, expected {expected}")
                wrong += 1
        missing = subprocess.run([sys.executable, script, os.path.join(folder, "none.log")],
                                 stderr=subprocess.DEVNULL).returncode
        if missing != 1:
            print(f"no log: exit {missing}, expected 1")
            wrong += 1
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
