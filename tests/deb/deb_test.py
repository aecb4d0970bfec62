#!/usr/bin/env python3
"""The .deb installed for real in a throw-away root, where a real Chromium uses it.

Each scenario gets a root of its own: an overlay over this machine's / (its changes go to a
temporary folder) in a mount namespace of this run, with fresh /proc, /tmp, /run and
/dev/shm. dpkg (and apt, offline) work in it through chroot as on the machine itself, and
nothing of the machine changes. The browser, the host it starts and the tools run in that
root; the bridge stand-in runs outside it and writes its descriptor where the host looks.

After the package is removed or purged, the overlay's changes must hold nothing but what
dpkg and its triggers keep of every operation: no file, folder or link of the package or of
the registrations, and nothing of the machine removed.

Needs root (the mount namespace, dpkg); without it the run is skipped with exit status 77.
Prints one line per check and exits 1 when any check fails.
"""

import argparse
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the run in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "browser"))
import run_browser_tests as e2e  # noqa: E402 - the browser tests' DevTools and stand-in machinery

SKIPPED = 77
CHROOT = shutil.which("chroot", path="/usr/sbin:/usr/bin:/sbin:/bin") or "chroot"
HOST = "/usr/lib/brenvale-host/brenvale-host"
OTHER_ID = "abcdefghijklmnopabcdefghijklmnop"
# What dpkg and its triggers keep of any package operation.
BOOKKEEPING = ("var/lib/dpkg/", "var/log/", "var/cache/man/", "var/cache/debconf/",
               "var/cache/apt/", "var/lib/apt/")


class Root:
    """A throw-away root over this machine's own, for one scenario."""

    def __init__(self, base, name):
        self.base = base / name
        self.upper, work, self.path = self.base / "upper", self.base / "work", self.base / "root"
        for folder in (self.upper, work, self.path):
            folder.mkdir(parents=True)
        mount("-t", "overlay", "overlay", "-o", f"lowerdir=/,upperdir={self.upper},workdir={work}",
              self.path)
        mount("-t", "proc", "proc", self.path / "proc")
        mount("--rbind", "/dev", self.path / "dev")
        mount("--rbind", "/sys", self.path / "sys")
        for tmpfs in ("tmp", "run", "dev/shm"):
            mount("-t", "tmpfs", "tmpfs", self.path / tmpfs)
        self.chromium = self.base / "chromium-in-root"
        self.chromium.write_text(f'#!/bin/sh\nexec {CHROOT} "{self.path}" "$CHROMIUM" "$@"\n')
        self.chromium.chmod(0o755)

    def inside(self, path):
        """Where the root's path is seen from outside it."""
        return self.path / str(path).lstrip("/")

    def run(self, *command, home=None, root_home=None):
        """command in the root, as root; with home, as the user nobody with that home; with
        root_home, as root with that home, as su leaves a user's."""
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": home or root_home or "/root",
               "LC_ALL": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
        user = ["--userspec=nobody:nogroup"] if home else []
        return subprocess.run([CHROOT, *user, str(self.path), *command], capture_output=True,
                              text=True, timeout=240, env=env)

    def state(self):
        """The package's state as dpkg knows it in the root: "" when it knows nothing of it."""
        return package_state([CHROOT, str(self.path)])

    def leftovers(self):
        """The root's changes beside dpkg's bookkeeping: each a path and what it is."""
        found = []
        for folder, dirs, files in os.walk(self.upper):
            for name in dirs + files:
                path = Path(folder) / name
                rel = str(path.relative_to(self.upper))
                if (rel + "/").startswith(BOOKKEEPING) or any(b.startswith(rel + "/")
                                                              for b in BOOKKEEPING):
                    continue
                mode, machine = path.lstat().st_mode, Path("/", rel)
                if stat.S_ISCHR(mode) and path.lstat().st_rdev == 0:
                    found.append(f"/{rel} of the machine removed")
                elif stat.S_ISDIR(mode) and machine.is_dir() and not machine.is_symlink():
                    continue  # a folder of the machine, copied up when something in it changed
                else:
                    found.append(f"/{rel} left")
        info = self.upper / "var/lib/dpkg/info"
        found += [f"/var/lib/dpkg/info/{p.name} left" for p in info.glob("brenvale-host.*")]
        return found

    def close(self):
        subprocess.run(["umount", "-R", str(self.path)], check=False)


