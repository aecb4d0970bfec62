#!/usr/bin/env python3
"""Checks that the C++ sources keep to their layers.

  check-layers.py SOURCE_DIR

Each folder below may include, besides its own files, only the folders it is listed with: a
file never includes a layer above it. Unit tests beside the code (*_test.cc), and the fixtures
they share (*_fixture.h), may also use the shared test helpers. In the product, only the HTTP client sees the networking library, and only
the platform layer asks which system it is built for. Prints one line per offending directive
and exits 1 when there is any.
"""

import fnmatch
import os
import re
import sys

LAYERS = {
    "base": (),
    "json": ("base",),
    # What the host and the registration tool must agree on, below both.
    "contract": ("json", "base"),
    "channel": ("contract", "json", "base"),
    "bridge": ("channel", "contract", "json", "base"),
    "host": ("bridge", "channel", "contract", "json", "base"),
    # brenvale-register, beside the host, in rooms from the browsers' own rules up to the
    # commands: what each browser reads and keeps, the system layer, the options, the
    # installation and its changes, check's walk along the chain.
    "register/browsers": ("channel", "contract", "json", "base"),
    "register/system": ("register/browsers", "channel", "contract", "json", "base"),
    "register/options": ("register/browsers", "channel", "contract", "json", "base"),
    "register/installation": ("register/options", "register/system", "register/browsers",
                              "channel", "contract", "json", "base"),
    "register/check": ("register/installation", "register/options", "register/system",
                       "register/browsers", "channel", "contract", "json", "base"),
    "register": ("register/check", "register/installation", "register/options",
                 "register/system", "register/browsers", "channel", "contract", "json", "base"),
    "tools/bridge-standin": ("base",),
    "tests/support": ("base",),
    # An oracle for the built host: it must not share the product's code.
    "tests/blackbox": ("tests/support",),
    # The installer's tests start the installed host from the outside, as a browser does.
    "tests/installer": (),
    # The fuzz targets, on top like host/, hold the product to the black-box oracle.
    "fuzz": ("host", "bridge", "register", "register/browsers", "channel", "contract", "json", "base",
             "tests/support", "tests/blackbox"),
}
PRODUCT = ("base", "json", "contract", "channel", "bridge", "host", "register",
           "register/browsers", "register/system", "register/options", "register/installation",
           "register/check")
BESIDE_CODE_TESTS = ("tests/support",)
NETWORKING_ALLOWED = ("bridge/http_client.cc",)
PLATFORM_TESTS_ALLOWED = ("base/platform*",)
SOURCES = (".cc", ".h", ".cpp", ".hpp", ".ipp", ".inc")

INCLUDE = re.compile(r'#\s*include\s*([<"])([^">]+)[">]')
CONDITION = re.compile(r"#\s*(if|ifdef|ifndef|elif|elifdef|elifndef)\b")
NETWORKING = re.compile(r"boost/(beast|asio)(/|\.hpp$)")
WINDOWS = re.compile(r"\b(_WIN32|_WIN64)\b")


def layer_of(path):
    """The layer folder that holds path (relative, with /), or None."""
    holding = [folder for folder in LAYERS if path.startswith(folder + "/")]
    return max(holding, key=len) if holding else None


def is_test(path):
    name = os.path.basename(path)
    return name.endswith(("_test.cc", "_fixture.h", "_benchmark.cc"))


def uses_test_helpers(path):
    return os.path.basename(path).endswith(("_test.cc", "_fixture.h"))


def directives(text):
    """(line number, directive) for each preprocessor line, continuations joined and
    comments at its end dropped."""
    lines = text.split("\n")
    number = 0
    while number < len(lines):
        start = number
        line = lines[number]
        while line.endswith("\\") and number + 1 < len(lines):
            number += 1
            line = line[:-1] + " " + lines[number]
        number += 1
        stripped = line.strip()
        if stripped.startswith("#"):
            stripped = re.sub(r"/\*.*?\*/", " ", stripped)
            stripped = re.sub(r"//.*", "", stripped)
            yield start + 1, stripped


def resolve(root, including, target, quoted):
    """The included file, relative to root, as the compiler finds it, and whether it is there:
    for a quoted include beside the including file first, then, for either kind, from the
    source root (the include path)."""
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
        if os.path.isfile(os.path.join(root, beside)):
            return beside.replace(os.sep, "/"), True
    from_root = os.path.normpath(target).replace(os.sep, "/")
    return from_root, os.path.isfile(os.path.join(root, from_root))


def check_file(root, path, problems):
    layer = layer_of(path)
    product = layer in PRODUCT and not is_test(path)
    allowed = LAYERS[layer] + (BESIDE_CODE_TESTS if uses_test_helpers(path) else ())
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        text = source.read()
    for number, directive in directives(text):
        where = f"{path}:{number}"
        include = INCLUDE.match(directive)
        if include:
            quoted, target = include.group(1) == '"', include.group(2)
            if product and NETWORKING.search(target) and path not in NETWORKING_ALLOWED:
                problems.append(f"{where}: includes <{target}>; only "
                                f"{', '.join(NETWORKING_ALLOWED)} may use the networking library")
            included, exists = resolve(root, path, target, quoted)
            # A bracketed name that the source root does not hold is the system's or a
            # library's (<string>, <gtest/gtest.h>), found further along the include path.
            if included.startswith("../") or not (quoted or exists):
                continue
            shown = f'"{target}"' if quoted else f"<{target}>"
            target_layer = layer_of(included)
            if target_layer is None:
                if exists:
                    problems.append(f"{where}: includes {shown}, which is in no layer")
            elif target_layer != layer and target_layer not in allowed:
                problems.append(f"{where}: includes {shown}; {layer}/ may include only "
                                + (", ".join(f"{a}/" for a in allowed) or "its own files"))
        elif product and CONDITION.match(directive) and WINDOWS.search(directive):
            if not any(fnmatch.fnmatch(path, p) for p in PLATFORM_TESTS_ALLOWED):
                problems.append(f"{where}: tests {WINDOWS.search(directive).group(1)}; only "
                                "the platform layer (base/platform*) asks for the system")


def main():
    if len(sys.argv) != 2:
        print("usage: check-layers.py SOURCE_DIR", file=sys.stderr)
        return 2
    root = sys.argv[1]
    files = []
    for folder in LAYERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(SOURCES):
                    path = os.path.relpath(os.path.join(directory, name), root)
                    files.append(path.replace(os.sep, "/"))
    files = sorted(set(files))
    if not files:
        print(f"check-layers: no sources in any layer folder under {root}", file=sys.stderr)
        return 2
    problems = []
    for path in files:
        check_file(root, path, problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} directive(s) break the layers")
        return 1
    print(f"{len(files)} files keep to their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
