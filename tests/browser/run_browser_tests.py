#!/usr/bin/env python3
"""End-to-end tests of brenvale-host through a real Chromium and the sample panel extension.

Everything runs in one temporary folder: a copy of the host beside its own manifest, a fresh
browser profile whose NativeMessagingHosts folder registers the host, a configuration directory
(XDG_CONFIG_HOME) where the bridge stand-in writes its connection descriptor, and the stand-in on
127.0.0.1. Chromium is started once, headless, and driven over the DevTools protocol on a pipe
(fd 3 carries commands to the browser, fd 4 its answers, each message ended by a NUL byte).
Requests go through the extension page's window.panel.send, i.e. chrome.runtime.sendNativeMessage.

Python 3 standard library only. Prints one line per check and exits 1 when any check fails.
"""

import argparse
import base64
import fcntl
import hashlib
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

HOST_NAME = "com.okomari.brenvale"
HERE = Path(__file__).resolve().parent
EXTENSION_DIR = HERE / "extension"
RESPONSE_LIMIT = 1048576  # the largest response body the host may send
TOKEN = "5e" * 32  # the stand-in's token: 64 lower-case hex digits
OTHER_ORIGIN = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"
LISTENING = "Bridge stand-in listening on 127.0.0.1:"
OVERALL_SECONDS = 150

CONNECTED = "Connected to Brenvale."
CONFIRMED = "Action confirmed by Brenvale."
UNSUPPORTED_ACTION = "Unsupported action."
NOT_REACHABLE = "Brenvale is not reachable. Check the selected installation and Padlink switch."
ACTION_UNCONFIRMED = "Action result unconfirmed. Check Brenvale before retrying."
NOT_REGISTERED = "Extension is not registered for this host."
PADLINK_OFF = "Open the selected Brenvale installation and turn Padlink ON."
OFFLINE = "Kick is offline; check whether local replay capture is enabled and running."
BROWSER_FORBIDDEN = "Access to the specified native messaging host is forbidden."
BROWSER_HOST_EXITED = "Native host has exited."
BROWSER_NOT_FOUND = "Specified native messaging host not found."


class Failure(Exception):
    pass


# --------------------------------------------------------------------------------------------
# The host's JSON, as the host writes it: compact, <, > and & (and U+2028, U+2029) escaped.

def host_json(value):
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    for raw, escaped in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                         ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(raw, escaped)
    return text.encode("utf-8")


