#!/usr/bin/env python3
"""Cases of scripts/send-message.py against the built host: started from another folder with a
relative --host, and with no manifest beside the host.

  send_message_test.py HOST
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "send-message.py"
ORIGIN = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"
HOST = None


class SendMessage(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="send-message-"))
        self.addCleanup(shutil.rmtree, self.work)
        (self.work / "install").mkdir()
        shutil.copy2(HOST, self.work / "install" / "brenvale-host")
        # No descriptor anywhere: a host that admits the caller answers with Padlink off.
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "XDG_CONFIG_HOME": str(self.work / "config")}

    def send(self):
        return subprocess.run(
            [sys.executable, SCRIPT, "--host", "install/brenvale-host", "--origin", ORIGIN,
             '{"mode":"public","op":"status"}'],
            cwd=self.work, env=self.env, capture_output=True, text=True, timeout=60)

    def test_a_relative_host_is_started_in_its_own_folder(self):
        (self.work / "install" / "com.okomari.brenvale.json").write_text(json.dumps(
            {"name": "com.okomari.brenvale", "allowed_origins": [ORIGIN]}))
        sent = self.send()
        self.assertEqual(sent.returncode, 0, sent.stdout + sent.stderr)
        self.assertIn("Open the selected Brenvale installation and turn Padlink ON.", sent.stdout)
        self.assertNotIn("!!", sent.stdout)

    def test_it_says_when_there_is_no_manifest_beside_the_host(self):
        sent = self.send()
        self.assertEqual(sent.returncode, 1, sent.stdout + sent.stderr)
        manifest = self.work / "install" / "com.okomari.brenvale.json"
        self.assertIn(f"!! there is no host manifest beside the host ({manifest})", sent.stdout)
        self.assertIn("Extension is not registered for this host.", sent.stdout)


if __name__ == "__main__":
    HOST = sys.argv.pop(1)
    unittest.main()
