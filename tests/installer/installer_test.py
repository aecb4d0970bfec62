#!/usr/bin/env python3
"""The Windows installer under Wine, each scenario in a fresh Wine prefix of its own.

  installer_test.py SCENARIO     UserInstall or MachineInstall (see the classes below)

Read from the environment:
  BRENVALE_WINDOWS_BUILD    the windows build: its installer, and browser-start.exe, which
                            starts the host as the browser does
  BRENVALE_PREVIOUS_BUILD   a windows build of an older version, for the upgrade
  BRENVALE_STANDIN          the bridge stand-in (a Linux program)
  BRENVALE_INSTALLER_WORK   a folder for the prefixes (emptied first)
  BRENVALE_SIGN_CA          the certificate the build was signed with: where that file
                            exists, every signature is verified
Exits 77 (skipped) when BRENVALE_WINDOWS_BUILD names no build with an installer.
"""

import glob
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SKIPPED = 77
HOST_NAME = "com.okomari.brenvale"
EXTENSION_ID = "baphkhondnblkkiianealiggnimmcmip"
ORIGIN = f"chrome-extension://{EXTENSION_ID}/"
# The extension that the user gives Edge with the registration tool.
OTHER_ID = "abcdefghijklmnopabcdefghijklmnop"
OTHER_ORIGIN = f"chrome-extension://{OTHER_ID}/"
PRODUCT = "Brenvale Browser Helper"
ENTRY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + HOST_NAME
HOSTS = {
    "chrome": "Software\\Google\\Chrome\\NativeMessagingHosts",
    "edge": "Software\\Microsoft\\Edge\\NativeMessagingHosts",
    "chromium": "Software\\Chromium\\NativeMessagingHosts",
}
FILES = {"brenvale-host.exe", "brenvale-register.exe", HOST_NAME + ".json", "README.txt",
         "LICENSE.txt", "uninstall.exe"}
# A user profile as people really name them: cmd.exe, which starts the host, must not trip
# over any of it.
PROFILE = "Zoë & Co ^ 100%"
SHORTCUT = "Check the Brenvale panel connection.lnk"
SHELL_FOLDERS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"


def installer_in(build):
    found = glob.glob(os.path.join(build, "brenvale-host-*-windows-x64-setup.exe"))
    if len(found) != 1:
        raise RuntimeError(f"expected one installer in {build}, found {found}")
    return found[0]


def version_of(installer):
    return os.path.basename(installer).split("-")[2]


def frame(text):
    body = text.encode()
    return struct.pack("<I", len(body)) + body


def unframe(data):
    if len(data) < 4:
        return None
    (length,) = struct.unpack("<I", data[:4])
    return json.loads(data[4:4 + length])


def parse_reg(text):
    """{key: {value name ("" for the default): value}} of a `reg export` file."""
    keys, current = {}, None
    lines = text.replace("\\\r\n  ", "").splitlines()
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            if line.startswith("@="):
                name, raw = "", line[2:]
            else:
                end = 1
                while line[end] != '"':
                    end += 2 if line[end] == "\\" else 1
                name, raw = line[1:end].replace('\\"', '"').replace("\\\\", "\\"), line[end + 2:]
            if raw.startswith('"'):
                current[name] = raw[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            elif raw.startswith("dword:"):
                current[name] = int(raw[6:], 16)
            else:
                current[name] = raw
    return keys


def read_terminal(terminal, until, seconds):
    """What a terminal shows, without its control sequences and blanks (Wine's console moves
    the cursor instead of writing some of them), until `until` has appeared or the seconds
    have passed."""
    shown = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.2)
        if ready:
            try:
                shown += os.read(terminal, 4096)
            except OSError:
                break
        text = "".join(re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "",
                              shown.decode("utf-8", "replace")).split())
        if until is not None and "".join(until.split()) in text:
            break
    return text if shown else ""


