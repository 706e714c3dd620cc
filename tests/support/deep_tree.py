#!/usr/bin/env python3
"""Makes or removes a tree deeper than any path can name, through folder handles.

usage: deep_tree.py make FOLDER LEVELS [LENGTH]
                                          FOLDER/d/d/.../d, LEVELS folders below FOLDER, each
                                          named with LENGTH letters d (default 1), with a bound
                                          file FOLDER/top.exe and bottom.exe in the deepest
       deep_tree.py remove FOLDER         removes FOLDER and everything below it
"""
import os
import stat
import sys

# Two images of 4096 and 5904 bytes: "MZ", the header offset 128 at 60, "PE\0\0" at 128.
def image(length):
    data = bytearray(length)
    data[0:2] = b"MZ"
    data[60:64] = (128).to_bytes(4, "little")
    data[128:132] = b"PE\0\0"
    return bytes(data)


def write(dir_fd, name, data):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=dir_fd)
    os.write(fd, data)
    os.close(fd)


def make(folder, levels, length):
    os.mkdir(folder)
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    write(fd, "top.exe", image(4096) + image(5904))
    name = "d" * length
    for _ in range(levels):
        os.mkdir(name, dir_fd=fd)
        below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    write(fd, "bottom.exe", image(4096) + image(5904))
    os.close(fd)


def remove(folder):
    if not os.path.lexists(folder):
        return
    # Down through the first folder that is not empty, emptying each level on the way back.
    chain = [os.open(folder, os.O_RDONLY | os.O_DIRECTORY)]
    while chain:
        fd = chain[-1]
        below = None
        for name in os.listdir(fd):
            if stat.S_ISDIR(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode):
                try:
                    os.rmdir(name, dir_fd=fd)
                except OSError:
                    below = name
                    break
            else:
                os.unlink(name, dir_fd=fd)
        if below is None:
            os.close(chain.pop())
        else:
            chain.append(os.open(below, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd))
    os.rmdir(folder)


if __name__ == "__main__":
    if len(sys.argv) in (4, 5) and sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) == 5 else 1)
    elif len(sys.argv) == 3 and sys.argv[1] == "remove":
        remove(sys.argv[2])
    else:
        sys.exit(__doc__)
