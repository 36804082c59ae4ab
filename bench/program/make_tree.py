#!/usr/bin/env python3
"""Makes the benchmark tree: FILES files of 1 to 64 KiB in DIRS directories,
a fifth of them program files, with 8.3 upper-case names. The layout is
"wide" (two levels, the default) or "deep": each directory made under a
randomly chosen earlier one (6 to 7 levels deep on average, up to about
13), the paths within DOS's 80 characters."""
import os
import random
import sys

root, files, dirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
layout = sys.argv[4] if len(sys.argv) > 4 else "wide"
random.seed(1991)
block = os.urandom(65536 + 4096)
directories = []
if layout == "deep":
    # Names of 4 characters: 13 levels and a file name stay within 80.
    # "D:\" + the parent + "\S123" + "\P0000000.EXE" within 79.
    while len(directories) < dirs:
        parent = random.choice([root] + directories)
        above = len(os.path.relpath(parent, root)) + 1 if parent != root else 0
        if 3 + above + 4 + 13 > 79:
            continue
        directories.append(os.path.join(parent, "S%03X" % len(directories)))
else:
    top = max(1, int(dirs ** 0.5))
    for i in range(top):
        directories.append(os.path.join(root, "TOP%05d" % i))
    i = 0
    while len(directories) < dirs:
        parent = directories[i % top]
        directories.append(os.path.join(parent, "SUB%05d" % len(directories)))
        i += 1
for directory in directories:
    os.makedirs(directory, exist_ok=True)
extensions = [".EXE", ".COM", ".OVL", ".OVR"]
for n in range(files):
    directory = directories[n % len(directories)]
    if n % 5 == 0:
        name = "P%07d%s" % (n, extensions[(n // 5) % 4])
    else:
        name = "D%07d.DAT" % n
    size = random.randint(1024, 65536)
    start = random.randint(0, 4096)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(n.to_bytes(4, "little") + block[start:start + size - 4])
