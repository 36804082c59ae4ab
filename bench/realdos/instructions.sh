#!/usr/bin/env bash
# QUELOR.EXE's cost in instructions, measured in DOSBox at a fixed number of
# cycles (its normal core executes that many instructions per emulated
# millisecond). TICKS.COM reads the timer before and after each run, to a
# count of 1/1193182 s, so the figures count emulated time, not the host's:
# a busy host only makes the runs take longer. From /AC of generated trees
# of program files:
#   instructions per byte  from two trees of N files, of two sizes;
#   instructions per file  from trees of N and 2N files of one size;
#   the time of /AC of 1,000 programs of 10 MiB at the slow rate (3000).
# By hand:
#   bash bench/realdos/instructions.sh [build directory with QUELOR.EXE]
# CYCLES (default 3000, a slow 386) sets the rate of the measuring runs,
# FILES (default 500) N; SLOW=0 leaves out the run of 10 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/dos}
exe=$build/QUELOR.EXE
if [ ! -f "$exe" ]; then
    (cd "$root" && cmake --preset dos >/dev/null && cmake --build --preset dos >/dev/null)
    exe=$root/build/dos/QUELOR.EXE
fi
command -v dosbox >/dev/null || { echo "dosbox is not installed" >&2; exit 1; }
command -v nasm >/dev/null || { echo "nasm is not installed" >&2; exit 1; }
cycles=${CYCLES:-3000}
files=${FILES:-500}
small=1024 large=20480
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/d" "$work/home"
nasm -f bin "$here/ticks.asm" -o "$work/d/TICKS.COM"
cp "$exe" "$work/d/QUELOR.EXE"

# A tree of $2 program files of $3 bytes each (random bytes, 8.3 names) in
# 20 directories.
make_tree() {
    python3 - "$@" <<'PY'
import os, random, sys
root, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1991)
block = random.randbytes(size + 4096)
extensions = [".EXE", ".COM", ".OVL", ".OVR"]
for n in range(count):
    directory = os.path.join(root, "DIR%05d" % (n % 20))
    os.makedirs(directory, exist_ok=True)
    start = random.randint(0, 4096)
    name = "P%07d%s" % (n, extensions[n % 4])
    with open(os.path.join(directory, name), "wb") as f:
        f.write(n.to_bytes(4, "little") + block[start:start + size - 4])
PY
}

# /AC over drive C: = $1 at $2 cycles, or the switch $3 over the baseline
# that /AC left there; prints the instructions it took.
measure() {
    local switch=${3:-/AC}
    [ "$switch" = /AC ] && rm -f "$1/QUELOR.CFG"
    rm -f "$work/d/TICKS.TXT"
    printf '@echo off\r\nc:\r\nd:\\TICKS.COM S > d:\\TICKS.TXT\r\nd:\\QUELOR.EXE %s\r\nd:\\TICKS.COM >> d:\\TICKS.TXT\r\nexit\r\n' \
        "$switch" >"$work/d/RUN.BAT"
    cat >"$work/run.conf" <<CONF
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed $2
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
keyboardlayout=none
[autoexec]
mount c "$1"
mount d "$work/d"
d:\\RUN.BAT
CONF
    HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 1200 dosbox -conf "$work/run.conf" >/dev/null 2>&1 </dev/null
    local records
    records=$(grep -c '^TEST ' "$1/QUELOR.CFG" 2>/dev/null || true)
    if [ "$records" != "$(find "$1" -type f ! -name QUELOR.CFG | wc -l)" ]; then
        echo "/AC over $1 wrote $records records" >&2
        exit 1
    fi
    # Timer counts, 1,193,182 a second; a day has 1573040 ticks of 65536.
    tr -d '\r' <"$work/d/TICKS.TXT" | awk -v cycles="$2" '
        NR == 1 { first = $1 } NR == 2 { last = $1 }
        END { if (last < first) last += 1573040 * 65536
              printf "%.0f\n", (last - first) / 1193182 * cycles * 1000 }'
}

make_tree "$work/a" "$files" "$small"
make_tree "$work/b" "$files" "$large"
make_tree "$work/c" $((2 * files)) "$small"
a=$(measure "$work/a" "$cycles")
b=$(measure "$work/b" "$cycles")
c=$(measure "$work/c" "$cycles")
per_byte=$(echo "scale=3; ($b - $a) / ($files * ($large - $small))" | bc)
per_file=$(echo "scale=0; ($c - $a) / $files - $small * $per_byte" | bc)
printf 'at cycles=fixed %s, core=normal, /AC of trees of program files:\n' "$cycles"
printf '  %s files of %s bytes: %s instructions\n' "$files" "$small" "$a"
printf '  %s files of %s bytes: %s instructions\n' "$files" "$large" "$b"
printf '  %s files of %s bytes: %s instructions\n' $((2 * files)) "$small" "$c"
printf 'instructions per byte: %s\n' "$per_byte"
printf 'instructions per file beyond its bytes: %s\n' "$per_file"
[ "${SLOW:-1}" = 0 ] && exit 0
make_tree "$work/k" 1000 10486 # 1,000 programs, 10 MiB
k=$(measure "$work/k" 3000)
printf '/AC of 1,000 programs (10 MiB) at cycles=fixed 3000: %.1f s (%s instructions)\n' \
    "$(echo "$k / 3000000" | bc -l)" "$k"
k=$(measure "$work/k" 3000 /C)
printf '/C of those 1,000 programs at cycles=fixed 3000: %.1f s (%s instructions)\n' \
    "$(echo "$k / 3000000" | bc -l)" "$k"
