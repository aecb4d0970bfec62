#!/usr/bin/env python3
"""brenvale-register check judged by a real Chromium, one setup per row of a table.

Each row has a throw-away HOME of its own: an installation (a copy of the host and of
brenvale-register), the bridge stand-in writing its descriptor below $HOME/.config, and Chromium
keeping its profiles in $HOME/.config/chromium, the folder that check reads. The sample panel (or
a variant of it) is loaded there with the DevTools command Extensions.loadUnpacked, which records
it as Load unpacked does. Then the row breaks what it breaks, and:

1. the judge: Chromium is started afresh and each panel sends a status request; what it got is
   "Connected to Brenvale.", another sentence of the host, or the browser's own words;
2. brenvale-register check, plain and with --browser chromium: it exits 0 exactly when a panel
   got "Connected to Brenvale.", and each sentence it gives as Chromium's is one a panel got;
3. where check found something broken: check --fix, which runs each fix check proposes (it says
   each command as it runs it); then the judge again: a panel connects, and every panel that
   connected before still does, and check says so too.

A row the browser itself makes uncertain (its profile not written yet) says so, and then check
must say so too. Rows run in parallel, each with its own HOME. Python 3 standard library only;
one PASS or FAIL line per row, exit status 1 when any row fails.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run_browser_tests as rb  # noqa: E402  the browser over its DevTools pipe, the stand-in

HOST_NAME = "com.okomari.brenvale"
CONNECTED = "Connected to Brenvale."
FORBIDDEN = "Access to the specified native messaging host is forbidden."
NOT_FOUND = "Specified native messaging host not found."
EXITED = "Native host has exited."
COMMUNICATING = "Error when communicating with the native messaging host."
NOT_LOADED = "(the panel's page did not open: the browser does not run the extension)"
OTHER_ID = "abcdefghijklmnopabcdefghijklmnop"
EXTENSION = rb.EXTENSION_DIR
OVERALL_SECONDS = 600
STATUS = b'{"mode":"public","op":"status"}'


class Row:
    """One throw-away HOME: the installation, Chromium's profiles, the stand-in."""

    def __init__(self, args, root, name):
        self.args = args
        self.name = name
        self.top = root / name
        self.home = self.top / "home"
        self.config = self.home / ".config"
        self.user_data = self.config / "chromium"
        self.user_data.mkdir(parents=True)
        self.opt = self.top / "opt" / "brenvale"
        self.opt.mkdir(parents=True)
        self.host = self.opt / "brenvale-host"
        self.tool = self.opt / "brenvale-register"
        shutil.copy2(args.host, self.host)
        shutil.copy2(args.register, self.tool)
        self.registration = self.user_data / "NativeMessagingHosts" / f"{HOST_NAME}.json"
        self.env = {"HOME": str(self.home), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "LANG": "C.UTF-8"}
        self.browser_env = dict(self.env)
        self.standin = None
        self.sessions = 0
        self.log = []
        self.browser = None
        self.profile = None
        self.earlier = {}  # what panels of profiles no longer open got, by (profile, id)

    # ---- the pieces of a setup ----

    def panel(self, name, key=True, host_name_literal=True, native_messaging=True):
        """A copy of the sample panel in a folder of its own: with its key (the fixed id) or
        without (an id from its folder), naming the host in its code or building the name at
        run time, asking for native messaging or not."""
        folder = self.top / "panels" / name
        shutil.copytree(EXTENSION, folder)
        manifest = json.loads((folder / "manifest.json").read_text())
        if not key:
            del manifest["key"]
        if not native_messaging:
            manifest["permissions"] = []
        (folder / "manifest.json").write_text(json.dumps(manifest, indent=2))
        if not host_name_literal:
            script = folder / "panel.js"
            text = script.read_text()
            text = text.replace(f'const HOST_NAME = "{HOST_NAME}";',
                                'const HOST_NAME = ["com", "okomari", "brenvale"].join(".");')
            assert HOST_NAME not in text
            script.write_text(text)
        return folder

    def start_standin(self):
        self.standin = rb.StandIn(self.args.standin, self.top, self.config, "standin")

    def run(self, *words, env=None, check=False):
        done = subprocess.run([str(self.tool), *words], env=env or self.env, capture_output=True,
                              text=True, timeout=120)
        self.log.append(f"$ brenvale-register {' '.join(words)}  -> {done.returncode}\n"
                        f"{done.stdout}{done.stderr}")
        if check and done.returncode != 0:
            raise rb.Failure(f"brenvale-register {' '.join(words)} failed: {done.stdout}{done.stderr}")
        return done

    def open_browser(self, profile="Default"):
        self.sessions += 1
        self.profile = profile
        self.browser = rb.Browser(
            self.args.chromium, self.user_data, None, self.browser_env,
            self.top / f"chromium-{self.sessions}.log",
            more=[f"--profile-directory={profile}", "--enable-unsafe-extension-debugging"])
        return self.browser

    def close_browser(self):
        if self.browser:
            self.browser.close()
            self.browser = None

    def load(self, folder):
        """Loads the panel in folder as Load unpacked does; its id."""
        return self.browser.command("Extensions.loadUnpacked", {"path": str(folder)})["id"]

    def disable(self, extension_id):
        """Turns the extension off, as its switch on the extensions page does."""
        target = self.browser.command("Target.createTarget", {"url": "chrome://extensions"})
        session = self.browser.command("Target.attachToTarget",
                                       {"targetId": target["targetId"], "flatten": True})["sessionId"]
        wait_for(lambda: self.browser.evaluate(session, "typeof chrome.management") == "object",
                 "the extensions page")
        said = self.browser.evaluate(session, f"""new Promise(done => chrome.management.setEnabled(
            {json.dumps(extension_id)}, false,
            () => done(chrome.runtime.lastError ? chrome.runtime.lastError.message : "")))""")
        if said:
            raise rb.Failure(f"cannot disable {extension_id}: {said}")
        self.browser.command("Target.closeTarget", {"targetId": target["targetId"]})

    def ask(self, extension_id):
        """What the panel gets for a status request: the host's sentence, or the browser's."""
        b = self.browser
        target = b.command("Target.createTarget", {"url": f"chrome-extension://{extension_id}/panel.html"})
        session = b.command("Target.attachToTarget",
                            {"targetId": target["targetId"], "flatten": True})["sessionId"]
        try:
            deadline = time.monotonic() + 30
            while True:
                try:
                    state = b.evaluate(session, "JSON.stringify([location.protocol, "
                                                "document.readyState, typeof window.panel])")
                except rb.Failure:  # between two documents: no context to evaluate in yet
                    state = '["about:", "loading", "undefined"]'
                    if time.monotonic() > deadline:
                        return NOT_LOADED
                protocol, ready, panel = json.loads(state)
                if protocol == "chrome-extension:" and ready == "complete" and panel == "object":
                    break
                if time.monotonic() > deadline or protocol not in ("chrome-extension:", "about:"):
                    return NOT_LOADED
                time.sleep(0.1)
            got = b.evaluate(session, f"window.panel.send({STATUS.decode()})")
            if "response" in got:
                return (got["response"] or {}).get("message", json.dumps(got["response"]))
            return got["error"]
        finally:
            b.command("Target.closeTarget", {"targetId": target["targetId"]})

    def judge(self, panels):
        """What each panel gets now: those of the open profile asked in the open browser, the
        others as they were asked before their browser closed."""
        outcomes = dict(self.earlier)
        for extension_id in panels:
            outcomes[(self.profile, extension_id)] = self.ask(extension_id)
        return outcomes

    def cleanup(self):
        self.close_browser()
        if self.standin:
            self.standin.stop()


