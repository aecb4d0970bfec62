#!/usr/bin/env python3
"""Cases of scripts/check-layers.py: each builds a small source tree and names the directives
the check must report (as path:line), none for a tree that keeps to its layers."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

CASES = [
    ("a layer includes those below it and its own files", {
        "host/run.cc": '#include "host/run.h"\n#include "bridge/exchange.h"\n'
                       '#include "channel/frame.h"\n#include "json/reader.h"\n#include "base/error.h"',
        "register/commands.cc": '#include "channel/frame.h"\n#include "json/reader.h"\n'
                                '#include "contract/host_manifest.h"',
        "channel/frame.cc": '#include "frame.h"\n#include "contract/frame_length.h"',
        "channel/frame.h": "",
    }, []),
    ("an include that points up", {
        "json/reader.h": '#include "bridge/exchange.h"',
        "bridge/exchange.h": "",
    }, ["json/reader.h:1"]),
    ("an include of our own header in angle brackets is resolved from the source root", {
        "json/reader.h": "#include <bridge/exchange.h>\n#include <base/error.h>",
        "bridge/exchange.h": "",
        "base/error.h": "",
        "base/platform.h": "#include <json/json.h>\n#include <error.h>",
    }, ["json/reader.h:1"]),
    ("the contract sits below the channel and both programs", {
        "contract/host_manifest.cc": '#include "json/decode.h"\n#include "channel/native_host.h"',
        "register/check.cc": '#include "contract/descriptor_location.h"\n#include "bridge/outcome.h"',
    }, ["contract/host_manifest.cc:2", "register/check.cc:2"]),
    ("the tool does not reach into the host or the bridge", {
        "register/commands.cc": '#include "json/reader.h"\n#include "host/run.h"\n'
                                '#include "bridge/exchange.h"',
    }, ["register/commands.cc:2", "register/commands.cc:3"]),
    ("base includes nothing of ours", {
        "base/platform.h": '#include "json/reader.h"',
    }, ["base/platform.h:1"]),
    ("an include without folder resolved beside the file", {
        "base/error.h": '#include "reader.h"',
        "base/reader.h": "",
        "json/reader.h": "",
    }, []),
    ("a relative include that climbs into another layer", {
        "json/reader.cc": '#include "../host/run.h"',
        "host/run.h": "",
    }, ["json/reader.cc:1"]),
    ("unit tests beside the code may use the shared helpers, the code itself may not", {
        "bridge/exchange_test.cc": '#include "tests/support/temp_dir.h"',
        "bridge/exchange.cc": '#include "tests/support/temp_dir.h"',
        "tests/support/temp_dir.h": '#include "base/error.h"',
    }, ["bridge/exchange.cc:1"]),
    ("the shared helpers use only base", {
        "tests/support/fake_streams.h": '#include "channel/frame.h"',
    }, ["tests/support/fake_streams.h:1"]),
    ("the black-box tests use no product code", {
        "tests/blackbox/wire_test.cc": '#include "tests/support/temp_dir.h"\n'
                                       '#include "tests/blackbox/frames.h"\n'
                                       '#include "channel/frame.h"\n#include "base/error.h"',
        "tests/blackbox/frames.h": "",
    }, ["tests/blackbox/wire_test.cc:3", "tests/blackbox/wire_test.cc:4"]),
    ("the stand-in uses only base", {
        "tools/bridge-standin/answer.cc": '#include "tools/bridge-standin/answer.h"\n'
                                          '#include "base/error.h"\n#include "json/writer.h"',
    }, ["tools/bridge-standin/answer.cc:3"]),
    ("an include of our own file outside every layer", {
        "host/run.cc": '#include "tests/checks/fixture.h"',
        "tests/checks/fixture.h": "",
    }, ["host/run.cc:1"]),
    ("commented-out and system includes are not ours", {
        "json/reader.cc": '// #include "host/run.h"\n/* #include "host/run.h" */\n'
                          '#include <string>\n#include "gtest/gtest.h"',
    }, []),
    ("only the HTTP client sees the networking library", {
        "bridge/http_client.cc": "#include <boost/beast/http/read.hpp>\n#include <boost/asio/ip/tcp.hpp>",
        "bridge/exchange.cc": "#include <boost/asio/io_context.hpp>",
        "bridge/http_client.h": "#include <boost/beast.hpp>",
        "host/run.cc": '#include "boost/asio.hpp"',
        "json/reader.cc": "#include <boost/json.hpp>",
    }, ["bridge/exchange.cc:1", "bridge/http_client.h:1", "host/run.cc:1"]),
    ("the stand-in and the tests may use the networking library", {
        "tools/bridge-standin/server.cc": "#include <boost/asio/co_spawn.hpp>",
        "tests/blackbox/loopback.cc": "#include <boost/asio.hpp>",
        "bridge/exchange_test.cc": "#include <boost/beast/core.hpp>",
    }, []),
    ("only the platform layer asks whether it is built for Windows", {
        "base/platform-win32.cc": "#ifdef _WIN32\n#endif",
        "base/platform.h": "#if defined(_WIN32)\n#endif",
        "register/entry.cc": "#if defined(_WIN32)\n#elif defined(_WIN64)\n#endif",
        "host/host_main.cc": "  #  ifndef _WIN32 // not here\n#endif",
        "json/utf8.cc": "#if 1 && \\\n    defined(_WIN32)\n#endif",
        "bridge/process.cc": 'const char* name = "_WIN32";\n#define _WIN32_WINNT 0x0A00\n'
                             "#if _WIN32_WINNT\n#endif",
    }, ["host/host_main.cc:1", "json/utf8.cc:1", "register/entry.cc:1", "register/entry.cc:2"]),
    ("tests and tools may ask for the system", {
        "register/wine_test.cc": "#ifdef _WIN32\n#endif",
        "tools/bridge-standin/main.cc": "#ifdef _WIN32\n#endif",
    }, []),
]


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    pathlib.Path(root, path).write_text(text + "\n")
                result = run_check(root)
                reported = sorted(line.split(": ", 1)[0] for line in result.stdout.splitlines()
                                  if ": " in line and ":" in line.split(": ", 1)[0])
                self.assertEqual(reported, sorted(expected), result.stdout + result.stderr)
                self.assertEqual(result.returncode, 1 if expected else 0,
                                 result.stdout + result.stderr)

    def test_a_tree_without_sources_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            pathlib.Path(root, "README.md").write_text("no sources\n")
            self.assertEqual(run_check(root).returncode, 2)


if __name__ == "__main__":
    unittest.main()
