#!/usr/bin/env python3
"""Sends one message to the native-messaging host the way a browser does, and shows the answer.

The host is started with the extension's origin as its first argument, in its own folder, with
the framed request on standard input; the framed response is read from standard output.
"""
import argparse
import json
import os
import struct
import subprocess
import sys

HOST_NAME = "com.okomari.brenvale"


def describe_manifest(host: str, origin: str) -> list:
    """Why the host would refuse this origin by the manifest beside it; empty when it would not."""
    manifest = os.path.join(os.path.dirname(host), f"{HOST_NAME}.json")
    fix = (f"register it with: brenvale-register install --host {host} "
           f"--extension-id {origin.removeprefix('chrome-extension://').rstrip('/')}")
    try:
        with open(manifest, encoding="utf-8") as file:
            content = json.load(file)
    except FileNotFoundError:
        return [f"there is no host manifest beside the host ({manifest}), so it refuses every "
                f"caller; {fix}"]
    except (OSError, ValueError) as e:
        return [f"the host manifest {manifest} cannot be read ({e}); {fix}"]
    allowed = content.get("allowed_origins") if isinstance(content, dict) else None
    if allowed != [origin]:
        return [f"the host manifest {manifest} allows {allowed!r}, not exactly {origin}; {fix}"]
    return []


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="path of the host executable")
    parser.add_argument("--origin", required=True, help="chrome-extension://<id>/")
    parser.add_argument("--launcher", default="", help="command to start the host with, e.g. wine")
    parser.add_argument("request", help="the request as JSON text")
    args = parser.parse_args()

    # The host runs in its own folder, so a path relative to ours would name nothing there.
    host = os.path.abspath(args.host)
    if not os.path.isfile(host):
        print(f"!! there is no host program at {host}")
        return 1
    refusals = describe_manifest(host, args.origin)
    for refusal in refusals:
        print(f"!! {refusal}")

    body = args.request.encode("utf-8")
    command = ([args.launcher] if args.launcher else []) + [host, args.origin]
    print(f"-> {args.request}")
    child = subprocess.run(
        command,
        input=struct.pack("<I", len(body)) + body,
        capture_output=True,
        cwd=os.path.dirname(host),
    )
    out = child.stdout
    problems = []
    if child.returncode != 0:
        problems.append(f"exit status {child.returncode}")
    if child.stderr and not args.launcher:
        problems.append(f"standard error: {child.stderr!r}")
    if len(out) < 4:
        problems.append(f"no response frame ({len(out)} bytes on standard output)")
    else:
        (length,) = struct.unpack("<I", out[:4])
        answer = out[4:]
        if length != len(answer):
            problems.append(f"length {length} announced, {len(answer)} bytes sent")
        print(f"<- {len(answer)} bytes")
        try:
            print(json.dumps(json.loads(answer), indent=2, ensure_ascii=False))
        except ValueError:
            problems.append(f"the answer is not JSON: {answer!r}")
    for problem in problems:
        print(f"!! {problem}")
    return 1 if problems or refusals else 0


if __name__ == "__main__":
    sys.exit(main())
