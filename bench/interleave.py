#!/usr/bin/env python3
"""Times shell commands side by side: every command once per round, in an order that rotates from
round to round, so that each sees the machine as the others do. hyperfine runs all of one
command's runs before the next command's, so a machine whose speed drifts favours one of them;
this small piece does only what it cannot.

  interleave.py ROUNDS OUT.json NAME=COMMAND...

Each COMMAND runs under sh with its output thrown away; its wall time and the processor time of
everything it started go into OUT.json as {"rounds": ROUNDS, "times": {NAME: [seconds, ...]},
"cpu": {NAME: [seconds, ...]}}, one of each a round.
"""
import json
import resource
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    rounds, out = int(sys.argv[1]), sys.argv[2]
    commands = [argument.split("=", 1) for argument in sys.argv[3:]]
    times = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    for round_ in range(rounds):
        shift = round_ % len(commands)
        for name, command in commands[shift:] + commands[:shift]:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter_ns()
            done = subprocess.run(["sh", "-c", command], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            elapsed = (time.perf_counter_ns() - start) / 1e9
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if done.returncode != 0:
                print(f"interleave: {name} failed with status {done.returncode}", file=sys.stderr)
                return 1
            times[name].append(elapsed)
            cpu[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    with open(out, "w") as f:
        json.dump({"rounds": rounds, "times": times, "cpu": cpu}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
