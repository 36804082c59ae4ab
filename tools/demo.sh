#!/usr/bin/env bash
# Builds QUELOR, then shows its main job on the bundled sample tree: /A
# records every program file, one file is changed, and /C finds it. The
# answer to the question /C asks comes from standard input, so the demo
# runs unattended. It works on a copy in a temporary directory: the
# bundled sample is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh --build
# A quiet build: its log is shown only when it fails.
echo "building QUELOR (build/release) ..."
log=$(mktemp "${TMPDIR:-/tmp}/quelor-build-XXXXXX")
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUELOR_TESTS=OFF && cmake --build build/release --target quelor; } \
    >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "the build failed" >&2
    exit 1
fi
rm -f "$log"
quelor="$PWD/build/release/src/app/quelor"

work=$(mktemp -d "${TMPDIR:-/tmp}/quelor-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R sample "$work/SAMPLE"
cd "$work"
# Drive D: is the copy of the sample tree; C:, the current directory, holds
# the baseline file QUELOR.CFG.
machine=(--display=text --drive=D="$work/SAMPLE")

echo
echo "=== quelor /AD: analyse drive D: ==="
"$quelor" "${machine[@]}" /AD </dev/null
echo
echo "=== QUELOR.CFG now holds one record per program file ==="
tr -d '\r' <QUELOR.CFG

echo
echo "=== a virus attaches itself to D:\\GAMES\\MAZE.EXE ==="
printf '\xE9\x00\x00VIRUS' >>SAMPLE/GAMES/MAZE.EXE

echo
echo "=== quelor /C: check the recorded files, answering I (ignore) ==="
status=0
printf 'i' | "$quelor" "${machine[@]}" /C || status=$?
echo
echo "exit status $status (1: an altered file was found)"
