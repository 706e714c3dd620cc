#!/usr/bin/env python3
"""Times commands taking turns: every round runs each command once, in an order of its own,
so that a minute in which other work loads the machine falls on every command alike (hyperfine
runs one command's runs one after the other). Writes the figures as hyperfine's CSV does
(command, mean, stddev, median, user, system, min, max, in seconds), the name in the first
column.

usage: take_turns.py --rounds N [--warmup N] --export-csv FILE NAME=COMMAND...
"""
import argparse
import csv
import random
import resource
import shlex
import statistics
import subprocess
import time

SHELL_CHARACTERS = set("|&;<>()$`*?\"'\\")


def run(command):
    """Wall, user and system seconds of one run; its output is thrown away."""
    argv = None if SHELL_CHARACTERS & set(command) else shlex.split(command)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv if argv else command, shell=argv is None, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--export-csv", required=True)
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    named = [tuple(c.split("=", 1)) for c in args.commands]
    order = random.Random(1)  # the same turns from run to run
    for _ in range(args.warmup):
        for _, command in named:
            run(command)
    times = {name: [] for name, _ in named}
    for _ in range(args.rounds):
        for name, command in order.sample(named, len(named)):
            times[name].append(run(command))
    with open(args.export_csv, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["command", "mean", "stddev", "median", "user", "system", "min", "max"])
        for name, _ in named:
            walls = [t[0] for t in times[name]]
            writer.writerow([name, statistics.mean(walls),
                             statistics.stdev(walls) if len(walls) > 1 else 0.0,
                             statistics.median(walls),
                             statistics.mean(t[1] for t in times[name]),
                             statistics.mean(t[2] for t in times[name]), min(walls), max(walls)])


if __name__ == "__main__":
    main()
