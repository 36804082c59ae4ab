#!/usr/bin/env bash
# The altered-file question through a pipe (`quelor /C | cat`): it is on
# standard output while the program waits for the answer, before any key
# is sent; then the answer continues its line.
set -euo pipefail

quelor=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quelor-pipe-XXXXXX")
reader_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- output ---" >&2
    cat "$work/out" >&2 || true
    exit 1
}

printf 'alpha' >"$work/A.EXE"
printf 'bravo' >"$work/B.EXE"
(cd "$work" && "$quelor" /IA.EXE </dev/null >/dev/null &&
    "$quelor" /IB.EXE </dev/null >/dev/null) || fail "/I"
printf 'bravo, changed' >"$work/B.EXE"

mkfifo "$work/keys"
exec 3<>"$work/keys" # held open: the keys come when this script sends them
(
    set +e +o pipefail
    cd "$work"
    "$quelor" /C <"$work/keys" | cat >"$work/out"
    echo "${PIPESTATUS[0]}" >"$work/status"
) &
reader_pid=$!

question='(D)elete file, (E)xit QUELOR, or (I)gnore ? '
for _ in $(seq 1 100); do
    grep -qF "$question" "$work/out" 2>/dev/null && break
    sleep 0.1
done
grep -qF "√ B.EXE has been altered!" "$work/out" ||
    fail "the altered file is not reported while the question waits"
[ "$(tail -c ${#question} "$work/out")" = "$question" ] ||
    fail "the output does not end with the question while it waits"
[ -e "$work/status" ] && fail "the program ended before the answer"

printf 'i' >&3
for _ in $(seq 1 100); do
    [ -s "$work/status" ] && break
    sleep 0.1
done
[ -s "$work/status" ] || fail "the program did not end after the answer"
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
grep -qxF "${question}I" "$work/out" || fail "the answer does not continue the question's line"
grep -qx "Analyzed 2 Files." "$work/out" || fail "no summary"
echo "pipe prompt: ok"