class Prefix:
    """A fresh Wine prefix with its own Wine server, and a user profile named PROFILE."""

    def __init__(self, folder):
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.env = {
            "PATH": os.environ["PATH"], "HOME": os.environ.get("HOME", "/root"),
            "WINEPREFIX": os.path.join(folder, "prefix"), "WINEDEBUG": "-all",
            # Wine maps file names by the locale: letters beyond ASCII need a UTF-8 one.
            "LC_ALL": "C.UTF-8",
        }
        os.makedirs(self.env["WINEPREFIX"])
        # One server for the whole scenario, started apart from any output that is read.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.wine(["wineboot", "--init"], check=False, timeout=300)
        # Windows that nobody sees, but that a program can find and press (the wizard's): Wine's
        # null display driver, taken by the desktop that the next server starts.
        self.reg(["add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f"])
        for restart in (["-k"], ["-p"]):
            subprocess.run(["wineserver", *restart], env=self.env, check=False,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.drive = os.path.join(self.env["WINEPREFIX"], "drive_c")
        self.profile = "C:\\users\\" + PROFILE
        for name, sub in (("Local AppData", "Local"), ("AppData", "Roaming")):
            os.makedirs(self.unix(f"{self.profile}\\AppData\\{sub}"), exist_ok=True)
            self.reg(["add", SHELL_FOLDERS, "/v", name, "/t", "REG_SZ",
                      "/d", f"{self.profile}\\AppData\\{sub}", "/f"])
        # Wine gives every program the AppData of a volatile value, set again whenever its
        # server starts: the server stays up, and the value goes.
        self.reg(["delete", "HKCU\\Volatile Environment", "/v", "APPDATA", "/f"], check=False)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)

    def unix(self, windows_path):
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.drive, *windows_path[3:].split("\\"))

    def wine(self, args, check=True, env=None, timeout=120):
        # Into files, not pipes: services that Wine starts on the way inherit the outputs and
        # keep running, and a pipe would never end.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(["wine"] + args, env={**self.env, **(env or {})},
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout)
            out.seek(0)
            err.seek(0)
            done.stdout, done.stderr = out.read(), err.read()
        if check and done.returncode != 0:
            raise AssertionError(f"wine {args}: exit {done.returncode}\n{done.stdout!r}\n"
                                 f"{done.stderr!r}")
        return done

    def reg(self, args, check=True):
        return self.wine(["reg"] + args, check=check)

    def keys(self, key):
        """The key and every key below it, read through an export (UTF-16, so that no letter
        is lost to the console's code page); {} when there is no such key."""
        exported = os.path.join(self.drive, "export.reg")
        if os.path.exists(exported):
            os.remove(exported)
        if self.reg(["export", key, "C:\\export.reg", "/y"], check=False).returncode != 0:
            return {}
        with open(exported, encoding="utf-16") as f:
            return parse_reg(f.read())

    def values(self, key):
        return self.keys(key).get(expand_root(key), {})

    def exists(self, key):
        return self.reg(["query", key], check=False).returncode == 0


def expand_root(key):
    for short, full in (("HKCU\\", "HKEY_CURRENT_USER\\"), ("HKLM\\", "HKEY_LOCAL_MACHINE\\")):
        if key.startswith(short):
            return full + key[len(short):]
    return key


