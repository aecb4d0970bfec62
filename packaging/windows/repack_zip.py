#!/usr/bin/env python3
"""Rewrites a zip so that the same files always give the same bytes.

  repack_zip.py ZIP EPOCH

Members in name order, each with the time EPOCH (seconds since 1970, UTC; as SOURCE_DATE_EPOCH
gives it), a fixed mode (programs 755, other files 644), no owner and no extra fields.
"""

import sys
import time
import zipfile


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    # A zip holds local times from 1980 on, to two seconds.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as old:
        members = sorted((info.filename, info.is_dir(), old.read(info)) for info in old.infolist())
    with zipfile.ZipFile(path, "w") as new:
        for name, is_dir, data in members:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # Unix, so that the modes count
            if is_dir:
                info.external_attr = (0o40755 << 16) | 0x10
                new.writestr(info, b"")
            else:
                mode = 0o755 if name.endswith(".exe") else 0o644
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                new.writestr(info, data, compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main())