def wait_for(predicate, what, seconds=15):
    deadline = time.monotonic() + seconds
    while True:
        try:
            if predicate():
                return
        except rb.Failure:
            pass
        if time.monotonic() > deadline:
            raise rb.Failure(f"{what} did not come in time")
        time.sleep(0.1)


def manifest_text(row, path=None, origins=None, name=HOST_NAME, type_="stdio"):
    return json.dumps({"name": name, "description": "Brenvale stream control", "type": type_,
                       "path": str(path or row.host), "allowed_origins": origins})


def origin(extension_id):
    return f"chrome-extension://{extension_id}/"


def install(row, extension_id, *more):
    row.run("install", "--extension-id", extension_id, *more, check=True)


def script_host(row, folder, body):
    """A host program of its own, a shell script, in folder."""
    folder.mkdir(parents=True, exist_ok=True)
    program = folder / "brenvale-host"
    program.write_text("#!/bin/sh\n" + body + "\n")
    program.chmod(0o755)
    return program


# --------------------------------------------------------------------------------------------
# The setups. Each gets a Row, loads its panels in the browser (open), and returns
# {profile: [ids]}; what it breaks afterwards it does itself, after row.close_browser().
# A setup may return a dict with "transient": a sentence check must say, with "check" run
# while the browser is still open.

