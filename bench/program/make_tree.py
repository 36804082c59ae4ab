#!/usr/bin/env python3
"""Makes the benchmark tree: FILES files of 1 to 64 KiB in DIRS directories
(two levels), a fifth of them program files, with 8.3 upper-case names."""
import os
import random
import sys

root, files, dirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1991)
block = os.urandom(65536 + 4096)
top = max(1, int(dirs ** 0.5))
directories = []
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
