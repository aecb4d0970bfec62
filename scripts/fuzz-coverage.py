#!/usr/bin/env python3
"""Edge coverage that a fuzz target's corpus reaches in the product's sources.

  fuzz-coverage.py FUZZER CORPUS...

Runs the libFuzzer program once over the corpus folders with -print_coverage=1 and prints, for
each source file of the product, the edges covered in the functions that the corpus enters, and
the functions of that file it never enters.
"""

import collections
import os
import re
import shutil
import subprocess
import sys

PRODUCT = ("base/", "json/", "channel/", "bridge/", "host/")
FUNCTION = re.compile(r"^(UN)?COVERED_FUNC: hits: (\d+) edges: (\d+)/(\d+) (.*) (\S+):(\d+)$")


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__))) + "/"
    env = dict(os.environ)
    symbolizer = shutil.which("llvm-symbolizer-16") or shutil.which("llvm-symbolizer")
    if symbolizer and "ASAN_SYMBOLIZER_PATH" not in env:
        env["ASAN_SYMBOLIZER_PATH"] = symbolizer
    run = subprocess.run([sys.argv[1], "-runs=0", "-print_coverage=1", *sys.argv[2:]],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         errors="replace", check=False)
    entered = collections.defaultdict(lambda: [0, 0])
    never = collections.defaultdict(list)
    for line in run.stderr.splitlines():
        match = FUNCTION.match(line)
        if not match:
            continue
        uncovered, _, covered, edges, name, path, _ = match.groups()
        if not path.startswith(root):
            continue
        path = path[len(root):]
        if not path.startswith(PRODUCT) or path.endswith("_test.cc"):
            continue
        if uncovered:
            never[path].append(name.split("(")[0])
        else:
            entered[path][0] += int(covered)
            entered[path][1] += int(edges)
    for path in sorted(set(entered) | set(never)):
        covered, edges = entered.get(path, (0, 0))
        share = f"{100 * covered / edges:5.1f}%" if edges else "    -"
        print(f"{path:32} {share} of {edges:4} edges in the functions entered")
        for name in never.get(path, []):
            print(f"{'':32} never entered: {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