def package_state(prefix=()):
    return subprocess.run([*prefix, "dpkg-query", "-W", "-f=${db:Status-Status}", "brenvale-host"],
                          capture_output=True, text=True).stdout


def mount(*args):
    subprocess.run(["mount", *map(str, args)], check=True)


def shown(done):
    return f"exit {done.returncode}\n{done.stdout}{done.stderr}"


class Scenarios:
    def __init__(self, args, base):
        self.args = args
        self.base = base
        self.results = e2e.Results()
        manifest = json.loads((e2e.EXTENSION_DIR / "manifest.json").read_text())
        self.extension_id = e2e.extension_id(manifest)
        self.origin = f"chrome-extension://{self.extension_id}/"

    def new_root(self, name):
        root = Root(self.base, name)
        shutil.copy(self.args.deb, root.inside("/tmp/brenvale-host.deb"))
        return root

    def dpkg(self, root, *words, check=True):
        done = root.run("dpkg", *words)
        if check:
            self.results.check(f"dpkg {' '.join(words)}", done.returncode == 0, shown(done))
        return done

    def gone(self, root, how):
        r = self.results
        state = root.state()
        r.check(f"after {how}: dpkg knows the package as not installed",
                state in ("", "not-installed"), state)
        left = root.leftovers()
        r.check(f"after {how}: nothing of the package or its registrations is left", not left, left)

    def status(self, root, *more):
        return root.run("brenvale-register", "status", *more)

    @staticmethod
    def give_edge_another_extension(root, home):
        """The user nobody, with a home of their own, registers the host for Edge for
        themselves, for OTHER_ID."""
        root.inside(home).mkdir()
        os.chown(root.inside(home), 65534, 65534)
        return root.run("brenvale-register", "install", "--extension-id", OTHER_ID,
                        "--browser", "edge", home=home)

    # ---- the scenarios ----

    def installed_for_the_panel(self):
        """apt installs the package; with no further step Chromium finds the host through the
        machine-wide registration and the panel gets its answer. After dpkg -r the browser
        finds no host and nothing is left; purging then changes nothing."""
        r = self.results
        root = self.new_root("installed")
        try:
            done = root.run("apt-get", "install", "-y", "-q", "--no-install-recommends",
                            "/tmp/brenvale-host.deb")
            r.check("apt-get install ./brenvale-host.deb, offline", done.returncode == 0,
                    shown(done))
            status = self.status(root)
            r.check("brenvale-register status: every browser takes the machine-wide registration",
                    status.returncode == 0, shown(status))
            with Panel(self, root) as panel:
                got = panel.send({"mode": "public", "op": "status"})
                r.check("Chromium in the root: the panel's status request gets the whole answer",
                        got.get("response") == e2e.PANEL_EXPECTED,
                        e2e.differences(got.get("response"), e2e.PANEL_EXPECTED)
                        if got.get("response") else got)
                r.check("the request reached the bridge with its token",
                        [(q["target"], q["tokenValid"]) for q in panel.standin.requests()][-2:]
                        == [("/v1/status", True), ("/v1/obs-status", True)],
                        panel.standin.requests())
                self.dpkg(root, "-r", "brenvale-host")
                got = panel.send({"mode": "public", "op": "status"})
                r.check(f"after dpkg -r the browser says \"{e2e.BROWSER_NOT_FOUND}\"",
                        got == {"error": e2e.BROWSER_NOT_FOUND}, got)
            self.gone(root, "dpkg -r")
            self.dpkg(root, "-P", "brenvale-host")
            self.gone(root, "dpkg -P after dpkg -r")
        finally:
            root.close()

    def purged(self):
        """dpkg -P of an installed package leaves nothing either."""
        root = self.new_root("purged")
        try:
            self.dpkg(root, "-i", "/tmp/brenvale-host.deb")
            self.dpkg(root, "-P", "brenvale-host")
            self.gone(root, "dpkg -P")
        finally:
            root.close()

    def upgraded(self):
        """An administrator gives Edge another extension with the tool; installing the package
        again (as an upgrade does) keeps it, brings its copy of the host up to date, and
        registers again a browser whose registration went; purging removes the copy too."""
        r = self.results
        root = self.new_root("upgraded")
        other = f"chrome-extension://{OTHER_ID}/"
        try:
            self.dpkg(root, "-i", "/tmp/brenvale-host.deb")
            done = root.run("brenvale-register", "install", "--system", "--extension-id",
                            OTHER_ID, "--browser", "edge")
            r.check("brenvale-register install --system for another extension, for Edge",
                    done.returncode == 0, shown(done))
            copy = root.inside(f"/usr/lib/brenvale-host/{OTHER_ID}/brenvale-host")
            with open(copy, "ab") as program:
                program.write(b"an older version")
            chromium = root.run("brenvale-register", "uninstall", "--system", "--browser",
                                "chromium")
            r.check("Chromium's registration removed with the tool", chromium.returncode == 0,
                    shown(chromium))

            self.dpkg(root, "-i", "/tmp/brenvale-host.deb")
            edge = self.status(root, "--browser", "edge")
            r.check("after the upgrade Edge still admits the other extension",
                    edge.returncode == 0 and f"edge: admits {other} (the registration machine-wide)"
                    in edge.stdout, shown(edge))
            r.check("after the upgrade Edge's copy of the host is the new host",
                    copy.read_bytes() == root.inside(HOST).read_bytes())
            everyone = self.status(root)
            r.check("after the upgrade every browser is registered again, Chromium for the "
                    "built-in extension", everyone.returncode == 0
                    and f"chromium: admits {self.origin} (the registration machine-wide)"
                    in everyone.stdout, shown(everyone))
            self.dpkg(root, "-P", "brenvale-host")
            self.gone(root, "dpkg -P after the upgrade")
        finally:
            root.close()

    def users_own_extension(self):
        """A user, who cannot write into /usr/lib, gives Edge another extension: the copy of the
        host goes into the user's own data folder, status knows it as this installation's, and
        the user's uninstall takes it away with the folders made for it, keeping the machine's
        registrations."""
        r = self.results
        root = self.new_root("user")
        home = "/tmp/user"
        own = f"{home}/.local/share/com.okomari.brenvale/{OTHER_ID}"
        try:
            self.dpkg(root, "-i", "/tmp/brenvale-host.deb")
            done = self.give_edge_another_extension(root, home)
            r.check("a user's install for another extension, for Edge, puts the copy into the "
                    "user's own folder", done.returncode == 0
                    and root.inside(f"{own}/brenvale-host").read_bytes()
                    == root.inside(HOST).read_bytes(), shown(done))
            edge = root.run("brenvale-register", "status", "--browser", "edge", home=home)
            r.check("the user's status: Edge admits the other extension through the copy",
                    edge.returncode == 0 and f"Host copy for chrome-extension://{OTHER_ID}/ "
                    f"{own}/brenvale-host: admits" in edge.stdout, shown(edge))
            # The machine-wide registrations stay, the package's, and uninstall says so: never
            # that --system would remove them, which would take them from every user.
            done = root.run("brenvale-register", "uninstall", home=home)
            r.check("the user's uninstall removes the copy and the folders made for it",
                    done.returncode == 1
                    and "it serves every user of this machine, and goes when the host is removed "
                    "for everyone (as a package is)" in done.stdout
                    and "--system" not in done.stdout + done.stderr
                    and not root.inside(f"{home}/.local").exists()
                    and not root.inside(f"{home}/.config").exists(), shown(done))
            self.dpkg(root, "-P", "brenvale-host")
            self.gone(root, "dpkg -P after a user's own extension")
        finally:
            root.close()

    def unfinished_removal(self):
        """A registration that cannot be removed (its folder read-only) stops the removal: the
        package stays installed, and every browser as it was, Edge on the extension an
        administrator gave it (the tool brings back what it had removed, and abort-remove keeps
        it). Once the folder can be written again, removing it leaves nothing."""
        r = self.results
        root = self.new_root("unfinished")
        other = f"chrome-extension://{OTHER_ID}/"
        try:
            self.dpkg(root, "-i", "/tmp/brenvale-host.deb")
            done = root.run("brenvale-register", "install", "--system", "--extension-id",
                            OTHER_ID, "--browser", "edge")
            r.check("an administrator gives Edge another extension", done.returncode == 0,
                    shown(done))
            folder = root.inside("/etc/chromium/native-messaging-hosts")
            mount("--bind", folder, folder)
            mount("-o", "remount,ro,bind", folder, folder)
            done = self.dpkg(root, "-r", "brenvale-host", check=False)
            r.check("dpkg -r with Chromium's registration read-only fails, saying why",
                    done.returncode != 0 and "Read-only file system" in done.stderr, shown(done))
            state, status = root.state(), self.status(root)
            r.check("the package stays installed, and every browser registered",
                    state == "installed" and status.returncode == 0, state + "\n" + shown(status))
            r.check("Edge still admits the extension the administrator gave it",
                    f"edge: admits {other} (the registration machine-wide)" in status.stdout,
                    shown(status))
            subprocess.run(["umount", str(folder)], check=True)
            self.dpkg(root, "-r", "brenvale-host")
            self.gone(root, "dpkg -r tried again")
        finally:
            root.close()

    def removed_from_a_users_shell(self):
        """dpkg -r from su without -, with a user's home: the user's own registration of this
        installation, and the user's copy of the host, are the user's and stay."""
        r = self.results
        root = self.new_root("su")
        home = "/tmp/user"
        registration = f"{home}/.config/microsoft-edge/NativeMessagingHosts/com.okomari.brenvale.json"
        try:
            self.dpkg(root, "-i", "/tmp/brenvale-host.deb")
            done = self.give_edge_another_extension(root, home)
            r.check("a user registers the host for Edge for themselves", done.returncode == 0,
                    shown(done))
            done = root.run("dpkg", "-r", "brenvale-host", root_home=home)
            r.check("dpkg -r as root with the user's home", done.returncode == 0, shown(done))
            r.check("the user's own registration and copy of the host stay",
                    root.inside(registration).exists() and root.inside(
                        f"{home}/.local/share/com.okomari.brenvale/{OTHER_ID}").exists(),
                    shown(done))
        finally:
            root.close()

    def removed_without_the_tools_link(self):
        """dpkg -r when /usr/bin/brenvale-register has gone: prerm runs the package's own tool
        and leaves nothing; when that has gone too, the removal still ends, and says what
        stays."""
        r = self.results
        for name, missing, all_gone in (
                ("no link", ["/usr/bin/brenvale-register"], True),
                ("no tool", ["/usr/bin/brenvale-register",
                             "/usr/lib/brenvale-host/brenvale-register"], False)):
            root = self.new_root(name.replace(" ", "-"))
            try:
                self.dpkg(root, "-i", "/tmp/brenvale-host.deb")
                for path in missing:
                    root.inside(path).unlink()
                done = self.dpkg(root, "-r", "brenvale-host", check=False)
                r.check(f"{name}: dpkg -r ends", done.returncode == 0, shown(done))
                if all_gone:
                    self.gone(root, f"dpkg -r with {name}")
                else:
                    r.check(f"{name}: prerm says that the registrations stay",
                            "brenvale-register is missing" in done.stderr, shown(done))
            finally:
                root.close()