class Standin:
    """The bridge stand-in, its descriptor in a Windows profile's roaming AppData."""

    def __init__(self, config_dir, work):
        # A clip is answered after a while, so that a host can be caught running.
        scenario = os.path.join(work, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"/v1/action": {"byId": {"obs-clip": {"delayMs": 15000}}}}, f)
        self.log = os.path.join(work, "requests.log")
        self.process = subprocess.Popen([os.environ["BRENVALE_STANDIN"], "--config-dir",
                                         config_dir, "--scenario", scenario, "--log", self.log],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        line = self.process.stdout.readline()
        if "listening" not in line:
            raise RuntimeError(f"the stand-in did not start: {line!r}")

    def count_requests(self, part):
        """How many requests holding `part` have reached the stand-in so far."""
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as f:
            return f.read().count(part)

    def wait_for_request(self, part, seconds, count=1):
        """True once count requests holding `part` have reached the stand-in, in all."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.count_requests(part) >= count:
                return True
            time.sleep(0.2)
        return False

    def stop(self):
        os.kill(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=15)


class Scenario(unittest.TestCase):
    """Shared steps; the steps of a scenario run in the order of their names."""

    scope = "HKCU"

    @classmethod
    def setUpClass(cls):
        cls.build = os.environ["BRENVALE_WINDOWS_BUILD"]
        cls.installer = installer_in(cls.build)
        cls.version = version_of(cls.installer)
        cls.prefix = Prefix(os.path.join(os.environ["BRENVALE_INSTALLER_WORK"], cls.__name__))
        try:
            cls.standin = Standin(cls.prefix.unix(cls.prefix.profile + "\\AppData\\Roaming"),
                                  cls.prefix.folder)
        except BaseException:
            cls.prefix.close()
            raise
        # Whether the key of Add/Remove Programs' entries is there before any installer ran.
        cls.had_uninstall_key = cls.prefix.exists(
            f"{cls.scope}\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
        # The installer as a user keeps it: in the profile's downloads.
        cls.setup = cls.prefix.profile + "\\Downloads\\" + os.path.basename(cls.installer)
        os.makedirs(os.path.dirname(cls.prefix.unix(cls.setup)), exist_ok=True)
        shutil.copy(cls.installer, cls.prefix.unix(cls.setup))

    @classmethod
    def tearDownClass(cls):
        cls.standin.stop()
        cls.prefix.close()

    def key(self, below):
        return f"{self.scope}\\{below}"

    def entry(self):
        return self.prefix.values(self.key(ENTRY))

    def install(self, setup, *args):
        return self.prefix.wine([setup, "/S", *args], check=False)

    def ask_host(self, browser, origin=ORIGIN, request='{"mode":"public","op":"status"}',
                 delay_ms=0):
        """The answer of the installed host, started as the browser starts it, the request
        written delay_ms after the host's side opened the pipes."""
        request_file = self.prefix.profile + "\\request.bin"
        with open(self.prefix.unix(request_file), "wb") as f:
            f.write(frame(request))
        started = self.prefix.wine(
            [os.path.join(self.build, "tests", "installer", "browser-start.exe"), self.scope,
             f"{HOSTS[browser]}\\{HOST_NAME}", origin, request_file, str(delay_ms)],
            check=False,
            env={"AppData": self.prefix.profile + "\\AppData\\Roaming"})
        # What it got, when it is not the answer: an exit status of 49 would be cmd.exe's 9009
        # (it could not start the host) seen through its low byte, which browser-start tells
        # apart as 102 with cmd.exe's own words.
        self.assertEqual(started.returncode, 0,
                         f"browser-start exit status {started.returncode}, standard output "
                         f"{started.stdout!r}, standard error "
                         f"{started.stderr.decode(errors='replace')!r}")
        return unframe(started.stdout)

    def check_installed(self, folder, version, may_hold=(), manifests=None):
        """The entry, the files and the registrations of an installation in folder: each browser
        registered with the manifest beside the host, or with the one manifests names for it."""
        entries = self.prefix.keys(self.key("Software\\Microsoft\\Windows\\CurrentVersion"
                                            "\\Uninstall"))
        ours = [k for k, v in entries.items() if "Brenvale" in str(v.get("DisplayName", ""))]
        self.assertEqual(ours, [expand_root(self.key(ENTRY))], "one entry, and only one")
        entry = self.entry()
        # Beside a per-user one, the installation for every user tells itself apart.
        self.assertEqual(entry.get("DisplayName"),
                         PRODUCT + (" (all users)" if self.scope == "HKLM" else ""))
        self.assertEqual(entry.get("DisplayVersion"), version)
        self.assertEqual(entry.get("Publisher"), "Okomari")
        self.assertEqual(entry.get("InstallLocation"), folder)
        self.assertEqual(entry.get("UninstallString"), f'"{folder}\\uninstall.exe"')
        self.assertEqual(entry.get("QuietUninstallString"), f'"{folder}\\uninstall.exe" /S')
        self.assertGreater(entry.get("EstimatedSize", 0), 1000)  # KiB

        self.assertEqual(set(os.listdir(self.prefix.unix(folder))) - set(may_hold), FILES)
        with open(self.prefix.unix(folder + "\\" + HOST_NAME + ".json"), "rb") as f:
            manifest = f.read()
        self.assertEqual(json.loads(manifest), {
            "name": HOST_NAME, "description": "Brenvale stream control",
            "path": "brenvale-host.exe", "type": "stdio", "allowed_origins": [ORIGIN]})
        self.assertFalse(manifest.startswith(b"\xef\xbb\xbf"))
        for browser, hosts in HOSTS.items():
            manifest = (manifests or {}).get(browser, f"{folder}\\{HOST_NAME}.json")
            # The tool notes beside the default value which keys it created.
            self.assertEqual(self.prefix.values(self.key(f"{hosts}\\{HOST_NAME}")).get(""),
                             manifest, browser)
        tool = self.prefix.wine([folder + "\\brenvale-register.exe", "--version"])
        self.assertEqual(tool.stdout.decode().strip(), f"brenvale-register {version}")

    def uninstall(self):
        """Runs the entry's QuietUninstallString, as an application's installer would, and waits
        for it: the uninstaller finishes from a copy of itself after its own exit."""
        command = self.entry()["QuietUninstallString"]
        program, switches = command[1:].split('" ', 1)
        done = self.prefix.wine([program] + switches.split())
        deadline = time.monotonic() + 60
        while self.prefix.exists(self.key(ENTRY)) and time.monotonic() < deadline:
            time.sleep(0.5)
        return done

    def shortcuts(self):
        """The Start menu's shortcuts to check, wherever the installer put them."""
        return glob.glob(os.path.join(self.prefix.drive, "**", "Start Menu", "Programs",
                                      SHORTCUT), recursive=True)

    def check_shortcut(self, below):
        """One shortcut to check, below the given Windows folder: brenvale-register.exe check."""
        found = self.shortcuts()
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith(self.prefix.unix(below)), found)
        with open(found[0], "rb") as f:
            link = f.read()
        for part in ("brenvale-register.exe", "check"):
            self.assertIn(part.encode("utf-16-le"), link, part)

    def finish_page(self, app_data, *args, every_page=False):
        """The texts of the wizard's last page (every_page: of each page, in turn), gone through
        as a person does, with the given AppData and arguments; the driver fails when a page is
        too small for one of them."""
        setup = subprocess.Popen(["wine", self.setup, *args],
                                 env={**self.prefix.env, "AppData": app_data},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            driven = self.prefix.wine(
                [os.path.join(self.build, "tests", "installer", "wizard-driver.exe"),
                 PRODUCT + " Setup", *(["--every-page"] if every_page else [])],
                check=False, timeout=180)
            # Ended by its Finish button.
            setup.wait(timeout=60)
        finally:
            if setup.poll() is None:
                setup.kill()
                setup.wait()
        self.assertEqual(driven.returncode, 0, driven.stderr)
        return driven.stdout.decode().replace("\r", "").splitlines()

    def verify_signatures(self, *windows_paths):
        """Every signature verifies against BRENVALE_SIGN_CA; without that certificate, only an
        unsigned build passes, and says that it has no signature to verify."""
        ca = os.environ.get("BRENVALE_SIGN_CA", "")
        for path in windows_paths:
            unix = path if path.startswith("/") else self.prefix.unix(path)
            if os.path.isfile(ca):
                verified = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", unix],
                                          capture_output=True, text=True)
                self.assertEqual(verified.returncode, 0, f"{path}:\n{verified.stdout}")
                continue
            with tempfile.TemporaryDirectory() as scratch:
                extracted = subprocess.run(["osslsigncode", "extract-signature", "-in", unix,
                                            "-out", os.path.join(scratch, "signature")],
                                           capture_output=True, text=True)
            self.assertNotEqual(extracted.returncode, 0,
                                f"{path} is signed, but BRENVALE_SIGN_CA ('{ca}') names no "
                                "certificate to verify it with")
            print(f"{path}: unsigned, and no BRENVALE_SIGN_CA: no signature to verify")


