#!/usr/bin/env python3
"""The window's list file against the CLI's report on the same files.

Runs the automation test that has veridune.exe save its list (CsvExport.*, in a folder of this
script's), reads the list back with the csv module, runs `veridune-cli --json` on the files the
list must hold, and compares each line with the CLI's record of its file, column by column:
path, size, number of headers, offsets ("0(0), 4096(1000)"), what each image is ("PE32+ x86-64
gui exe; ..."), and the signature result of each ("无签名" or "有签名（尚未验证）").
Runs under the Wine session of the Windows tests (WINEPREFIX, DISPLAY).
  csv_against_cli.py --e2e e2e_tests.exe --cli veridune-cli.exe --exe veridune.exe
"""
import argparse
import csv
import json
import os
import subprocess
import sys
import tempfile

COLUMNS = ["文件", "大小", "文件头数", "偏移", "类型", "签名"]


def windows_path(path):
    return subprocess.check_output(["winepath", "-w", path], text=True).strip()


def kind(image):
    parts = [image["format"]]
    if image["format"] == "other" and image["signature"]:
        parts.append(image["signature"])
    parts += [image[key] for key in ("machine", "subsystem", "kind") if image[key] is not None]
    return " ".join(parts)


def signature(image):
    return "有签名（尚未验证）" if image["signed"] else "无签名"


def expected_row(record):
    images = record["images"]
    return [
        record["path"],
        str(record["size"]),
        str(len(record["offsets"])),
        ", ".join(f"{offset}({offset:X})" for offset in record["offsets"]),
        "; ".join(kind(image) for image in images),
        "; ".join(signature(image) for image in images),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--e2e", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--exe", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="veridune-csv-") as out:
        env = dict(os.environ, VERIDUNE_EXPORT_OUT=windows_path(out), VERIDUNE_EXE=args.exe)
        run = subprocess.run(["wine", args.e2e, "--gtest_filter=CsvExport.*"], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=150)
        output = run.stdout.decode("utf-8", "replace")
        if run.returncode != 0 or "[  PASSED  ] 1 test" not in output:
            print(output, run.stderr.decode("utf-8", "replace"), sep="\n")
            print("the automation test that saves the list failed")
            return 1
        with open(os.path.join(out, "expected.txt"), encoding="utf-8") as listed:
            paths = listed.read().splitlines()
        with open(os.path.join(out, "list.csv"), "rb") as raw:
            data = raw.read()
        if not data.startswith(b"\xef\xbb\xbf"):
            failures.append("no byte-order mark")
        if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
            failures.append("a line that does not end in CR LF")
        rows = list(csv.reader(data.decode("utf-8-sig").splitlines(), strict=True))
        cli = subprocess.run(["wine", args.cli, "--json", *paths], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=60)
        records = [json.loads(line) for line in cli.stdout.decode("utf-8").splitlines()]
        bound = [record for record in records if record["type"] == "bound"]
        if len(bound) != len(paths):
            failures.append(f"the CLI listed {len(bound)} of {len(paths)} files: {records}")
        if rows[:1] != [COLUMNS]:
            failures.append(f"column names {rows[:1]}")
        if len(rows) - 1 != len(paths):
            failures.append(f"{len(rows) - 1} lines for {len(paths)} listed files")
        for row, record in zip(rows[1:], bound):
            want = expected_row(record)
            if row != want:
                failures.append(f"line\n  {row}\nbut the CLI says\n  {want}")
    for failure in failures:
        print(failure)
    print("list file and CLI agree" if not failures else f"{len(failures)} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
