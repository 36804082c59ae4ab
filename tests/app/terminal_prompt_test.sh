#!/usr/bin/env bash
# The altered-file prompt in a real terminal (tmux, 80x25): x, then F10,
# then d; the rows and the cursor are checked after each key.
set -euo pipefail

quelor=$1
export TERM=${TERM:-xterm}
work=$(mktemp -d "${TMPDIR:-/tmp}/quelor-terminal-XXXXXX")
session="quelor-prompt"
# A tmux server of the test's own, never the user's or another test's.
tmux() { command tmux -S "$work/tmux" "$@"; }
cleanup() {
    tmux kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen ---" >&2
    tmux capture-pane -p -t "$session" >&2 || true
    exit 1
}

# Both files recorded as they were, then one of them changed.
printf 'alpha' >"$work/A.EXE"
printf 'bravo' >"$work/B.EXE"
(cd "$work" && "$quelor" --display=text /IA.EXE </dev/null >/dev/null &&
    "$quelor" --display=text /IB.EXE </dev/null >/dev/null) ||
    { echo "FAIL: /I" >&2; exit 1; }
printf 'bravo, changed' >"$work/B.EXE"

tmux -f /dev/null new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work' && '$quelor' --display=terminal --sound=off /C; echo \$? >'$work/status'; sleep 60"

row() { tmux capture-pane -p -t "$session" | sed -n "$(($1 + 1))p" | sed 's/ *$//'; }
cursor() { tmux display-message -p -t "$session" '#{cursor_y} #{cursor_x}'; }
wait_for_row() {
    local number=$1 text=$2
    for _ in $(seq 1 100); do
        [ "$(row "$number")" = "$text" ] && return 0
        sleep 0.1
    done
    fail "row $number is not '$text'"
}
expect_cursor() {
    for _ in $(seq 1 50); do
        [ "$(cursor)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "cursor at $(cursor), not $1"
}

prompt='(D)elete file, (E)xit QUELOR, or (I)gnore ?'
wait_for_row 8 "$prompt"
[ "$(row 0)" = "QUELOR: ANTI-Virus System ver. 1.10" ] || fail "banner"
[ "$(row 2)" = "" ] || fail "row 2 not blank"
[ "$(row 3)" = "Stand by while I examine myself . . . I'm OK!" ] ||
    fail "self-examination line"
[ "$(row 5)" = "■ Analyzing  A.EXE" ] || fail "row 5"
[ "$(row 6)" = "■ Analyzing  B.EXE" ] || fail "row 6"
[ "$(row 7)" = "√ B.EXE has been altered!" ] || fail "row 7"
expect_cursor "8 44"

tmux send-keys -t "$session" x
wait_for_row 8 "$prompt X"
expect_cursor "9 0"

# F10 is no answer and shows nothing.
tmux send-keys -t "$session" F10
sleep 0.5
[ "$(row 9)" = "" ] || fail "F10 was shown"
expect_cursor "9 0"
[ -e "$work/B.EXE" ] || fail "F10 deleted the file"

tmux send-keys -t "$session" d
for _ in $(seq 1 100); do
    [ -s "$work/status" ] && break
    sleep 0.1
done
[ -s "$work/status" ] || fail "the program did not end"
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
[ ! -e "$work/B.EXE" ] || fail "d did not delete the file"
[ -e "$work/A.EXE" ] || fail "the unchanged file is gone"
echo "terminal prompt: ok"