def recorded(row, profile, extension_id, disabled):
    """Whether the profile's Preferences hold the extension (and that it is disabled)."""
    try:
        settings = json.loads((row.user_data / profile / "Preferences").read_text())
    except (OSError, ValueError):
        return False
    entry = settings.get("extensions", {}).get("settings", {}).get(extension_id)
    return entry is not None and bool(entry.get("disable_reasons")) == disabled


def load_panels(row, *folders, profile="Default", disabled=(), keep_open=True):
    """Loads the panels in a browser started for profile, turns off those of the indexes in
    disabled, and waits until the profile records all of it: the browser writes Preferences
    some seconds after a change. Chromium 156 drops a panel loaded so at its next start, so
    the browser stays open for the rest of the row; with keep_open False, each panel is asked
    before it closes, and row.earlier keeps what it got."""
    row.open_browser(profile)
    ids = [row.load(folder) for folder in folders]
    for index in disabled:
        row.disable(ids[index])
    for index, extension_id in enumerate(ids):
        wait_for(lambda: recorded(row, profile, extension_id, index in disabled),
                 f"the profile's record of {extension_id}", seconds=30)
    if not keep_open:
        for extension_id in ids:
            row.earlier[(profile, extension_id)] = row.ask(extension_id)
        row.close_browser()
    return ids


