#!/usr/bin/env python3
"""Whether every failed test of a ctest run failed without printing anything.

Under Wine a test process now and then dies before its first line (no output at all, in a few
hundredths of a second, on a loaded machine); that is Wine not starting it, not the test
failing. Exits 0 when each failed test in LastTest.log has empty output, else 1 (any test that
printed and failed, or no log to read).
  unstarted-tests-only.py build/windows/Testing/Temporary/LastTest.log
"""
import re
import sys


def main():
    try:
        with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
            text = log.read()
    except OSError as error:
        print(f"unstarted-tests-only: {error}", file=sys.stderr)
        return 1
    failed = 0
    # One block a test: its output between the dashes and "<end of output>", then its result.
    for output, result in re.findall(
            r"\nOutput:\n-{10,}\n(.*?)<end of output>\n.*?\nTest (Passed|Failed)", text, re.S):
        if result != "Failed":
            continue
        failed += 1
        if output.strip():
            return 1
    return 0 if failed else 1


if __name__ == "__main__":
    sys.exit(main())
