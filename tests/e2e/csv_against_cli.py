#!/usr/bin/env python3
"""The window's list file against the CLI's report on the same files.

Runs the automation test that has veridune.exe save its list (CsvExport.*, in a folder of this
script's), reads the list back with the csv module, runs `veridune-cli --json` on the files the
list must hold, and compares each line with the CLI's record of its file, column by column:
path, size, number of headers, offsets ("0(0), 4096(1000)"), what each image is ("PE32+ x86-64
gui exe; ..."), and the signature result of each as `veridune-cli --json --verify` checks it,
in the window's words (docs/automation.md). Where tests/image/make_signed_fixtures.sh can make
signed programs, two of them joined after an unsigned one are listed too: one with a nested
signature, one whose bytes changed after signing.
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
STATUS_WORDS = {
    "valid": "有效",
    "chain not checked": "证书链未检查",
    "expired": "证书已过期",
    "untrusted root": "根证书不受信任",
    "digest mismatch": "内容与签名不符",
    "bad signature": "签名值无效",
    "malformed": "签名数据损坏",
}
SIGNED_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "detect",
                               "make_signed_fixtures.sh")


def windows_path(path):
    return subprocess.check_output(["winepath", "-w", path], text=True).strip()


def kind(image):
    parts = [image["format"]]
    if image["format"] == "other" and image["signature"]:
        parts.append(image["signature"])
    parts += [image[key] for key in ("machine", "subsystem", "kind") if image[key] is not None]
    return " ".join(parts)


def common_name(name):
    """The CN of an RFC 4514 name, else the whole name, as the window names a signer."""
    for part in name.split(", "):
        if part.startswith("CN="):
            return part[3:]
    return name


def signature(image):
    checked = image.get("authenticode")
    if not image["signed"] or checked is None:
        return "无签名"
    words = []
    for k, result in enumerate(checked["signatures"]):
        text = STATUS_WORDS[result["status"]]
        if k > 0:
            text = ("嵌套签名:" if result["nesting"] > 0 else "签名:") + text
        signer = result["signer"]
        if signer:
            text += f"  签名者:{common_name(signer['subject'])}"
            text += f"  颁发者:{common_name(signer['issuer'])}"
        if result["signing_time"]:
            when = result["signing_time"].replace("T", " ").replace("Z", " UTC")
            text += f"  时间:{when}"
        words.append(text)
    return " / ".join(words)


def signed_files(folder):
    """Signed programs joined after an unsigned one, made in folder: their names, or none
    where the fixtures cannot be made here."""
    fixtures = os.path.join(folder, "fixtures")
    made = subprocess.run(["bash", SIGNED_FIXTURES, fixtures], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    if made.returncode != 0:
        print("no signed files:", made.stderr.decode("utf-8", "replace").strip())
        return []
    cases = {}
    with open(os.path.join(fixtures, "cases.txt"), encoding="utf-8") as listed:
        for line in listed:
            name, file, offset, _ = line.split()
            cases[name] = (file, int(offset))
    if not {"joined", "sha1-nested", "changed-byte"} <= cases.keys():
        return []
    joined, stub_length = cases["joined"]
    with open(os.path.join(fixtures, joined), "rb") as stub_file:
        stub = stub_file.read(stub_length)
    names = []
    for case, name in (("sha1-nested", "签名 安装程序.exe"), ("changed-byte", "changed.exe")):
        with open(os.path.join(fixtures, cases[case][0]), "rb") as signed:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(stub + signed.read())
        names.append(name)
    return names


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
        env = dict(os.environ, VERIDUNE_EXPORT_OUT=windows_path(out), VERIDUNE_EXE=args.exe,
                   VERIDUNE_EXPORT_SIGNED="|".join(signed_files(out)))
        if not env["VERIDUNE_EXPORT_SIGNED"]:
            del env["VERIDUNE_EXPORT_SIGNED"]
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
        cli = subprocess.run(["wine", args.cli, "--json", "--verify", *paths],
                             stdin=subprocess.DEVNULL,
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
