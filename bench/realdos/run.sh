#!/usr/bin/env bash
# QUELOR.EXE's figures in DOSBox (cycles=max, headless): its size and the
# memory DOS gives it, and the time of /A over the sample tree and over a
# tree of 1,000 files (a fifth of them programs), less the time of a run
# that only starts and shows the usage text. By hand:
#   bash bench/realdos/run.sh [build directory with QUELOR.EXE]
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nasm -f bin "$root/tests/dosbox/hold_memory.asm" -o "$work/HOLDMEM.COM"
hold=0 # kilobytes left free by HOLDMEM.COM for the next run; 0: all

# One run: drive C: is $1, the rest QUELOR.EXE's arguments; prints seconds.
# Leaves the ERRORLEVEL's first word in $work/d/STATUS.TXT.
run() {
    local drive=$1
    shift
    rm -rf "$work/d" && mkdir -p "$work/d" "$work/home"
    cp "$exe" "$work/d/QUELOR.EXE"
    cp "$work/HOLDMEM.COM" "$work/d/"
    {
        printf '@echo off\r\nc:\r\n'
        [ "$hold" -gt 0 ] && printf 'd:\\HOLDMEM.COM %s\r\n' "$hold"
        printf 'd:\\QUELOR.EXE %s\r\n' "$*"
        printf 'if errorlevel 1 goto failed\r\necho ok > d:\\STATUS.TXT\r\nexit\r\n'
        printf ':failed\r\necho failed > d:\\STATUS.TXT\r\nexit\r\n'
    } >"$work/d/RUN.BAT"
    cat >"$work/run.conf" <<CONF
[sdl]
output=surface
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
keyboardlayout=none
[autoexec]
mount c "$drive"
mount d "$work/d"
d:\\RUN.BAT
CONF
    local start end
    start=$(date +%s.%N)
    HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 600 dosbox -conf "$work/run.conf" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

best() { # the least of three runs
    local least="" t
    for _ in 1 2 3; do
        [ -n "${fresh:-}" ] && rm -f "$1/QUELOR.CFG"
        t=$(run "$@")
        if [ -z "$least" ] || [ "$(echo "$t < $least" | bc)" = 1 ]; then
            least=$t
        fi
    done
    echo "$least"
}

mkdir -p "$work/sample" "$work/tree"
cp -r "$root/sample/." "$work/sample/"
python3 "$root/bench/program/make_tree.py" "$work/tree" 1000 50

size=$(stat -c %s "$exe")
extra=$(od -An -tu2 -j10 -N2 "$exe" | tr -d ' ')
echo "QUELOR.EXE: $size bytes; DOS gives it $(( size - 32 + extra * 16 + 256 )) bytes" \
     "(image, .bss and stack, and the program segment prefix) before the heap grows"
empty=$(best "$work/sample")
fresh=1
sample=$(best "$work/sample" /AC)
tree=$(best "$work/tree" /AC)
unset fresh
check=$(best "$work/tree" /C)
printf 'DOSBox start and usage text: %.2f s\n' "$empty"
printf '/AC over sample/ (5 programs): %.2f s beyond that\n' "$(echo "$sample - $empty" | bc)"
programs=$(find "$work/tree" -type f ! -name '*.DAT' -printf '%s\n' |
    awk '{ s += $1 } END { printf "%.1f", s / 1048576 }')
printf '/AC over 1,000 files in 51 directories (200 programs, %s MiB of them): %.2f s beyond that\n' \
    "$programs" "$(echo "$tree - $empty" | bc)"
printf '/C of those 200 programs: %.2f s beyond that\n' "$(echo "$check - $empty" | bc)"

# The least free memory with which /A of the tree still ends well, to 1 KB.
low=100 high=400
while [ $((high - low)) -gt 1 ]; do
    hold=$(((low + high) / 2))
    rm -f "$work/tree/QUELOR.CFG"
    run "$work/tree" /AC >/dev/null
    # A program DOS could not load leaves no ERRORLEVEL of its own: the
    # baseline's records tell.
    if grep -q ok "$work/d/STATUS.TXT" 2>/dev/null &&
        [ "$(grep -c '^TEST ' "$work/tree/QUELOR.CFG" 2>/dev/null)" = 200 ]; then
        high=$hold
    else
        low=$hold
    fi
done
echo "/AC of that tree needs $high KB of free conventional memory (program, PSP, environment and heap)"
