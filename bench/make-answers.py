#!/usr/bin/env python3
"""Writes the fixed answers that the benchmark's fast bridge serves.

  make-answers.py FOLDER

status-small.json   the size of a real status answer: a few entries in each catalogue
status-16kib.json, status-128kib.json, status-512kib.json, status-1mib.json
                    16 KiB to 1 MiB: two catalogues of as many entries as fit, ASCII labels
status-1mib-text.json  1 MiB, labels full of escapes and multi-byte text
probe.json          the broadcast probe's answer
"""
import json
import os
import sys

LIMIT = 1048576


def status(actions, sounds):
    return {"ok": True, "version": "2.4.0", "backend": "obs", "shield": False, "paused": False,
            "rewardConnected": True, "clipReplay": True, "actions": actions, "soundpads": sounds}


def encode(document, ascii_only):
    return json.dumps(document, separators=(",", ":"), ensure_ascii=ascii_only).encode("utf-8")


def filled(label, ascii_only, size=LIMIT):
    """A status answer of exactly size bytes: entries until the next would not fit, then blanks."""
    actions, sounds = [], []
    length, i = len(encode(status([], []), ascii_only)), 0
    while True:
        target = actions if i % 2 == 0 else sounds
        prefix = "stream-transform:" if target is actions else "sound:"
        entry = {"id": f"{prefix}effect-{i:05d}", "label": label(i)}
        grown = length + len(encode(entry, ascii_only)) + 1
        if grown > size:
            break
        target.append(entry)
        length, i = grown, i + 1
    body = encode(status(actions, sounds), ascii_only)
    return body + b" " * (size - len(body))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    small = status([{"id": "stream-transform:mirror", "label": "Mirror"},
                    {"id": "stream-transform:pixelate", "label": "Pixelate"},
                    {"id": "stream-transform:grayscale", "label": "Black and white"}],
                   [{"id": "sound:airhorn", "label": "Air horn"},
                    {"id": "sound:applause", "label": "Applause"},
                    {"id": "sound:drumroll", "label": "Drum roll"}])
    answers = {
        "status-small.json": encode(small, True),
        **{f"status-{kib}kib.json": filled(lambda i: f"Effect number {i}", True, kib * 1024)
           for kib in (16, 128, 512)},
        "status-1mib.json": filled(lambda i: f"Effect number {i}", True),
        # Escaped quotes, a tab, markup, accents, CJK and an emoji: every kind of string work.
        "status-1mib-text.json": filled(
            lambda i: f"\"Caf\u00e9\" \\ <b>{i}</b>\t\u6771\u4eac \U0001F3B5 \u00fcber", False),
        "probe.json": b'{"ok":true,"stream":true}',
    }
    for name, body in answers.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(body)


if __name__ == "__main__":
    main()
