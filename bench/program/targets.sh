#!/usr/bin/env bash
# The program's /A and /C side by side with the usual tools, in one run, on
# two trees of 50,000 files (a fifth of them program files) in 2,000
# directories: one of two levels, and a deep one whose every directory
# was made under a randomly chosen earlier one (7 levels on average, up
# to 12); warm (page cache full) and cold (caches dropped before every
# run), and the peak memory; each ratio is printed beside its target.
# Run by hand:
#   bash bench/program/targets.sh [SCRATCH_DIR]
# It needs about 4 GiB of scratch space and removes what it made. Cold
# figures need root (they write /proc/sys/vm/drop_caches); elsewhere they
# are skipped with a message.
# QUELOR_BENCH_RUNS (default 3): runs per figure, the best one counts; the
# commands of a figure take turns, round by round.
# QUELOR_BENCH_WIDE=1: also the 200,000-directory tree's peak memory.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

bash tools/install_deps.sh --bench >/dev/null
build=build/bench-Release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUELOR_TESTS=OFF >/dev/null
cmake --build "$build" --target quelor >/dev/null
quelor="$repo/$build/src/app/quelor"

scratch=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/quelor-targets-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
runs=${QUELOR_BENCH_RUNS:-3}

less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

cold=0
if [ -w /proc/sys/vm/drop_caches ]; then
    cold=1
fi
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# The best wall time of each command over $runs rounds, in seconds, on one
# line in the commands' order. The commands take turns within each round:
# this machine's speed drifts from one minute to the next, and a ratio of
# two figures taken minutes apart moved by half. With "cold" first, the
# caches are dropped before each run.
best_times() {
    local mode=$1 start end elapsed i command
    shift
    local -a best=()
    for _ in $(seq 1 "$runs"); do
        i=0
        for command in "$@"; do
            [ "$mode" = cold ] && drop_caches
            start=$(date +%s.%N)
            "$command" >/dev/null 2>&1 </dev/null || true
            end=$(date +%s.%N)
            elapsed=$(awk -v a="$end" -v b="$start" 'BEGIN { print a - b }')
            if [ -z "${best[$i]:-}" ] || less_than "$elapsed" "${best[$i]}"; then
                best[$i]=$elapsed
            fi
            i=$((i + 1))
        done
    done
    printf '%.3f ' "${best[@]}"
    echo
}

line() {  # label seconds reference target
    local r verdict
    r=$(ratio "$2" "$3")
    verdict=met
    less_than "$4" "$r" && verdict=MISSED
    printf '  %-34s %7.3f s  %5sx  (target %sx: %s)\n' "$1" "$2" "$r" "$4" \
        "$verdict"
}
peer() { printf '  %-34s %7.3f s\n' "$1" "$2"; }

for layout in wide deep; do
    tree="$scratch/TREE-$layout"
    echo "==== the tree: $layout ===="
    python3 bench/program/make_tree.py "$tree" 50000 2000 "$layout"
    work="$scratch/work"
    mkdir -p "$work"
    machine=(--display=text --drive=D="$tree")

    analyse() { (cd "$work" && rm -f QUELOR.CFG && "$quelor" "${machine[@]}" /AD); }
    check() { (cd "$work" && "$quelor" "${machine[@]}" /C); }
    find_cksum() {
        find "$tree" -type f \( -iname '*.exe' -o -iname '*.com' -o -iname '*.ovl' \
            -o -iname '*.ovr' \) -print0 | xargs -0 cksum
    }
    rhash_list() { rhash -r --crc32 --accept=.EXE,.COM,.OVL,.OVR "$tree"; }
    # The files of the baseline, for xargs cksum over the same list.
    analyse >/dev/null
    sed -e 's/^TEST D:\\//' -e 's/ [0-9]*\r$//' -e 's/\\/\//g' \
        "$work/QUELOR.CFG" | sed "s|^|$tree/|" | tr '\n' '\0' >"$scratch/list"
    list_cksum() { xargs -0 cksum <"$scratch/list"; }

    for mode in warm cold; do
        if [ "$mode" = cold ] && [ "$cold" = 0 ]; then
            echo "== cold: skipped (caches cannot be dropped here: not root," \
                "or /proc/sys/vm/drop_caches is not writable) =="
            continue
        fi
        if [ "$mode" = warm ]; then
            find "$tree" -type f -exec cat {} + >/dev/null
            a_target=1.2 c_target=1.1
        else
            a_target=0.7 c_target=0.7
        fi
        echo "== $layout, $mode =="
        # In each round /A writes the baseline that /C then checks.
        read -r t_find t_rhash t_a t_list t_c < <(best_times "$mode" \
            find_cksum rhash_list analyse list_cksum check)
        fastest=$t_find
        less_than "$t_rhash" "$fastest" && fastest=$t_rhash
        peer "find | xargs cksum" "$t_find"
        peer "rhash -r --crc32" "$t_rhash"
        line "quelor /A (to the fastest)" "$t_a" "$fastest" "$a_target"
        peer "xargs cksum (the baseline's list)" "$t_list"
        line "quelor /C (to xargs cksum)" "$t_c" "$t_list" "$c_target"
    done

    echo "== $layout, peak memory (maximum resident set size) =="
    peak_kib() {
        /usr/bin/time -v "$@" 2>&1 >/dev/null </dev/null |
            awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'
    }
    table_kib=$(( $(find "$tree" -type d | sed "s|^$tree||" | wc -c) / 1024 ))
    rm -f "$work/QUELOR.CFG"
    a_kib=$(cd "$work" && peak_kib "$quelor" "${machine[@]}" /AD)
    c_kib=$(cd "$work" && peak_kib "$quelor" "${machine[@]}" /C)
    printf '  %-34s %7s KiB  (target under %s KiB: 16 MiB + the table)\n' \
        "quelor /A" "$a_kib" "$((16384 + table_kib))"
    printf '  %-34s %7s KiB  (target under %s KiB)\n' "quelor /C" "$c_kib" \
        "$((16384 + table_kib))"
    rm -rf "$tree"
done
if [ "${QUELOR_BENCH_WIDE:-0}" = 1 ]; then
    wide="$scratch/WIDE"
    python3 bench/program/make_tree.py "$wide" 0 200000
    w_kib=$(cd "$work" && rm -f QUELOR.CFG &&
        peak_kib "$quelor" --display=text --drive=D="$wide" /AD)
    printf '  %-34s %7s KiB  (target under 65536 KiB)\n' \
        "quelor /A, 200,000 directories" "$w_kib"
fi
