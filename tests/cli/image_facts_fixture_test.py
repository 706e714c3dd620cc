#!/usr/bin/env python3
"""veridune-cli --json --hash --carve on a folder of joined programs made from Wine's PE files.

usage: image_facts_fixture_test.py VERIDUNE_CLI

Two programs joined, a picture with a program appended, a program stored (uncompressed) in a
zip. The facts must name what was put where, and every carved piece must hash (by Python's
hashlib, and sha256sum where it is installed) to the sha256 reported, and equal the bytes of
the original program.
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def png(width, height):
    rows = b"".join(b"\0" + bytes((x * 7 + y * 3) & 0xFF for x in range(width * 3))
                    for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    cli = sys.argv[1]
    programs = {name: open(os.path.join(WINE, name), "rb").read()
                for name in ("notepad.exe", "winver.exe", "cmd.exe", "version.dll")
                if os.path.exists(os.path.join(WINE, name))}
    if len(programs) < 4:
        print("Wine's x86_64 programs are not installed: skipped")
        return 77
    work = tempfile.mkdtemp()
    try:
        folder = os.path.join(work, "downloads")
        out = os.path.join(work, "carved")
        os.makedirs(folder)
        os.makedirs(out)
        joined = programs["notepad.exe"] + programs["winver.exe"]
        picture = png(40, 30)
        archive_path = os.path.join(folder, "tools.zip")
        with zipfile.ZipFile(archive_path, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("readme.txt", "nothing to see\n")
            archive.writestr("bin/version.dll", programs["version.dll"])
        with open(os.path.join(folder, "setup.exe"), "wb") as f:
            f.write(joined)
        with open(os.path.join(folder, "holiday.png"), "wb") as f:
            f.write(picture + programs["cmd.exe"])
        with open(os.path.join(folder, "plain.exe"), "wb") as f:
            f.write(programs["winver.exe"])  # one header at its start: not listed

        run = subprocess.run([cli, "--json", "-j", "2", "--hash", "--carve", out, folder],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        check(run.returncode == 1, "exit status %d: %s" % (run.returncode, run.stderr))
        records = [json.loads(line) for line in run.stdout.decode().splitlines()]
        # Without --hash the same facts, and no hash at all, not even a null one: --carve
        # does not ask for them.
        carved_unhashed = os.path.join(out, "unhashed")
        os.mkdir(carved_unhashed)
        unhashed = subprocess.run([cli, "--json", "--carve", carved_unhashed, folder],
                                  stdout=subprocess.PIPE, check=False)
        for line in unhashed.stdout.decode().splitlines():
            record = json.loads(line)
            if record["type"] == "bound":
                check("sha256" not in record, "a hash unasked: %s" % line)
                check(all("sha256" not in image for image in record["images"]),
                      "an image's hash unasked: %s" % line)
        bound = {os.path.basename(r["path"]): r for r in records if r["type"] == "bound"}
        check(sorted(bound) == ["holiday.png", "setup.exe", "tools.zip"], "listed: %s" % sorted(bound))

        archive = open(archive_path, "rb").read()
        stored = archive.find(programs["version.dll"])
        expected = {
            "setup.exe": [(0, programs["notepad.exe"], "start", "exe"),
                          (len(programs["notepad.exe"]), programs["winver.exe"], "appended", "exe")],
            "holiday.png": [(len(picture), programs["cmd.exe"], "appended", "exe")],
            "tools.zip": [(stored, programs["version.dll"], "appended", "dll")],
        }
        for name, images in expected.items():
            record = bound.get(name)
            if record is None:
                continue
            source = open(record["path"], "rb").read()
            check(record["sha256"] == sha256(source), "%s: the file's sha256" % name)
            check(len(record["images"]) == len(images), "%s: %d images" % (name, len(record["images"])))
            pieces = [p for p in record["carved"]]
            for k, (offset, program, placement, kind) in enumerate(images):
                image = record["images"][k]
                where = "%s image %d" % (name, k + 1)
                check(image["offset"] == offset, "%s: offset %s, not %d" % (where, image["offset"], offset))
                check(image["format"] == "PE32+" and image["machine"] == "x86-64", where + ": format")
                check(image["kind"] == kind and image["placement"] == placement,
                      "%s: %s %s" % (where, image["kind"], image["placement"]))
                check(image["size"] == len(program) and not image["truncated"], where + ": size")
                check(image["sha256"] == sha256(program), where + ": sha256 is not the program's")
                piece = os.path.join(out, name.split(".")[0], "%s_#%d.%s" % (
                    name.split(".")[0], k + 1, {"exe": "exe", "dll": "dll"}[kind]))
                check(piece in pieces, "%s: %s not among the carved %s" % (where, piece, pieces))
                if os.path.exists(piece):
                    data = open(piece, "rb").read()
                    check(sha256(data) == image["sha256"], where + ": the carved piece's hash")
                    check(data == program, where + ": the carved piece is not the program")
                    if shutil.which("sha256sum"):
                        line = subprocess.run(["sha256sum", piece], stdout=subprocess.PIPE,
                                              check=True).stdout.decode()
                        check(line.split()[0] == image["sha256"], where + ": sha256sum disagrees")
                overlay = image["overlay"]
                end = offset + len(program)
                following = images[k + 1][0] if k + 1 < len(images) else len(source)
                check(overlay == following - end, "%s: overlay %s, not %d" % (where, overlay, following - end))
                if overlay:
                    overlay_file = piece[: -len(kind) - 1] + ".overlay"
                    check(os.path.exists(overlay_file) and
                          open(overlay_file, "rb").read() == source[end:end + overlay],
                          where + ": the overlay file")
        # The zip's central directory follows the DLL: its overlay, carved apart.
        check(bound.get("tools.zip", {}).get("images", [{}])[0].get("overlay", 0) > 0,
              "the zip's directory is no overlay")
    finally:
        shutil.rmtree(work)
    for problem in problems:
        print("FAIL " + problem)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