class Panel:
    """Chromium started in the root with the sample panel, and a stand-in outside it that
    writes its descriptor where the host in the root looks."""

    def __init__(self, scenarios, root):
        self.root = root
        self.results = scenarios.results
        self.failed_before = scenarios.results.failed
        for folder in ("/tmp/home", "/tmp/config", "/tmp/profile"):
            root.inside(folder).mkdir()
        shutil.copytree(e2e.EXTENSION_DIR, root.inside("/tmp/extension"))
        work = root.base / "standin"
        work.mkdir()
        env = {"PATH": "/usr/bin:/bin", "HOME": "/tmp/home", "XDG_CONFIG_HOME": "/tmp/config",
               "CHROMIUM": scenarios.args.chromium, "LC_ALL": "C.UTF-8"}
        self.log = root.base / "chromium.log"
        self.standin = e2e.StandIn(scenarios.args.standin, work, root.inside("/tmp/config"),
                                   "panel", status=e2e.PANEL_STATUS, live=True)
        self.browser = None
        try:
            self.browser = e2e.Browser(str(root.chromium), "/tmp/profile", "/tmp/extension", env,
                                       self.log)
            target = self.browser.command("Target.createTarget", {
                "url": f"chrome-extension://{scenarios.extension_id}/panel.html"})
            self.session = self.browser.command("Target.attachToTarget", {
                "targetId": target["targetId"], "flatten": True})["sessionId"]
            # Loaded, and its first refresh, which it makes by itself, has been answered.
            ready = ("typeof window.panel === 'object' && "
                     "!['0', undefined].includes(document.getElementById('message')?.dataset.seq)")
            deadline = time.monotonic() + 60
            while not self.browser.evaluate(self.session, ready):
                if time.monotonic() > deadline:
                    raise e2e.Failure("the panel did not load and refresh")
                time.sleep(0.1)
        except BaseException:
            self.close()
            raise

    def send(self, request):
        return self.browser.evaluate(self.session, f"window.panel.send({json.dumps(request)})")

    def close(self):
        if self.browser:
            self.browser.close()
        self.standin.stop()
        for folder in ("/tmp/home", "/tmp/config", "/tmp/profile", "/tmp/extension"):
            shutil.rmtree(self.root.inside(folder), ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        if (failure[0] or self.results.failed > self.failed_before) and self.log.exists():
            print("--- last lines of the browser's log ---")
            lines = [line for line in self.log.read_text(errors="replace").splitlines()
                     if "dbus" not in line]  # no session bus here: noise
            print("\n".join(lines[-15:]))
        self.close()


def inside_namespace(args):
    base = Path(args.base)
    mount("-t", "tmpfs", "tmpfs", base)
    run = Scenarios(args, base)
    for scenario in (run.installed_for_the_panel, run.purged, run.upgraded,
                     run.users_own_extension, run.unfinished_removal,
                     run.removed_from_a_users_shell, run.removed_without_the_tools_link):
        try:
            scenario()
        except Exception as exc:  # noqa: BLE001 - report whatever stopped the scenario
            run.results.error(scenario.__name__, exc)
    print(f"{run.results.count - run.results.failed} of {run.results.count} checks passed")
    return 1 if run.results.failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("deb", type=Path, help="the package")
    parser.add_argument("--standin", required=True, type=Path, help="the built bridge stand-in")
    parser.add_argument("--chromium", default="/usr/bin/chromium",
                        help="the browser, as the root's own path (default /usr/bin/chromium)")
    parser.add_argument("--base", help=argparse.SUPPRESS)  # inside the namespace: its folder
    args = parser.parse_args()
    if args.base:
        return inside_namespace(args)

    if os.geteuid() != 0:
        print("SKIP  installing the .deb in a throw-away root needs root: a mount namespace, dpkg")
        return SKIPPED
    if not Path("/", args.chromium.lstrip("/")).exists():
        print(f"SKIP  no {args.chromium} on this machine (./scripts/install-deps.sh browser)")
        return SKIPPED
    installed = package_state()
    if installed not in ("", "not-installed"):
        print(f"SKIP  brenvale-host is {installed} on this machine, and the throw-away root starts "
              "as a copy of the machine")
        return SKIPPED
    base = Path(tempfile.mkdtemp(prefix="brenvale-deb-"))
    try:
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                               __file__, str(args.deb.resolve()),
                               "--standin", str(args.standin.resolve()),
                               "--chromium", args.chromium, "--base", str(base)], timeout=600)
        return done.returncode
    finally:
        # The namespace's mounts went with it: only the empty mount point is left.
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
