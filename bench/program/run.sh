#!/usr/bin/env bash
# The program's speed and memory, side by side with the usual tools, on the
# same files in the page cache. Run by hand:
#   bash bench/program/run.sh [SCRATCH_DIR]
# It needs about 3 GiB of scratch space and removes what it made.
# QUELOR_BENCH_RUNS (default 3): runs per figure, the best one counts;
# QUELOR_BENCH_BUILD_TYPE (default Release): the build measured.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

build_type=${QUELOR_BENCH_BUILD_TYPE:-Release}
build="build/bench-$build_type"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DQUELOR_TESTS=OFF >/dev/null
cmake --build "$build" --target quelor >/dev/null
quelor="$repo/$build/src/app/quelor"

scratch=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/quelor-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
runs=${QUELOR_BENCH_RUNS:-3}

have() { command -v "$1" >/dev/null; }
less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Best wall time of $runs runs, in seconds.
best_time() {
    local best="" start end elapsed
    for _ in $(seq 1 "$runs"); do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 </dev/null || true
        end=$(date +%s.%N)
        elapsed=$(awk -v a="$end" -v b="$start" 'BEGIN { print a - b }')
        if [ -z "$best" ] || less_than "$elapsed" "$best"; then
            best=$elapsed
        fi
    done
    printf '%.3f' "$best"
}

report() {  # name seconds reference-seconds
    printf '  %-38s %8.3f s  %5.2fx\n' "$1" "$2" \
        "$(awk -v a="$2" -v b="$3" 'BEGIN { print a / b }')"
}

peak_memory_kib() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
}

echo "== /I of a 1 GiB file =="
big="$scratch/BIG.BIN"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$big"
cat "$big" >/dev/null
work="$scratch/work-i"
mkdir -p "$work"

one_file() { (cd "$work" && rm -f QUELOR.CFG && "$quelor" --display=text \
    --drive=D="$scratch" /ID:BIG.BIN); }
zlib_crc() {
    python3 -c '
import sys, zlib
crc = 0
with open(sys.argv[1], "rb", buffering=0) as f:
    while True:
        chunk = f.read(64000)
        if not chunk:
            break
        crc = zlib.crc32(chunk, crc)
print(crc)' "$big"
}

t_dd=$(best_time dd if="$big" of=/dev/null bs=64000)
report "dd bs=64000 (reading alone)" "$t_dd" "$t_dd"
t_quelor=$(best_time one_file)
report "quelor /I" "$t_quelor" "$t_dd"
report "cksum" "$(best_time cksum "$big")" "$t_dd"
have rhash && report "rhash --crc32" "$(best_time rhash --crc32 "$big")" "$t_dd"
have 7z && report "7z h -scrcCRC32" "$(best_time 7z h -scrcCRC32 "$big")" "$t_dd"
have python3 && report "python zlib.crc32, 64000-byte reads" \
    "$(best_time zlib_crc)" "$t_dd"
rm -f "$big"

echo
echo "== /A and /C over 50,000 files of 1-64 KiB in 2,000 directories =="
tree="$scratch/TREE"
python3 bench/program/make_tree.py "$tree" 50000 2000
find "$tree" -type f -exec cat {} + >/dev/null
work="$scratch/work-a"
mkdir -p "$work"
machine=(--display=text --drive=D="$tree")

analyse() { (cd "$work" && rm -f QUELOR.CFG && "$quelor" "${machine[@]}" /AD); }
check() { (cd "$work" && "$quelor" "${machine[@]}" /C); }
find_cksum() {
    find "$tree" -type f \( -iname '*.exe' -o -iname '*.com' -o -iname '*.ovl' \
        -o -iname '*.ovr' \) -print0 | xargs -0 cksum
}
rhash_list() { rhash -r --crc32 --accept=.EXE,.COM,.OVL,.OVR "$tree"; }
rhash_check() { rhash --check "$scratch/list.sfv"; }

t_find=$(best_time find_cksum)
t_rhash=""
if have rhash; then
    t_rhash=$(best_time rhash_list)
    rhash_list >"$scratch/list.sfv"
fi
fastest=$t_find
if [ -n "$t_rhash" ] && less_than "$t_rhash" "$fastest"; then
    fastest=$t_rhash
fi
t_analyse=$(best_time analyse)
analyse >/dev/null
echo " analysis (ratio to the fastest other tool):"
report "find | xargs cksum" "$t_find" "$fastest"
[ -n "$t_rhash" ] && report "rhash -r --crc32" "$t_rhash" "$fastest"
report "quelor /A" "$t_analyse" "$fastest"
records=$(wc -l <"$work/QUELOR.CFG")
echo "  ($records records)"

t_check=$(best_time check)
fastest=$t_find
echo " check (ratio to the fastest other tool):"
if have rhash; then
    t_rcheck=$(best_time rhash_check)
    if less_than "$t_rcheck" "$fastest"; then
        fastest=$t_rcheck
    fi
    report "rhash --check" "$t_rcheck" "$fastest"
fi
report "find | xargs cksum" "$t_find" "$fastest"
report "quelor /C" "$t_check" "$fastest"

echo
echo "== peak memory (maximum resident set size) =="
if [ -x /usr/bin/time ]; then
    rm -f "$work/QUELOR.CFG"
    printf '  %-38s %8s KiB\n' "quelor /A" \
        "$(cd "$work" && peak_memory_kib "$quelor" "${machine[@]}" /AD)"
    printf '  %-38s %8s KiB\n' "quelor /C" \
        "$(cd "$work" && peak_memory_kib "$quelor" "${machine[@]}" /C)"
else
    echo "  /usr/bin/time is missing (apt-get install time)"
fi