def raw_json(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def extension_id(manifest):
    der = base64.b64decode(manifest["key"])
    digest = hashlib.sha256(der).hexdigest()[:32]
    return "".join(chr(ord("a") + int(digit, 16)) for digit in digest)


# --------------------------------------------------------------------------------------------
# Chromium over --remote-debugging-pipe.

def high_fd(fd):
    """Moves fd to a number of 10 or more, so that dup2 onto 3 and 4 in the child cannot clash."""
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


class Browser:
    def __init__(self, chromium, profile, extension, env, log_path, more=()):
        """Chromium with its user data in profile: extension loaded from the command line, or
        with extension None none but those its profile keeps; more are further switches."""
        to_browser_r, to_browser_w = (high_fd(fd) for fd in os.pipe())
        from_browser_r, from_browser_w = (high_fd(fd) for fd in os.pipe())
        loaded = ([f"--load-extension={extension}", f"--disable-extensions-except={extension}"]
                  if extension else [])
        args = [
            chromium,
            "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-default-browser-check", "--password-store=basic",
            "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
            f"--user-data-dir={profile}", *loaded, *more,
            "--remote-debugging-pipe", "--window-size=640,900",
            "about:blank",
        ]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def wire_pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.log = open(log_path, "wb")
        # Its own session and process group, so that it and every child can be ended together.
        self.process = subprocess.Popen(
            args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, env=env,
            preexec_fn=wire_pipes, start_new_session=True, close_fds=False)
        for fd in (to_browser_r, from_browser_w):
            os.close(fd)
        self.out = to_browser_w
        self.inp = from_browser_r
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("no answer from the browser in time")
            ready, _, _ = select.select([self.inp], [], [], left)
            if ready:
                chunk = os.read(self.inp, 1 << 20)
                if not chunk:
                    raise Failure("the browser closed its DevTools pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def command(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            written = os.write(self.out, data)
            data = data[written:]
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def evaluate(self, session, expression, timeout=60):
        result = self.command("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
        }, session=session, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise Failure(f"page script failed: {text}")
        return result["result"].get("value")

    def close(self):
        """Ends the browser and everything in its process group."""
        try:
            self.command("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                break
            time.sleep(0.5)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=5)
        for fd in (self.out, self.inp):
            try:
                os.close(fd)
            except OSError:
                pass
        self.log.close()


# --------------------------------------------------------------------------------------------
# The bridge stand-in.

class StandIn:
    def __init__(self, binary, work, config_dir, name, status=None, scenario=None, live=False):
        self.work = work
        self.log_path = work / f"{name}.requests.jsonl"
        args = [str(binary), "--quiet", "--token", TOKEN, "--mode", "public",
                "--config-dir", str(config_dir), "--log", str(self.log_path)]
        if status is not None:
            status_file = work / f"{name}.status.json"
            status_file.write_bytes(status if isinstance(status, bytes) else raw_json(status))
            args += ["--status", str(status_file)]
        if scenario is not None:
            scenario_file = work / f"{name}.scenario.json"
            scenario_file.write_text(json.dumps(scenario))
            args += ["--scenario", str(scenario_file)]
        if live:
            args.append("--live")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline().decode(errors="replace") if ready else ""
        if not line.startswith(LISTENING):
            self.stop()
            raise Failure(f"stand-in {name} did not start: {line!r} "
                          f"{self.process.stderr.read().decode(errors='replace')!r}")
        self.port = int(line[len(LISTENING):])

    def requests(self):
        if not self.log_path.exists():
            return []
        return [json.loads(line) for line in self.log_path.read_text().splitlines() if line]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode


# --------------------------------------------------------------------------------------------
# Catalogues.

PANEL_STATUS = {
    "ok": True, "version": "3.1.4-e2e", "backend": "obs",
    "shield": True, "paused": False, "rewardConnected": True, "clipReplay": False,
    "uptime": 1234,  # not a member the host knows: left out
    "actions": [
        {"id": "stream-transform:mirror", "label": "Mirror"},
        {"id": "stream-transform:retro", "label": "Retro <VHS> & grain"},
        {"id": "sound:airhorn", "label": "In the wrong list"},
        {"id": "stream-transform:mirror", "label": "Same id again"},
        {"id": "stream-transform:empty-label", "label": ""},
        {"id": "stream-transform:slow-zoom", "label": "Slow zoom \u2014 3\u00d7"},
    ],
    "soundpads": [
        {"id": "sound:airhorn", "label": "Air horn"},
        {"id": "sound:applause-\U0001D11E", "label": "Applause \u266b"},
        {"id": "sound:", "label": "Prefix alone"},
        {"id": "sound:<b>drums</b>", "label": "<img src=x onerror=\"document.title='injected'\">Drum roll"},
    ],
}

PANEL_EXPECTED = {
    "ok": True, "message": CONNECTED,
    "status": {
        "version": "3.1.4-e2e", "backend": "obs",
        "shield": True, "paused": False, "rewardConnected": True, "clipReplay": False,
        "broadcastState": "live",
        "transformations": [
            {"id": "stream-transform:mirror", "label": "Mirror"},
            {"id": "stream-transform:retro", "label": "Retro <VHS> & grain"},
            {"id": "stream-transform:slow-zoom", "label": "Slow zoom \u2014 3\u00d7"},
        ],
        "sounds": [
            {"id": "sound:airhorn", "label": "Air horn"},
            {"id": "sound:applause-\U0001D11E", "label": "Applause \u266b"},
            {"id": "sound:<b>drums</b>", "label": "<img src=x onerror=\"document.title='injected'\">Drum roll"},
        ],
    },
}

SCENES = ["city skyline at dusk", "rain on the window", "neon arcade", "forest trail at noon",
          "harbour lights", "snowy mountain pass", "retro synthwave grid", "quiet library"]


def large_catalogue():
    """500 transformations and 500 sounds with distinct ids and ordinary-length labels."""
    transformations = [{"id": f"stream-transform:scene-{i:03d}",
                        "label": f"Scene {i + 1}: slow pan across the {SCENES[i % len(SCENES)]}"}
                       for i in range(500)]
    sounds = [{"id": f"sound:clip-{i:03d}-{SCENES[i % len(SCENES)].split()[0]}",
               "label": f"Sound {i + 1} - {SCENES[(i * 3) % len(SCENES)]} ambience"}
              for i in range(500)]
    return transformations, sounds


def status_record(transformations, sounds, version="5.0.0"):
    return {"version": version, "backend": "none", "shield": False, "paused": False,
            "rewardConnected": False, "clipReplay": True, "broadcastState": "unknown",
            "transformations": transformations, "sounds": sounds}


def bridge_status(record):
    return {"ok": True, "version": record["version"], "backend": record["backend"],
            "shield": record["shield"], "paused": record["paused"],
            "rewardConnected": record["rewardConnected"], "clipReplay": record["clipReplay"],
            "actions": record["transformations"], "soundpads": record["sounds"]}


def escaping_catalogue(target):
    """A status record whose host response is exactly `target` bytes once <, > and & are escaped.

    Labels are mostly '<', '>' and '&' (six bytes each when escaped); the last label is padded
    with letters (one byte each) to hit the size exactly. Back end "none": no broadcast probe.
    """
    heavy = ("<&>" * 170)[:500]  # 500 characters, 3000 bytes escaped
    sounds = []

    def size():
        return len(host_json({"ok": True, "message": CONNECTED,
                              "status": status_record([], sounds)}))

    while target - size() > 3600:
        sounds.append({"id": f"sound:noise-{len(sounds):03d}", "label": heavy})
    while size() < target:
        sounds.append({"id": f"sound:pad-{len(sounds):03d}", "label": "x"})
        gap = target - size()
        if gap < 0:
            raise Failure("cannot build a catalogue of that size")
        sounds[-1]["label"] = "x" * (1 + min(gap, 511))
    if size() != target:
        raise Failure(f"catalogue of {size()} bytes, wanted {target}")
    return status_record([], sounds)


# --------------------------------------------------------------------------------------------
# Bookkeeping of results.

class Results:
    def __init__(self):
        self.failed = 0
        self.count = 0

    def check(self, name, passed, got=None):
        self.count += 1
        if passed:
            print(f"PASS  {name}", flush=True)
        else:
            self.failed += 1
            shown = got if isinstance(got, str) else json.dumps(got, ensure_ascii=False)
            if len(shown) > 600:
                shown = shown[:600] + f"... ({len(shown)} characters)"
            print(f"FAIL  {name}\n      got: {shown}", flush=True)

    def error(self, name, exc):
        self.count += 1
        self.failed += 1
        print(f"FAIL  {name}\n      error: {exc}", flush=True)


def differences(got, expected, path="response"):
    """The first few places where two JSON values differ, as short texts."""
    out = []
    if isinstance(expected, dict) and isinstance(got, dict):
        for key in expected:
            if key not in got:
                out.append(f"{path}.{key} missing")
            else:
                out += differences(got[key], expected[key], f"{path}.{key}")
        out += [f"{path}.{key} unexpected: {json.dumps(got[key])[:80]}" for key in got if key not in expected]
    elif isinstance(expected, list) and isinstance(got, list):
        if len(got) != len(expected):
            out.append(f"{path}: {len(got)} entries, expected {len(expected)}")
        for i, (g, e) in enumerate(zip(got, expected)):
            out += differences(g, e, f"{path}[{i}]")
            if len(out) > 5:
                break
    elif got != expected or type(got) is not type(expected):
        out.append(f"{path}: {json.dumps(got, ensure_ascii=False)[:120]} "
                   f"instead of {json.dumps(expected, ensure_ascii=False)[:120]}")
    return out[:6]


# --------------------------------------------------------------------------------------------
# The run.

class Run:
    def __init__(self, args, temp):
        self.args = args
        self.temp = temp
        self.results = Results()
        manifest = json.loads((EXTENSION_DIR / "manifest.json").read_text())
        self.extension_id = extension_id(manifest)
        self.origin = f"chrome-extension://{self.extension_id}/"

        self.host_dir = temp / "host"
        self.host_dir.mkdir()
        self.host = self.host_dir / "brenvale-host"
        shutil.copy2(args.host, self.host)  # a copy, so that its own manifest sits beside it
        self.host_manifest = self.host_dir / f"{HOST_NAME}.json"
        self.config = temp / "config"
        # Chromium's own folder below the configuration directory, where brenvale-register
        # registers the host for it.
        self.profile = self.config / "chromium"
        (self.profile / "NativeMessagingHosts").mkdir(parents=True)
        self.browser_manifest = self.profile / "NativeMessagingHosts" / f"{HOST_NAME}.json"
        self.descriptor = self.config / "Okomari Brenvale" / "Padlink" / "public.json"
        self.work = temp / "work"
        self.work.mkdir()
        (temp / "home").mkdir()
        self.write_manifest(self.host_manifest, self.origin)
        self.write_manifest(self.browser_manifest, self.origin)

        self.env = dict(os.environ)
        self.env["XDG_CONFIG_HOME"] = str(self.config)  # reaches the host through the browser
        self.env["HOME"] = str(temp / "home")
        self.browser = None
        self.session = None
        self.standins = []

    def write_manifest(self, where, origin):
        where.write_text(json.dumps({
            "name": HOST_NAME, "description": "Brenvale stream control (browser tests)",
            "path": str(self.host), "type": "stdio", "allowed_origins": [origin]}, indent=2))

    def start_standin(self, name, **kwargs):
        standin = StandIn(self.args.standin, self.work, self.config, name, **kwargs)
        self.standins.append(standin)
        return standin

    def stop_standin(self, standin):
        code = standin.stop()
        self.standins.remove(standin)
        return code

    def send(self, request, timeout=60):
        expression = f"window.panel.send({json.dumps(request)})"
        return self.browser.evaluate(self.session, expression, timeout=timeout)

    def run_host_directly(self, request):
        """The host started as the browser starts it, for the size checks' preconditions."""
        body = json.dumps(request).encode()
        done = subprocess.run([str(self.host), self.origin], input=struct.pack("<I", len(body)) + body,
                              capture_output=True, cwd=self.host_dir, env=self.env, timeout=60)
        return done.stdout

    # ---- the checks ----

    def open_panel(self):
        self.browser = Browser(self.args.chromium, self.profile, EXTENSION_DIR, self.env,
                               self.temp / "chromium.log")
        target = self.browser.command("Target.createTarget",
                                      {"url": f"chrome-extension://{self.extension_id}/panel.html"})
        self.session = self.browser.command("Target.attachToTarget",
                                            {"targetId": target["targetId"], "flatten": True})["sessionId"]
        deadline = time.monotonic() + 60
        while True:
            state = self.browser.evaluate(self.session, "JSON.stringify({ready: document.readyState, "
                                          "panel: typeof window.panel, seq: document.getElementById("
                                          "'message') ? document.getElementById('message').dataset.seq : null})")
            state = json.loads(state)
            if state["ready"] == "complete" and state["panel"] == "object" and state["seq"] not in (None, "0"):
                return
            if time.monotonic() > deadline:
                raise Failure(f"the panel did not load and refresh: {state}")
            time.sleep(0.1)

    def check_extension_id(self):
        got = self.browser.evaluate(self.session, "chrome.runtime.id")
        self.results.check(f"extension id from the manifest key is {self.extension_id}",
                           got == self.extension_id, got)

    def check_status_and_actions(self, standin):
        r = self.results
        got = self.send({"mode": "public", "op": "status"})
        response = got.get("response")
        r.check("status: the whole cleaned record arrives, and nothing beyond ok, message, status",
                response == PANEL_EXPECTED, differences(response, PANEL_EXPECTED) if response else got)

        got = self.send({"mode": "public", "op": "action", "id": "obs-clip"})
        response = got.get("response") or {}
        r.check("action obs-clip: confirmed, with no status member at all",
                response == {"ok": True, "message": CONFIRMED}, got)
        last = standin.requests()[-1:]
        r.check("action obs-clip: the bridge got POST /v1/action {\"id\":\"obs-clip\"} with the token",
                bool(last) and last[0]["target"] == "/v1/action"
                and json.loads(last[0]["body"]) == {"id": "obs-clip"} and last[0]["tokenValid"], last)

        before = len(standin.requests())
        for bad in ("warp-drive", "sound:", "stream-transform:x\ny", "OBS-CLIP"):
            got = self.send({"mode": "public", "op": "action", "id": bad})
            r.check(f"action {json.dumps(bad)}: refused by the host with \"{UNSUPPORTED_ACTION}\"",
                    got.get("response") == {"ok": False, "message": UNSUPPORTED_ACTION}, got)
        r.check("refused actions never reach the bridge", len(standin.requests()) == before,
                standin.requests()[before:])

    def panel_click(self, selector, what):
        """Clicks an element of the panel and waits for the outcome it shows."""
        before = self.browser.evaluate(self.session, "document.getElementById('message').dataset.seq")
        clicked = self.browser.evaluate(self.session, f"""(() => {{
            const element = document.querySelector({json.dumps(selector)});
            if (!element) return false;
            element.click();
            return true; }})()""")
        if not clicked:
            raise Failure(f"{what}: no element {selector}")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            shown = json.loads(self.browser.evaluate(self.session, """JSON.stringify((() => {
                const m = document.getElementById('message');
                return {seq: m.dataset.seq, text: m.textContent, result: m.dataset.result,
                        connection: document.getElementById('connection').textContent}; })())"""))
            if shown["seq"] != before:
                return shown
            time.sleep(0.05)
        raise Failure(f"{what}: the panel showed no new outcome")

    def check_panel(self, standin):
        r = self.results
        b, s = self.browser, self.session
        shown = json.loads(b.evaluate(s, """JSON.stringify({
            connection: document.getElementById('connection').textContent,
            version: document.getElementById('version').textContent,
            broadcast: document.getElementById('broadcast').textContent,
            flags: ['shield', 'paused', 'rewardConnected', 'clipReplay'].map(
                f => document.getElementById('flag-' + f).dataset.on === 'true'),
            transformations: [...document.querySelectorAll('#transformations button')].map(
                e => ({id: e.dataset.action, label: e.textContent})),
            sounds: [...document.querySelectorAll('#sounds button')].map(
                e => ({id: e.dataset.action, label: e.textContent})),
            injected: document.querySelectorAll('img, b').length, title: document.title})"""))
        expected_status = PANEL_EXPECTED["status"]
        want = {"connection": "Connected", "version": expected_status["version"], "broadcast": "live",
                "flags": [True, False, True, False],
                "transformations": expected_status["transformations"],
                "sounds": expected_status["sounds"], "injected": 0, "title": "Brenvale stream control"}
        r.check("panel: the first refresh shows the record, pads as buttons, labels as plain text",
                shown == want, differences(shown, want, "panel"))

        b.evaluate(s, "(() => { const m = document.getElementById('mode'); m.value = 'development';"
                      " m.dispatchEvent(new Event('change')); })()")
        shown = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            shown = json.loads(b.evaluate(s, "JSON.stringify({text: document.getElementById('message')"
                                             ".textContent, connection: document.getElementById("
                                             "'connection').textContent})"))
            if shown["text"] == PADLINK_OFF:
                break
            time.sleep(0.05)
        r.check("panel: the development installation (no descriptor) shows its own sentence",
                shown == {"text": PADLINK_OFF, "connection": "Not connected"}, shown)
        b.evaluate(s, "(() => { const m = document.getElementById('mode'); m.value = 'public'; })()")

        count = len(standin.requests())
        shown = self.panel_click("#refresh", "refresh")
        new = standin.requests()[count:]
        r.check("panel: Refresh asks for the status and shows the sentence",
                shown["text"] == CONNECTED and shown["connection"] == "Connected"
                and [q["target"] for q in new] == ["/v1/status", "/v1/obs-status"], [shown, new])

        for selector, action_id in (('#fixed-actions button[data-action="obs-replay"]', "obs-replay"),
                                    ('#sounds button[data-action="sound:airhorn"]', "sound:airhorn")):
            count = len(standin.requests())
            shown = self.panel_click(selector, action_id)
            new = [json.loads(q["body"]) for q in standin.requests()[count:]]
            r.check(f"panel: the {action_id} button sends its id and shows the confirmation",
                    shown["text"] == CONFIRMED and shown["result"] == "ok" and new == [{"id": action_id}],
                    [shown, new])

        self.screenshot()

    def screenshot(self):
        b, s = self.browser, self.session
        height = b.evaluate(s, "Math.ceil(document.body.getBoundingClientRect().bottom) + 12")
        b.command("Emulation.setDeviceMetricsOverride",
                  {"width": 640, "height": int(height), "deviceScaleFactor": 1, "mobile": False}, session=s)
        shot = b.command("Page.captureScreenshot", {"format": "png"}, session=s)
        self.args.artifacts.mkdir(parents=True, exist_ok=True)
        path = self.args.artifacts / "panel.png"
        path.write_bytes(base64.b64decode(shot["data"]))
        self.results.check(f"panel: screenshot saved as {path}",
                           path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", path.stat().st_size)

    def check_refused_action(self):
        scenario = {"/v1/action": {"byId": {"obs-replay": {
            "body": json.dumps({"ok": False, "error": "Replay buffer is offline"})}}}}
        standin = self.start_standin("refusing", scenario=scenario)
        try:
            got = self.send({"mode": "public", "op": "action", "id": "obs-replay"})
            self.results.check("action refused by the bridge with an error text: its mapped sentence",
                               got.get("response") == {"ok": False, "message": OFFLINE}, got)
            got = self.send({"mode": "public", "op": "action", "id": "stop-effects"})
            self.results.check("another action with that bridge is still confirmed",
                               got.get("response") == {"ok": True, "message": CONFIRMED}, got)
        finally:
            self.stop_standin(standin)

    def check_bridge_down(self):
        # The stand-in has gone and removed its descriptor; leave one that names a port where
        # nothing listens. The stopped stand-in's own port may be another test's bridge by now:
        # this one is held, bound and not listening, so it refuses and nobody else gets it.
        refusing = socket.socket()
        refusing.bind(("127.0.0.1", 0))
        port = refusing.getsockname()[1]
        self.descriptor.parent.mkdir(parents=True, exist_ok=True)
        self.descriptor.write_text(json.dumps({"version": 1, "port": port, "token": TOKEN}))
        self.descriptor.chmod(0o600)
        try:
            for op, sentence in (({"op": "status"}, NOT_REACHABLE),
                                 ({"op": "action", "id": "obs-clip"}, ACTION_UNCONFIRMED)):
                got = self.send({"mode": "public", **op})
                self.results.check(f"bridge down ({op['op']}): \"{sentence}\"",
                                   got.get("response") == {"ok": False, "message": sentence}, got)
        finally:
            self.descriptor.unlink()
            refusing.close()

    def check_manifests(self):
        r = self.results
        self.write_manifest(self.host_manifest, OTHER_ORIGIN)
        try:
            got = self.send({"mode": "public", "op": "status"})
            r.check("host manifest allowing another origin: the host refuses the caller",
                    got.get("response") == {"ok": False, "message": NOT_REGISTERED}, got)
        finally:
            self.write_manifest(self.host_manifest, self.origin)

        self.write_manifest(self.browser_manifest, OTHER_ORIGIN)
        try:
            got = self.send({"mode": "public", "op": "status"})
            r.check("browser's manifest allowing another origin: the browser refuses",
                    got == {"error": BROWSER_FORBIDDEN}, got)
        finally:
            self.write_manifest(self.browser_manifest, self.origin)

    def run_register(self, *words):
        """brenvale-register with these words, for the host of this run."""
        return subprocess.run([str(self.args.register), *words, "--host", str(self.host)],
                              env=self.env, capture_output=True, text=True, timeout=60)

    def check_registration_tool(self):
        """brenvale-register registers the host where Chromium looks, check finds every link
        whole, and after uninstall the browser finds no host."""
        if not self.args.register:
            return
        r = self.results

        tool = self.run_register

        self.browser_manifest.unlink()
        self.host_manifest.unlink()
        try:
            installed = tool("install", "--extension-id", f" {self.origin} ", "--browser", "chromium")
            r.check("brenvale-register install (the origin pasted) registers where Chromium looks",
                    installed.returncode == 0 and self.browser_manifest.exists(),
                    installed.stdout + installed.stderr)
            standin = self.start_standin("registered", status=PANEL_STATUS)
            try:
                checked = tool("check", "--browser", "chromium")
                r.check("brenvale-register check: every link holds, the host answers",
                        checked.returncode == 0 and f'"{CONNECTED}"' in checked.stdout,
                        checked.stdout + checked.stderr)
                got = self.send({"mode": "public", "op": "status"})
                r.check("registered by the tool: the panel's status request is answered",
                        (got.get("response") or {}).get("message") == CONNECTED, got)
            finally:
                self.stop_standin(standin)
            removed = tool("uninstall", "--browser", "chromium")
            got = self.send({"mode": "public", "op": "status"})
            r.check(f"after brenvale-register uninstall the browser says \"{BROWSER_NOT_FOUND}\"",
                    removed.returncode == 0 and got == {"error": BROWSER_NOT_FOUND},
                    f"{removed.stdout}{removed.stderr}{got}")
        finally:
            self.write_manifest(self.host_manifest, self.origin)
            self.write_manifest(self.browser_manifest, self.origin)

    def check_panel_found_by_check(self):
        """The panel registered under another id than its own: a plain brenvale-register check
        finds it in the browser's profile, exits 1 and names it with its fix; after the fix, 0."""
        if not self.args.register:
            return
        r = self.results

        tool = self.run_register

        # The browser writes its preferences a few seconds after it has changed them, as a
        # browser in use has long since done.
        preferences = self.profile / "Default" / "Preferences"
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (
                preferences.exists() and self.extension_id.encode() in preferences.read_bytes()):
            time.sleep(0.2)
        self.browser_manifest.unlink()
        self.host_manifest.unlink()
        standin = self.start_standin("panel-check", status=PANEL_STATUS)
        try:
            tool("install", "--extension-id", OTHER_ORIGIN, "--browser", "chromium")
            checked = tool("check", "--browser", "chromium")
            fix = [line.strip() for line in checked.stdout.splitlines() if "To fix:" in line]
            r.check("brenvale-register check, the panel loaded under another id than registered: "
                    "exit 1, the panel and its fix named",
                    checked.returncode == 1 and f"not the panel {self.origin}" in checked.stdout
                    and len(fix) == 1 and f"--extension-id {self.extension_id} " in fix[0]
                    and fix[0].endswith("--browser chromium"), checked.stdout + checked.stderr)
            tool("install", "--extension-id", self.extension_id, "--browser", "chromium")
            checked = tool("check", "--browser", "chromium")
            got = self.send({"mode": "public", "op": "status"})
            r.check("after its fix, check exits 0 and the panel is answered",
                    checked.returncode == 0 and f"it admits the panel {self.origin}" in checked.stdout
                    and (got.get("response") or {}).get("message") == CONNECTED,
                    f"{checked.stdout}{checked.stderr}{got}")
            tool("uninstall", "--browser", "chromium")
        finally:
            self.stop_standin(standin)
            self.write_manifest(self.host_manifest, self.origin)
            self.write_manifest(self.browser_manifest, self.origin)

    def check_large_catalogue(self):
        transformations, sounds = large_catalogue()
        record = status_record(transformations, sounds)
        standin = self.start_standin("large", status=bridge_status(record))
        try:
            got = self.send({"mode": "public", "op": "status"})
            response = got.get("response")
            status = (response or {}).get("status") or {}
            expected = {"ok": True, "message": CONNECTED, "status": record}
            r_text = (f"{len(status.get('transformations', []))} transformations, "
                      f"{len(status.get('sounds', []))} sounds; " + "; ".join(differences(response, expected))
                      if response else got)
            self.results.check("500 + 500 catalogue entries arrive whole and in order",
                               response == expected, r_text)
        finally:
            self.stop_standin(standin)

    def check_size_limit(self):
        r = self.results
        for target, name in ((RESPONSE_LIMIT, "exactly at the limit"), (RESPONSE_LIMIT + 1, "one byte over")):
            record = escaping_catalogue(target)
            expected = {"ok": True, "message": CONNECTED, "status": record}
            body = raw_json(bridge_status(record))
            raw_size = len(raw_json(expected))
            if len(body) > RESPONSE_LIMIT or raw_size >= RESPONSE_LIMIT:
                raise Failure(f"test data too large: bridge body {len(body)}, raw response {raw_size}")
            standin = self.start_standin(f"escaping-{target}", status=body)
            try:
                direct = self.run_host_directly({"mode": "public", "op": "status"})
                got = self.send({"mode": "public", "op": "status"})
            finally:
                self.stop_standin(standin)
            if target == RESPONSE_LIMIT:
                r.check(f"escaped response {name} ({target} bytes, {raw_size} unescaped): the host "
                        "writes it whole", direct[:4] == struct.pack("<I", target) and len(direct) == target + 4,
                        f"{len(direct)} bytes on standard output")
                r.check(f"escaped response {name}: it arrives in the browser",
                        got.get("response") == expected,
                        "; ".join(differences(got.get("response"), expected)) if got.get("response") else got)
            else:
                r.check(f"escaped response {name} ({target} bytes, {raw_size} unescaped): the host "
                        "writes nothing", direct == b"", f"{len(direct)} bytes on standard output")
                r.check(f"escaped response {name}: the browser reports \"{BROWSER_HOST_EXITED}\"",
                        got == {"error": BROWSER_HOST_EXITED},
                        got if "error" in got else f"a response with {len(json.dumps(got))} characters")

    def run(self):
        r = self.results
        panel_standin = self.start_standin("panel", status=PANEL_STATUS, live=True)
        self.open_panel()
        steps = [
            ("extension id", self.check_extension_id),
            ("status and actions", lambda: self.check_status_and_actions(panel_standin)),
            ("panel", lambda: self.check_panel(panel_standin)),
        ]
        for name, step in steps:
            try:
                step()
            except Failure as exc:
                r.error(name, exc)
        code = self.stop_standin(panel_standin)
        r.check("stand-in stopped with exit status 0 and removed its descriptor",
                code == 0 and not self.descriptor.exists(), code)
        for name, step in [("bridge down", self.check_bridge_down),
                           ("refused action", self.check_refused_action),
                           ("manifests", self.check_manifests),
                           ("registration tool", self.check_registration_tool),
                           ("large catalogue", self.check_large_catalogue),
                           ("size limit", self.check_size_limit),
                           ("the panel found by check", self.check_panel_found_by_check)]:
            try:
                step()
            except Failure as exc:
                r.error(name, exc)

    def cleanup(self):
        for standin in list(self.standins):
            self.stop_standin(standin)
        if self.browser:
            self.browser.close()


def leftover_processes(temp):
    """Processes whose command line mentions the temporary folder."""
    marker = str(temp).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            cmdline = Path(f"/proc/{entry}/cmdline").read_bytes()
        except OSError:
            continue
        if marker in cmdline:
            found.append((int(entry), cmdline.replace(b"\0", b" ").decode(errors="replace")[:160]))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, type=Path, help="the built brenvale-host")
    parser.add_argument("--standin", required=True, type=Path, help="the built brenvale-bridge-standin")
    parser.add_argument("--artifacts", required=True, type=Path, help="where panel.png goes")
    parser.add_argument("--chromium", default=os.environ.get("BRENVALE_CHROMIUM") or shutil.which("chromium"),
                        help="the browser (default: $BRENVALE_CHROMIUM, else chromium on PATH)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--register", type=Path,
                        help="the built brenvale-register, to register the host with it too")
    args = parser.parse_args()
    if not args.chromium:
        print("FAIL  no chromium found (use --chromium or BRENVALE_CHROMIUM)")
        return 1
    args.host, args.standin = args.host.resolve(), args.standin.resolve()
    if args.register:
        args.register = args.register.resolve()
    args.artifacts = args.artifacts.resolve()

    def out_of_time(signum, frame):
        raise Failure(f"the run took longer than {OVERALL_SECONDS} seconds")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(OVERALL_SECONDS)
    started = time.monotonic()
    temp = Path(tempfile.mkdtemp(prefix="brenvale-browser-"))
    run = None
    broken = False
    try:
        run = Run(args, temp)
        run.run()
    except Exception as exc:  # noqa: BLE001 - report whatever stopped the run
        broken = True
        print(f"FAIL  the run stopped: {exc}")
        traceback.print_exc()
    finally:
        signal.alarm(0)
        if run:
            try:
                run.cleanup()
            except Exception as exc:  # noqa: BLE001
                broken = True
                print(f"FAIL  cleanup: {exc}")
    results = run.results if run else Results()
    time.sleep(0.2)
    left = leftover_processes(temp)
    results.check("no process started by the run is left", not left, left)
    for pid, _ in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if results.failed or broken:
        log = temp / "chromium.log"
        if log.exists():
            print("--- last lines of the browser's log ---")
            lines = [line for line in log.read_text(errors="replace").splitlines()
                     if "dbus" not in line]  # no session bus here: noise
            print("\n".join(lines[-15:]))
    if args.keep:
        print(f"temporary folder kept: {temp}")
    else:
        shutil.rmtree(temp, ignore_errors=True)
    print(f"{results.count - results.failed} of {results.count} checks passed "
          f"in {time.monotonic() - started:.1f} s")
    return 1 if results.failed or broken else 0


if __name__ == "__main__":
    sys.exit(main())
