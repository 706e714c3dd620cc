#!/usr/bin/env python3
"""Whether every failed test of a ctest run failed because of Wine rather than the test.

Under Wine a test process now and then dies before its first line (no output at all, in a few
hundredths of a second, on a loaded machine): Wine did not start it. Now and then, too, a test
passes whole and its process then dies in Wine's own teardown, the Linux loader stopping it
with "Inconsistency detected by ld.so: dl-fini.c" after the test's last line. Neither is the
test failing. Exits 0 when each failed test in LastTest.log is one of these, else 1 (any other
failure, or no log to read).
  wine-failures-only.py build/windows/Testing/Temporary/LastTest.log
"""
import re
import sys

# GoogleTest's last line of a run in which every test passed (one at least), then only the
# loader's message.
PASSED_THEN_LOADER = re.compile(
    r"\[  PASSED  \] [1-9]\d* tests?\.\s*\n\s*Inconsistency detected by ld\.so: dl-fini\.c: [^\n]*\s*$")


def failed_because_of_wine(output):
    return not output.strip() or PASSED_THEN_LOADER.search(output) is not None


def main():
    try:
        with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
            text = log.read()
    except OSError as error:
        print(f"wine-failures-only: {error}", file=sys.stderr)
        return 1
    failed = 0
    # One block a test: its output between the dashes and "<end of output>", then its result.
    for output, result in re.findall(
            r"\nOutput:\n-{10,}\n(.*?)<end of output>\n.*?\nTest (Passed|Failed)", text, re.S):
        if result != "Failed":
            continue
        failed += 1
        if not failed_because_of_wine(output):
            return 1
    return 0 if failed else 1


if __name__ == "__main__":
    sys.exit(main())
