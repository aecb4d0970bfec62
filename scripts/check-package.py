#!/usr/bin/env python3
"""Checks that an installed tree or a package holds exactly the product's files.

  check-package.py install BUILD_DIR [--cmake CMAKE]   installs BUILD_DIR into a fresh folder
  check-package.py tgz|deb|zip FILE                      lists a package made by cpack

The kind of tree (Linux or Windows) follows from what the build made or from the package.
Exits 1 with one line per difference.
"""

import argparse
import io
import os
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

# Path inside the tree: "program" (a regular file with its execute bits), "file", or the
# target of a symbolic link. Folders are implied.
LINUX = {
    "bin/brenvale-register": "-> ../lib/brenvale-host/brenvale-register",
    "lib/brenvale-host/brenvale-host": "program",
    "lib/brenvale-host/brenvale-register": "program",
    "share/doc/brenvale-host/README.md": "file",
    "share/doc/brenvale-host/LICENSE": "file",
}
# What the .deb holds besides the Linux tree, below usr/: Debian's own files.
DEBIAN = {
    "share/doc/brenvale-host/copyright": "file",
    "share/doc/brenvale-host/changelog.gz": "file",
    "share/man/man1/brenvale-register.1.gz": "file",
    "share/lintian/overrides/brenvale-host": "file",
}
# The .deb's maintainer scripts: brenvale-register registers the host in postinst and removes
# what it made in prerm.
DEB_SCRIPTS = ("postinst", "prerm")
WINDOWS = {
    "brenvale-host.exe": "program",
    "brenvale-register.exe": "program",
    "README.txt": "file",
    "LICENSE.txt": "file",
}
DEB_FIELDS = ("Package", "Version", "Architecture", "Maintainer", "Description")


def kind_of(mode, link=None):
    if link is not None:
        return "-> " + link
    if stat.S_ISREG(mode):
        return "program" if mode & 0o111 == 0o111 else "file"
    return "other"


def from_folder(root):
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            link = os.readlink(path) if os.path.islink(path) else None
            entries[os.path.relpath(path, root)] = kind_of(os.lstat(path).st_mode, link)
    return entries


def from_tar(tar, problems):
    entries = {}
    for member in tar.getmembers():
        name = member.name[2:] if member.name.startswith("./") else member.name
        if member.uid != 0 or member.gid != 0:
            problems.append(f"{name}: owned by {member.uid}:{member.gid}, not root")
        if member.isdir():
            continue
        entries[name] = kind_of(member.mode | (stat.S_IFLNK if member.issym() else stat.S_IFREG),
                                member.linkname if member.issym() else None)
    return entries


def under(prefix, expected):
    return {prefix + path: kind for path, kind in expected.items()}


def compare(where, expected, found, problems):
    for path in sorted(expected.keys() - found.keys()):
        problems.append(f"{where}: missing {path}")
    for path in sorted(found.keys() - expected.keys()):
        problems.append(f"{where}: unexpected {path}")
    for path in sorted(expected.keys() & found.keys()):
        if expected[path] != found[path]:
            problems.append(f"{where}: {path} is {found[path]}, expected {expected[path]}")


def check_install(build_dir, cmake, problems):
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        found = from_folder(prefix)
        expected = WINDOWS if "brenvale-host.exe" in found else LINUX
        compare("installed tree", expected, found, problems)
        if expected is LINUX and not problems:
            # Started through its link in bin/, the tool must find the host in its own folder.
            env = dict(os.environ, HOME=prefix, XDG_CONFIG_HOME=os.path.join(prefix, "config"))
            out = subprocess.run([os.path.join(prefix, "bin/brenvale-register"), "status"],
                                 env=env, capture_output=True, text=True).stdout
            beside = os.path.join(prefix, "lib/brenvale-host") + os.sep
            if not out.startswith("Host program " + beside):
                problems.append(f"bin/brenvale-register status does not look in {beside}: "
                                + (out.splitlines() or ["no output"])[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=("install", "tgz", "deb", "zip"))
    parser.add_argument("path")
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()

    problems = []
    name = os.path.basename(args.path)
    if args.kind == "install":
        check_install(args.path, args.cmake, problems)
    elif args.kind == "tgz":
        # cpack puts everything in one folder named as the archive.
        top = name.removesuffix(".tar.gz") + "/"
        with tarfile.open(args.path) as tar:
            compare(name, under(top, LINUX), from_tar(tar, []), problems)
    elif args.kind == "deb":
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", args.path],
                              check=True, capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            compare(name, under("usr/", LINUX | DEBIAN), from_tar(tar, problems), problems)
        control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", args.path],
                                 check=True, capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(control)) as tar:
            scripts = {name: kind for name, kind in from_tar(tar, problems).items()
                       if name in DEB_SCRIPTS}
        compare(f"{name} (control)", {script: "program" for script in DEB_SCRIPTS}, scripts,
                problems)
        fields = subprocess.run(["dpkg-deb", "--field", args.path], check=True,
                                capture_output=True, text=True).stdout
        print(fields, end="")
        present = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line)
        for field in DEB_FIELDS:
            if not present.get(field):
                problems.append(f"{name}: no {field} field")
        if present.get("Package") != "brenvale-host":
            problems.append(f"{name}: package {present.get('Package')}, expected brenvale-host")
    else:
        with zipfile.ZipFile(args.path) as archive:
            # Users unpack one folder that holds everything; modes mean nothing there.
            found = {i.filename: "file" for i in archive.infolist() if not i.is_dir()}
        expected = {path: "file" for path in under("brenvale-host/", WINDOWS)}
        compare(name, expected, found, problems)

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{args.path}: as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
