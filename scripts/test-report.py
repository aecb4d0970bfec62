#!/usr/bin/env python3
"""What a ctest run's JUnit file tells a person: each failed test with its assertions and the
command that reruns just that test, and the skipped tests grouped by their reasons.

    test-report.py JUNIT RERUN [STAGE=JUNIT]...

RERUN is the command that runs the stage's tests, to which `-R '^<name>$'` is added, e.g.
"ctest --preset default". scripts/test.sh prints this for each test stage, and names the other
stages' reports: a test skipped here that ran in another stage is listed as run there, and one
that ran in none is a claimed test that did not run, which makes the exit status 1."""

import re
import sys
import xml.etree.ElementTree as ElementTree

# Lines of a failed test's output worth showing: GoogleTest's failures run from "file:line:
# Failure" to the next test's marks; Python's from the traceback or unittest's FAIL: on.
GTEST_FAILURE = re.compile(r"^.*:\d+: (Failure|error:)")
GTEST_END = re.compile(r"^\[  (FAILED|  OK|SKIPPED|RUN) ")
PYTHON_START = re.compile(r"^(Traceback |FAIL: |ERROR: |AssertionError)")
MOST_LINES = 40


def assertions(output):
    lines = output.splitlines()
    shown, inside = [], False
    for line in lines:
        if GTEST_FAILURE.match(line) or PYTHON_START.match(line):
            inside = True
        elif GTEST_END.match(line):
            inside = False
        if inside:
            shown.append(line)
    if not shown:
        # A test of another kind, or one that ended without an assertion (a crash, a timeout):
        # its last lines.
        shown = ["(no assertion failed; the last lines it wrote:)"]
        shown += [line for line in lines if line.strip()][-15:]
    if len(shown) > MOST_LINES:
        shown = shown[:MOST_LINES] + [f"... ({len(shown) - MOST_LINES} more lines in the log)"]
    return shown


def skip_reason(case):
    output = case.findtext("system-out") or ""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        # GoogleTest: "file:line: Skipped" and the message on the lines after it.
        if re.match(r"^.*:\d+: Skipped$", line):
            reason = []
            for more in lines[i + 1:]:
                if more.startswith("[  SKIPPED ]") or not more.strip():
                    break
                reason.append(more.strip())
            if reason:
                return " ".join(reason)
    # A script that skips (exit code 77), or a suite that cannot run here, says why on its last
    # line.
    said = [line.strip() for line in lines if line.strip()]
    if said:
        return re.sub(r"^(SKIP|skipped:)\s+|:? skipped$", "", said[-1])
    skipped = case.find("skipped")
    return skipped.get("message", "no reason given") if skipped is not None else "no reason given"


def read_cases(junit):
    return list(ElementTree.parse(junit).getroot().iter("testcase"))


def listed(names):
    return ", ".join(names[:3]) + (f" and {len(names) - 3} more" if len(names) > 3 else "")


def main():
    junit, rerun, others = sys.argv[1], sys.argv[2], sys.argv[3:]
    try:
        cases = read_cases(junit)
    except (OSError, ElementTree.ParseError) as problem:
        print(f"  (no test report: {problem})")
        return 0
    # Where each test ran in the other stages: the same test may run in several (the black-box
    # suite against the Linux and the Windows host), and skip in those it is not for.
    ran_in = {}
    for other in others:
        stage, _, report = other.partition("=")
        try:
            for case in read_cases(report):
                if case.get("status") in ("run", "fail"):
                    ran_in.setdefault(case.get("name"), stage)
        except (OSError, ElementTree.ParseError):
            continue
    failed = [c for c in cases if c.get("status") == "fail"]
    skipped = [c for c in cases if c.get("status") in ("notrun", "disabled")]
    for case in failed:
        name = case.get("name")
        print(f"  FAILED {name}, after {float(case.get('time') or 0):.1f} s")
        for line in assertions(case.findtext("system-out") or ""):
            print(f"    {line}")
        print(f"    rerun: {rerun} -R '^{re.escape(name)}$' --output-on-failure")
    elsewhere, unrun = {}, [c for c in skipped if c.get("name") not in ran_in]
    for case in skipped:
        if case.get("name") in ran_in:
            elsewhere.setdefault(ran_in[case.get("name")], []).append(case.get("name"))
    for stage, names in elsewhere.items():
        print(f"  {len(names)} skipped here, run by {stage}: {listed(names)}")
    if unrun:
        reasons = {}
        for case in unrun:
            reasons.setdefault(skip_reason(case), []).append(case.get("name"))
        if others:
            print(f"  {len(unrun)} skipped here and run by no stage, which fails the run:")
        else:
            print(f"  {len(unrun)} skipped:")
        for reason, names in sorted(reasons.items(), key=lambda item: -len(item[1])):
            print(f"    {reason}: {listed(names)}")
    return 1 if unrun and others else 0


if __name__ == "__main__":
    sys.exit(main())