class UserInstall(Scenario):
    """For one user, as a streamer installs it: an older version first, another extension for
    Edge given with the registration tool, this version over it, then removed again, with other
    programs' keys, values and files around."""

    def setUp(self):
        self.folder = self.prefix.profile + f"\\AppData\\Local\\Programs\\{PRODUCT}"
        self.copy = f"{self.folder}\\{OTHER_ID}"
        self.registered = {"edge": f"{self.copy}\\{HOST_NAME}.json"}

    def origin_of(self, browser):
        return OTHER_ORIGIN if browser == "edge" else ORIGIN

    def test_1_older_version_installs(self):
        previous = installer_in(os.environ["BRENVALE_PREVIOUS_BUILD"])
        self.assertNotEqual(version_of(previous), self.version)
        # Somebody else's host in Chrome's key, from before.
        other = self.key(HOSTS["chrome"] + "\\com.example.other")
        self.prefix.reg(["add", other, "/ve", "/d", "C:\\other\\other.json", "/f"])
        setup = self.prefix.profile + "\\Downloads\\" + os.path.basename(previous)
        shutil.copy(previous, self.prefix.unix(setup))
        self.assertEqual(self.install(setup).returncode, 0)
        self.check_installed(self.folder, version_of(previous))
        self.assertEqual(self.ask_host("chrome")["ok"], True)

    def test_2_another_extension_for_edge(self):
        # What check prints for a panel from another store.
        self.prefix.wine([self.folder + "\\brenvale-register.exe", "install", "--extension-id",
                          OTHER_ID, "--browser", "edge"])
        self.check_installed(self.folder, version_of(installer_in(
            os.environ["BRENVALE_PREVIOUS_BUILD"])), may_hold={OTHER_ID}, manifests=self.registered)
        self.assertEqual(self.ask_host("edge", origin=OTHER_ORIGIN)["ok"], True)

    def test_3_upgrade_in_place_while_browsers_run_the_host_and_its_copy(self):
        # A clip takes a while: the old host, and Edge's copy of it, still run when the upgrade
        # starts.
        clips = {}

        def capture(browser):
            try:
                clips[browser] = self.ask_host(
                    browser, origin=self.origin_of(browser),
                    request='{"mode":"public","op":"action","id":"obs-clip"}')
            except BaseException as e:
                clips[browser] = e

        running = [threading.Thread(target=capture, args=(b,)) for b in ("chrome", "edge")]
        before = self.standin.count_requests("obs-clip")
        for thread in running:
            thread.start()
        try:
            self.assertTrue(self.standin.wait_for_request("obs-clip", 120, count=before + 2),
                            "the hosts never asked for the clips")
            self.assertEqual(self.install(self.setup).returncode, 0)
        finally:
            for thread in running:
                thread.join()
        for browser in ("chrome", "edge"):
            self.assertEqual(clips[browser]["message"], "Action confirmed by Brenvale.", browser)
        # The running programs had to step aside under other names; Edge keeps its extension,
        # and its copy of the host is this version.
        self.check_installed(self.folder, self.version,
                             may_hold={"brenvale-host.exe.old", OTHER_ID}, manifests=self.registered)
        with open(self.prefix.unix(self.copy + f"\\{HOST_NAME}.json")) as f:
            self.assertEqual(json.load(f)["allowed_origins"], [OTHER_ORIGIN])
        with open(self.prefix.unix(self.copy + "\\brenvale-host.exe"), "rb") as copied, \
                open(os.path.join(self.build, "host", "brenvale-host.exe"), "rb") as built:
            self.assertEqual(copied.read(), built.read(), "the copy is not this version")
        self.check_shortcut(self.prefix.profile[:3] + "users")
        self.verify_signatures(self.installer, *(self.folder + "\\" + name for name in
                                                 ("brenvale-host.exe", "brenvale-register.exe",
                                                  "uninstall.exe")))

    def test_4_browsers_start_the_installed_host(self):
        for browser in HOSTS:
            with self.subTest(browser):
                answer = self.ask_host(browser, origin=self.origin_of(browser))
                self.assertEqual(answer["ok"], True, answer)
                self.assertEqual(answer["message"], "Connected to Brenvale.")
                self.assertIn("status", answer)
        # A refused caller's host reads nothing, yet is still there when the browser writes.
        refused = self.ask_host("chrome", origin="chrome-extension://" + "a" * 32 + "/",
                                delay_ms=300)
        self.assertEqual(refused, {"ok": False,
                                   "message": "Extension is not registered for this host."})

    def test_5_registration_tool_knows_the_installation(self):
        status = self.prefix.wine([self.folder + "\\brenvale-register.exe", "status"])
        out = status.stdout.decode()
        lines = out.splitlines()
        self.assertIn(f"Host manifest {self.folder}\\{HOST_NAME}.json: admits {ORIGIN}", lines)
        self.assertIn(f"Host copy for {OTHER_ORIGIN} {self.copy}\\brenvale-host.exe: admits "
                      f"{OTHER_ORIGIN}", lines)
        browsers = [line for line in lines if not line.startswith(("Host ", " "))]
        self.assertEqual(len(browsers), 5, lines)
        for line in browsers:
            origin = self.origin_of(line.split(":")[0])
            self.assertIn(f": admits {origin} (the registration for you", line)
        self.assertNotIn("another installation", out)
        # The whole chain, host started as a browser starts it, holds.
        self.prefix.wine([self.folder + "\\brenvale-register.exe", "check"],
                         env={"AppData": self.prefix.profile + "\\AppData\\Roaming"})

    def test_5_registration_tool_double_clicked_checks_and_waits(self):
        tool = self.folder + "\\brenvale-register.exe"
        # In a console of its own, as Explorer starts it: Wine's console on a terminal.
        pid, terminal = pty.fork()
        if pid == 0:
            os.execvpe("wine", ["wine", tool], {
                **self.prefix.env, "AppData": self.prefix.profile + "\\AppData\\Roaming"})
        status = None
        try:
            shown = read_terminal(terminal, until="Press any key to close this window.",
                                  seconds=60)
            self.assertIn("linkshold:thepanelcanreachBrenvale", shown)
            time.sleep(1)
            self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0), "it did not wait for a key")
            os.write(terminal, b"x")
            deadline = time.monotonic() + 30
            while status is None and time.monotonic() < deadline:
                read_terminal(terminal, until=None, seconds=0.5)
                ended, code = os.waitpid(pid, os.WNOHANG)
                status = os.waitstatus_to_exitcode(code) if ended else None
        finally:
            if status is None:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            os.close(terminal)
        self.assertEqual(status, 0, "it did not end after a key")
        # Started by another program, it shares that console: a usage error, at once.
        shared = self.prefix.wine([tool], check=False)
        self.assertEqual(shared.returncode, 2)
        self.assertIn(b"no command given", shared.stderr)

    def test_6_uninstall_removes_only_its_own(self):
        # Things of others, beside and inside what the installer created.
        self.prefix.reg(["add", self.key("Software\\Chromium"), "/v", "Other", "/d", "x", "/f"])
        programs = self.prefix.unix(self.prefix.profile + "\\AppData\\Local\\Programs")
        os.makedirs(os.path.join(programs, "Other App"))
        with open(os.path.join(programs, "Other App", "other.txt"), "w") as f:
            f.write("not ours")

        self.uninstall()
        self.assertFalse(self.prefix.exists(self.key(ENTRY)))
        # The key of the entries, where the installer made it, goes with the last of them.
        self.assertEqual(self.prefix.exists(self.key(
            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")), self.had_uninstall_key)
        self.assertFalse(os.path.exists(self.prefix.unix(self.folder)))
        self.assertEqual(os.listdir(programs), ["Other App"])
        own = self.prefix.unix(self.prefix.profile + f"\\AppData\\Local\\{HOST_NAME}")
        self.assertFalse(os.path.exists(own))
        self.assertEqual(self.shortcuts(), [])
        for browser, hosts in HOSTS.items():
            self.assertFalse(self.prefix.exists(self.key(f"{hosts}\\{HOST_NAME}")), browser)
        # Created by the installer and empty again: gone.
        self.assertFalse(self.prefix.exists(self.key("Software\\Microsoft\\Edge")))
        self.assertFalse(self.prefix.exists(self.key(HOSTS["chromium"])))
        # There before, or holding something of somebody else's: kept.
        self.assertEqual(self.prefix.values(self.key("Software\\Chromium")), {"Other": "x"})
        self.assertEqual(self.prefix.values(self.key(HOSTS["chrome"] + "\\com.example.other")),
                         {"": "C:\\other\\other.json"})

    def test_7_a_file_that_cannot_be_written_fails_with_exit_code_2(self):
        # A folder where the host program must go. /D= takes no quotes, and Wine quotes an
        # argument with blanks: this folder has none.
        folder = "C:\\Blocked"
        os.makedirs(self.prefix.unix(folder + "\\brenvale-host.exe\\inside"))
        self.assertEqual(self.install(self.setup, f"/D={folder}").returncode, 2)
        self.assertFalse(self.prefix.exists(self.key(ENTRY)))
        self.assertFalse(self.prefix.exists(self.key(HOSTS["edge"] + "\\" + HOST_NAME)))


    def test_8_installing_into_another_folder_moves_the_installation(self):
        self.assertEqual(self.install(self.setup).returncode, 0)
        self.prefix.wine([self.folder + "\\brenvale-register.exe", "install", "--extension-id",
                          OTHER_ID, "--browser", "edge"])
        elsewhere = "C:\\Elsewhere"  # without blanks, as for /D= above and _?= below
        self.assertEqual(self.install(self.setup, f"/D={elsewhere}").returncode, 0)
        # Each browser keeps its extension: Edge its own, through a copy in the new folder.
        self.check_installed(elsewhere, self.version, may_hold={OTHER_ID},
                             manifests={"edge": f"{elsewhere}\\{OTHER_ID}\\{HOST_NAME}.json"})
        self.assertFalse(os.path.exists(self.prefix.unix(self.folder)))
        self.assertEqual(self.ask_host("chromium")["ok"], True)
        self.assertEqual(self.ask_host("edge", origin=OTHER_ORIGIN)["ok"], True)

        # An uninstall that cannot finish, as Edge's copy of the host runs a clip: it fails,
        # and the entry stays for another try, which then finishes.
        self.prefix.wine([elsewhere + "\\brenvale-register.exe", "install", "--extension-id",
                          OTHER_ID, "--browser", "edge"])
        clip = {}
        running = threading.Thread(target=lambda: clip.update(answer=self.ask_host(
            "edge", origin=OTHER_ORIGIN,
            request='{"mode":"public","op":"action","id":"obs-clip"}')))
        before = self.standin.count_requests("obs-clip")
        running.start()
        try:
            self.assertTrue(self.standin.wait_for_request("obs-clip", 120, count=before + 1))
            waited = self.prefix.wine([elsewhere + "\\uninstall.exe", "/S", f"_?={elsewhere}"],
                                      check=False)
        finally:
            running.join()
        self.assertEqual(waited.returncode, 2)
        self.assertEqual(self.entry().get("InstallLocation"), elsewhere)
        self.assertTrue(os.path.exists(self.prefix.unix(f"{elsewhere}\\{OTHER_ID}")))

        self.uninstall()
        self.assertFalse(os.path.exists(self.prefix.unix(elsewhere)))
        self.assertFalse(self.prefix.exists(self.key(ENTRY)))
        for browser, hosts in HOSTS.items():
            self.assertFalse(self.prefix.exists(self.key(f"{hosts}\\{HOST_NAME}")), browser)


    def test_8b_two_silent_installers_at_once_both_install(self):
        # The second waits for the first, and both end well.
        setups = [subprocess.Popen(["wine", self.setup, "/S"], env=self.prefix.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL) for _ in range(2)]
        self.assertEqual([setup.wait(timeout=300) for setup in setups], [0, 0])
        self.check_installed(self.folder, self.version)
        self.assertEqual(self.ask_host("chrome")["ok"], True)

    def test_9_the_finish_page_says_ready_only_when_check_passes(self):
        roaming = self.prefix.profile + "\\AppData\\Roaming"
        # Over the installation of the test before: the folder page says where it is.
        pages = self.finish_page(roaming, every_page=True)
        self.assertIn("It works with Google Chrome, Microsoft Edge, Chromium, Brave and Vivaldi, "
                      "for you alone, and needs no administrator rights.", pages)
        self.assertIn(f"{PRODUCT} is installed in {self.folder}. In another folder, it moves "
                      "there, and each browser keeps the extension it has.", pages)
        self.assertIn("The Brenvale panel is ready", pages)
        missing = "C:\\nowhere"
        found = self.finish_page(missing)
        self.assertNotIn("The Brenvale panel is ready", found)
        self.assertIn("The helper is installed, but the panel cannot connect yet", found)
        self.assertIn(f"The check found: The configuration folder {missing}, which AppData "
                      "names, does not exist.", found)
        self.assertIn('To check again, open "Check the Brenvale panel connection" in the Start '
                      'menu.', found)
        self.uninstall()


class MachineInstall(Scenario):
    """For every user of the machine, as IT deploys it: /ALLUSERS, Program Files and HKLM."""

    scope = "HKLM"

    def test_1_installs_for_everyone_and_removes_again(self):
        folder = f"C:\\Program Files\\{PRODUCT}"
        # Through the wizard first, which says for whom; then silently, over it.
        pages = self.finish_page(self.prefix.profile + "\\AppData\\Roaming", "/ALLUSERS",
                                 every_page=True)
        self.assertIn("It works with Google Chrome, Microsoft Edge, Chromium, Brave and Vivaldi, "
                      "for every user of this computer, and needs administrator rights.", pages)
        self.assertEqual(self.install(self.setup, "/ALLUSERS").returncode, 0)
        self.check_installed(folder, self.version)
        self.check_shortcut("C:\\ProgramData")
        for browser in HOSTS:
            self.assertFalse(self.prefix.exists(f"HKCU\\{HOSTS[browser]}\\{HOST_NAME}"))
        self.assertFalse(self.prefix.exists("HKCU\\" + ENTRY))
        self.assertEqual(self.ask_host("edge")["ok"], True)

        self.uninstall()
        self.assertFalse(self.prefix.exists(self.key(ENTRY)))
        self.assertFalse(os.path.exists(self.prefix.unix(folder)))
        self.assertEqual(self.shortcuts(), [])
        for browser, hosts in HOSTS.items():
            self.assertFalse(self.prefix.exists(self.key(f"{hosts}\\{HOST_NAME}")), browser)


def main():
    build = os.environ.get("BRENVALE_WINDOWS_BUILD", "")
    if not build:
        print("BRENVALE_WINDOWS_BUILD names no Windows build (ctest --preset wine names it): "
              "skipped")
        return SKIPPED
    if not glob.glob(os.path.join(build, "*-setup.exe")):
        print(f"{build} holds no installer: the Windows build makes one only where makensis was "
              "found when it was configured (./scripts/install-deps.sh windows installs it): skipped")
        return SKIPPED
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2, failfast=True).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