def healthy(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    return {"Default": [panel]}


def never_installed(row):
    (panel,) = load_panels(row, row.panel("panel"))
    return {"Default": [panel]}


def installed_for_another(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, OTHER_ID, "--browser", "chromium")
    return {"Default": [panel]}


def installed_for_every_browser(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel)
    return {"Default": [panel]}


def admitted_panel_disabled(row):
    (panel,) = load_panels(row, row.panel("panel"), disabled=[0])
    install(row, panel, "--browser", "chromium")
    return {"Default": [panel]}


def unpacked_folder_gone(row):
    folder = row.panel("panel")
    (panel,) = load_panels(row, folder)
    install(row, panel, "--browser", "chromium")
    shutil.move(folder, row.top / "panels" / "moved")
    return {"Default": [panel]}


def builds_the_name_at_run_time(row):
    (panel,) = load_panels(row, row.panel("dynamic", key=False, host_name_literal=False))
    install(row, OTHER_ID, "--browser", "chromium")
    return {"Default": [panel]}


def lacks_native_messaging(row):
    (panel,) = load_panels(row, row.panel("panel", native_messaging=False))
    install(row, panel, "--browser", "chromium")
    return {"Default": [panel]}


def profile_not_written_yet(row):
    install(row, OTHER_ID, "--browser", "chromium")
    row.open_browser()
    panel = row.load(row.panel("panel"))
    time.sleep(1)
    return {"Default": [panel], "transient": "Chromium is running"}


def byte_order_mark(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    row.registration.write_bytes(b"\xef\xbb\xbf" + row.registration.read_bytes())
    return {"Default": [panel]}


def two_origins(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    row.registration.write_text(manifest_text(row, origins=[origin(OTHER_ID), origin(panel)]))
    return {"Default": [panel]}


def path_through_a_link(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    link = row.top / "bin" / "brenvale-host"
    link.parent.mkdir()
    link.symlink_to(row.host)
    row.registration.write_text(manifest_text(row, path=link, origins=[origin(panel)]))
    return {"Default": [panel]}


def second_frame(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    wrapper = script_host(row, row.top / "wrapper",
                          f'"{row.host}" "$@"\nprintf \'\\002\\000\\000\\000{{}}\'')
    row.registration.write_text(manifest_text(row, path=wrapper, origins=[origin(panel)]))
    return {"Default": [panel]}


def exit_status_after_answer(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    wrapper = script_host(row, row.top / "wrapper", f'echo starting >&2\n"{row.host}" "$@"\nexit 3')
    row.registration.write_text(manifest_text(row, path=wrapper, origins=[origin(panel)]))
    return {"Default": [panel]}


def another_working_installation(row):
    (panel,) = load_panels(row, row.panel("panel"))
    other = row.top / "other" / "brenvale-host"
    other.parent.mkdir()
    shutil.copy2(row.args.host, other)
    (other.parent / f"{HOST_NAME}.json").write_text(manifest_text(row, path=other, origins=[origin(panel)]))
    row.registration.parent.mkdir(parents=True, exist_ok=True)
    row.registration.write_text(manifest_text(row, path=other, origins=[origin(panel)]))
    return {"Default": [panel]}


def disabled_panel_beside(row):
    panel, disabled = load_panels(row, row.panel("panel"), row.panel("old", key=False), disabled=[1])
    install(row, panel, "--browser", "chromium")
    return {"Default": [panel, disabled]}


def disabled_panel_admitted_beside(row):
    panel, disabled = load_panels(row, row.panel("panel"), row.panel("old", key=False), disabled=[1])
    install(row, disabled, "--browser", "chromium")
    return {"Default": [panel, disabled]}


def two_profiles_two_ids(row):
    install(row, OTHER_ID, "--browser", "chromium")
    first_folder = row.panel("panel")
    first = panel_id(row, first_folder)
    install(row, first, "--browser", "chromium")
    (second,) = load_panels(row, row.panel("work", key=False), profile="Profile 1", keep_open=False)
    load_panels(row, first_folder)
    return {"Default": [first], "Profile 1": [second]}


def one_panel_two_profiles(row):
    folder = row.panel("panel")
    install(row, panel_id(row, folder), "--browser", "chromium")
    (first,) = load_panels(row, folder, profile="Profile 1", keep_open=False)
    load_panels(row, folder)
    return {"Default": [first], "Profile 1": [first]}


def panel_id(row, folder):
    """The id Chromium gives the panel in folder, from the key in its manifest."""
    return rb.extension_id(json.loads((folder / "manifest.json").read_text()))


def no_run_bit(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    row.host.chmod(0o644)
    return {"Default": [panel]}


def beside_missing(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel)
    (row.opt / f"{HOST_NAME}.json").unlink()
    return {"Default": [panel]}


def beside_wrong(row):
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel)
    (row.opt / f"{HOST_NAME}.json").write_text(manifest_text(row, origins=[origin(OTHER_ID)]))
    return {"Default": [panel]}


def broken_registration(content):
    def setup(row):
        (panel,) = load_panels(row, row.panel("panel"))
        install(row, panel, "--browser", "chromium")
        text = content(row, panel)
        if isinstance(text, bytes):
            row.registration.write_bytes(text)
        else:
            row.registration.write_text(text)
        return {"Default": [panel]}
    return setup


def dangling_link(row, panel):
    link = row.top / "bin" / "brenvale-host"
    link.parent.mkdir()
    link.symlink_to(row.top / "nowhere")
    return manifest_text(row, path=link, origins=[origin(panel)])


def scripted_host(body):
    """The registration leads to a program of its own, a shell script with this body."""
    def setup(row):
        (panel,) = load_panels(row, row.panel("panel"))
        install(row, panel, "--browser", "chromium")
        program = script_host(row, row.top / "scripted", body)
        row.registration.write_text(manifest_text(row, path=program, origins=[origin(panel)]))
        return {"Default": [panel]}
    return setup


def padlink_off(row):
    row.standin.stop()
    row.standin = None
    return healthy(row)


def xdg_for_check_only(row):
    """check (and install) with XDG_CONFIG_HOME set, the browser without: the browser keeps its
    profile in ~/.config/chromium and looks for the registration there."""
    (panel,) = load_panels(row, row.panel("panel"))
    elsewhere = row.top / "xdg"
    elsewhere.mkdir()
    row.env["XDG_CONFIG_HOME"] = str(elsewhere)
    install(row, panel, "--browser", "chromium")
    return {"Default": [panel]}


def xdg_for_the_browser_only(row):
    """The browser with XDG_CONFIG_HOME set, check and install without: check cannot see the
    browser's folder, and must say that it sees no Chromium profile."""
    elsewhere = row.top / "xdg"
    row.user_data = elsewhere / "chromium"
    row.user_data.mkdir(parents=True)
    row.browser_env["XDG_CONFIG_HOME"] = str(elsewhere)
    (panel,) = load_panels(row, row.panel("panel"))
    install(row, panel, "--browser", "chromium")
    shutil.rmtree(row.config / "chromium" / "Default", ignore_errors=True)
    return {"Default": [panel], "unseen": "holds no profile"}


ROWS = [
    ("healthy, installed for Chromium alone, plain check", healthy),
    ("installed for every browser", installed_for_every_browser),
    ("never installed", never_installed),
    ("installed for another extension", installed_for_another),
    ("the admitted panel is disabled", admitted_panel_disabled),
    ("an unpacked panel whose folder was moved", unpacked_folder_gone),
    ("a panel that builds the host's name at run time", builds_the_name_at_run_time),
    ("a panel without the nativeMessaging permission", lacks_native_messaging),
    ("check while the browser is open, the profile not written yet", profile_not_written_yet),
    ("the registration begins with a byte-order mark", byte_order_mark),
    ("the registration allows two origins, the panel's among them", two_origins),
    ("the registration's path is a link to the host", path_through_a_link),
    ("the host writes a second frame after its answer", second_frame),
    ("the host writes to standard error and exits 3 after its answer", exit_status_after_answer),
    ("the registration leads to another working installation", another_working_installation),
    ("a disabled panel of another id beside the working one", disabled_panel_beside),
    ("the registration admits a disabled panel beside a working one", disabled_panel_admitted_beside),
    ("two profiles with panels of two ids", two_profiles_two_ids),
    ("one panel in two profiles", one_panel_two_profiles),
    ("the host without its run bit", no_run_bit),
    ("the manifest beside the host missing, every browser registered", beside_missing),
    ("the manifest beside the host admits another extension", beside_wrong),
    ("the registration names a missing host",
     broken_registration(lambda r, p: manifest_text(r, path=r.top / "gone", origins=[origin(p)]))),
    ("the registration's path is a dangling link", broken_registration(dangling_link)),
    ("the registration's path is relative",
     broken_registration(lambda r, p: manifest_text(r, path="brenvale-host", origins=[origin(p)]))),
    ("the registration is not JSON", broken_registration(lambda r, p: '{"name":')),
    ("the registration's type is pipe",
     broken_registration(lambda r, p: manifest_text(r, origins=[origin(p)], type_="pipe"))),
    ("the registration names another host",
     broken_registration(lambda r, p: manifest_text(r, origins=[origin(p)], name="com.okomari.other"))),
    ("the registration allows no origin", broken_registration(lambda r, p: manifest_text(r, origins=[]))),
    ("the registration allows a wildcard",
     broken_registration(lambda r, p: manifest_text(r, origins=["chrome-extension://*/"]))),
    ("the registration allows the panel and a malformed origin",
     broken_registration(lambda r, p: manifest_text(r, origins=[origin(p), "bogus"]))),
    ("the host prints garbage", scripted_host("echo garbage")),
    ("the host reads the request and ends without an answer",
     scripted_host("head -c 35 >/dev/null\nexit 0")),
    ("the host answers a frame that is not JSON", scripted_host("printf '\\003\\000\\000\\000abc'")),
    ("the host answers JSON without a message",
     scripted_host("printf '\\013\\000\\000\\000{\"ok\":true}'")),
    ("the host ends at once", scripted_host("exit 0")),
    ("Padlink is off", padlink_off),
    ("XDG_CONFIG_HOME set for check and not for the browser", xdg_for_check_only),
    ("XDG_CONFIG_HOME set for the browser and not for check", xdg_for_the_browser_only),
]

# "Chromium says "A"" or "Chromium says "A" or "B"": the words check gives as the browser's.
SAYS = re.compile(r'Chromium says ((?:"[^"]+"(?: or )?)+)')


def quoted_words(text):
    found = []
    for match in SAYS.finditer(text):
        found.append(set(re.findall(r'"([^"]+)"', match.group(1))))
    return found


def connected(outcomes):
    return any(got == CONNECTED for got in outcomes.values())


def judge_check(row, outcomes, problems, when):
    """check agrees with what the panels got; its exit status."""
    plain = row.run("check")
    chromium = row.run("check", "--browser", "chromium")
    want = 0 if connected(outcomes) else 1
    for done, how in ((plain, "check"), (chromium, "check --browser chromium")):
        if done.returncode != want:
            problems.append(f"{when}: {how} exits {done.returncode}, the panels got {outcomes}")
        got = set(outcomes.values())
        for words in quoted_words(done.stdout):
            if not words & got:
                problems.append(f"{when}: {how} quotes Chromium's words {sorted(words)}, "
                                f"the panels got {sorted(got)}")
    return plain


def run_row(args, root, title, setup):
    name = re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-")[:60]
    row = Row(args, root, name)
    problems = []
    started = time.monotonic()
    try:
        row.start_standin()
        laid = setup(row)
        transient = laid.pop("transient", None)
        unseen = laid.pop("unseen", None)
        panels = laid.get(row.profile, [])
        if transient:
            said = row.run("check", "--browser", "chromium")
            if transient not in said.stdout:
                problems.append(f"the browser is transient here, and check does not say "
                                f"{transient!r}")
            return title, problems, row, time.monotonic() - started
        before = row.judge(panels)
        checked = row.run("check")
        if unseen:
            if unseen not in checked.stdout:
                problems.append(f"check cannot see the browser's profile and does not say {unseen!r}")
            return title, problems, row, time.monotonic() - started
        checked = judge_check(row, before, problems, "before")
        if checked.returncode == 0 or row.args.judge_only:
            return title, problems, row, time.monotonic() - started
        fixed = row.run("check", "--fix")
        after = row.judge(panels)
        ran = [line for line in fixed.stdout.splitlines() if line.startswith("Running: ")]
        proposed = [line.split("To fix: ", 1)[1] for line in checked.stdout.splitlines()
                    if "To fix: brenvale-register " in line or "To fix: chmod " in line]
        for command in ran:
            if command[len("Running: "):] not in proposed:
                problems.append(f"check --fix ran what check did not propose: {command}")
        for key, got in before.items():
            if got == CONNECTED and after[key] != CONNECTED:
                problems.append(f"the fix stopped the panel {key}, which worked: now {after[key]!r}")
        if ran and not connected(after):
            problems.append(f"after check --fix the panels got {after}")
        if fixed.returncode != (0 if connected(after) else 1):
            problems.append(f"check --fix exits {fixed.returncode}, the panels got {after}")
        judge_check(row, after, problems, "after the fix")
    except Exception as exc:  # noqa: BLE001 - a row that cannot be set up fails, with why
        problems.append(f"the row stopped: {exc}\n{traceback.format_exc()}")
    finally:
        try:
            row.cleanup()
        except Exception as exc:  # noqa: BLE001
            problems.append(f"cleanup: {exc}")
    return title, problems, row, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, type=Path)
    parser.add_argument("--standin", required=True, type=Path)
    parser.add_argument("--register", required=True, type=Path)
    parser.add_argument("--chromium", default=os.environ.get("BRENVALE_CHROMIUM") or shutil.which("chromium"))
    # The rows mostly wait for the browser to write its profile: more at once than there are cores.
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--only", help="the rows whose title holds this text")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--verbose", action="store_true", help="show each row's commands")
    parser.add_argument("--judge-only", action="store_true",
                        help="only check's verdict and words, no fix (for a tool without --fix)")
    args = parser.parse_args()
    for what in ("host", "standin", "register"):
        setattr(args, what, getattr(args, what).resolve())

    def out_of_time(signum, frame):
        raise rb.Failure(f"the table took longer than {OVERALL_SECONDS} seconds")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(OVERALL_SECONDS)
    started = time.monotonic()
    root = Path(tempfile.mkdtemp(prefix="brenvale-check-table-"))
    rows = [(t, s) for t, s in ROWS if not args.only or args.only in t]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for title, problems, row, took in pool.map(lambda r: run_row(args, root, *r), rows):
            if problems:
                failed += 1
                print(f"FAIL  {title} ({took:.1f} s)")
                for problem in problems:
                    print(f"      {problem}")
            else:
                print(f"PASS  {title} ({took:.1f} s)")
            if problems or args.verbose:
                for entry in row.log:
                    print("      | " + entry.replace("\n", "\n      | "))
    signal.alarm(0)
    left = rb.leftover_processes(root)
    if left:
        failed += 1
        print(f"FAIL  processes left: {left}")
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    if args.keep:
        print(f"temporary folder kept: {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(rows) - failed} passed, {failed} failed in {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
