#!/usr/bin/env python3
"""bench/plant-leftovers.py FOLDER LISTS FILES [FOREIGN]: plants in FOLDER (made when
missing) what LISTS instances killed without their shut-down leave, each an owner file
that nobody holds listing FILES temporary files of its own (which exist, one byte each),
and FOREIGN files of other names that no owner file lists. Files already there are
kept, so the same command prepares every run of `sonvarix-bench cleanup FOLDER`."""
import os
import sys


def plant(path, data):
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except FileExistsError:
        return
    os.write(fd, data)
    os.close(fd)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    folder, lists, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    foreign = int(sys.argv[4]) if len(sys.argv) == 5 else 0
    os.makedirs(folder, exist_ok=True)
    number = 0
    for owner in range(lists):
        names = []
        for _ in range(files):
            number += 1
            names.append("~sv%08X.tmp" % number)
            plant(os.path.join(folder, names[-1]), b"\0")
        plant(os.path.join(folder, ".sonvarix-owner-%08X" % (owner + 1)), "".join(n + "\n" for n in names).encode())
    for i in range(foreign):
        plant(os.path.join(folder, "foreign-%06d.dat" % i), b"\0")


if __name__ == "__main__":
    main()
