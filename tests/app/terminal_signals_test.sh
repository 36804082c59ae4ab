#!/usr/bin/env bash
# Signals at a real terminal under tmux: every signal whose default would
# end the process (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
# SIGTERM) ends QUELOR while its question waits with 128 plus the signal's
# number, and gives the terminal back in the modes it had; so does the
# file size limit reached by /A, which is a failed write (status 2), never
# the end by SIGXFSZ with half a record behind.
set -euo pipefail

quelor=$(realpath "$1")
export TERM=xterm
work=$(mktemp -d "${TMPDIR:-/tmp}/quelor-signals-XXXXXX")
session=signals
socket="$work/tmux"
t() { tmux -S "$socket" "$@"; }
cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- pane ---" >&2
    t capture-pane -p -t "$session" >&2 || true
    exit 1
}
wait_for() { # a shell condition, a message
    for _ in $(seq 1 100); do
        eval "$1" && return 0
        sleep 0.1
    done
    fail "$2"
}
pane_has() { t capture-pane -p -t "$session" | grep -qx -- "$1"; }

mkdir "$work/tree"
printf 'program' >"$work/tree/P.EXE"
(cd "$work/tree" && "$quelor" --display=text /IP.EXE </dev/null >/dev/null) || fail "/I"
printf 'changed' >>"$work/tree/P.EXE"
question='(D)elete file, (E)xit QUELOR, or (I)gnore ?'

# The run and the modes after it, from a shell that is not interactive (an
# interactive one would mend the modes of a job killed by a signal itself).
cat >"$work/run.sh" <<SCRIPT
cd '$work/tree'
sh -c 'echo \$\$ >"$work/pid"; exec "\$0" "\$@"' "\$@"
echo "rc=\$?"
stty -g >'$work/modes.after'
SCRIPT

t -f /dev/null new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work/tree' && env PS1='$ ' bash --norc --noprofile -i"
wait_for 't capture-pane -p -t "$session" | grep -qx "\\$"' "no shell prompt"
t send-keys -t "$session" "stty -g >'$work/modes.before'" Enter
wait_for '[ -s "$work/modes.before" ]' "stty"

for signal in USR1 USR2 ALRM VTALRM PROF XCPU TERM; do
    number=$(kill -l "$signal")
    rm -f "$work/pid" "$work/modes.after"
    t send-keys -t "$session" "clear; bash '$work/run.sh' '$quelor' /C" Enter
    # The pid comes after the clear: a question seen then is this run's,
    # not the last one's still on the screen.
    wait_for '[ -s "$work/pid" ]' "no start ($signal)"
    wait_for 't capture-pane -p -t "$session" | grep -qF "$question"' "no question ($signal)"
    kill -s "$signal" "$(cat "$work/pid")"
    wait_for 'pane_has "rc=$((128 + number))"' "no status $((128 + number)) after SIG$signal"
    wait_for '[ -s "$work/modes.after" ]' "stty after SIG$signal"
    cmp -s "$work/modes.before" "$work/modes.after" ||
        fail "the terminal's modes were not given back after SIG$signal"
done

# The file size limit, at the terminal: the write fails and is reported.
# ulimit -f counts blocks of 1,024 bytes: a baseline of 1,010 bytes has
# room for half a record.
{ head -c 1008 /dev/zero | tr '\0' ';'; printf '\r\n'; } >"$work/tree/QUELOR.CFG"
cp "$work/tree/QUELOR.CFG" "$work/baseline.before"
rm -f "$work/modes.after"
t send-keys -t "$session" "clear; (ulimit -f 1; bash '$work/run.sh' '$quelor' /AC)" Enter
wait_for 'pane_has "rc=2"' "no status 2 at the file size limit"
t capture-pane -p -t "$session" | grep -qxF "Error, cannot write to QUELOR.CFG." ||
    fail "the failed write is not reported"
wait_for '[ -s "$work/modes.after" ]' "stty after the file size limit"
cmp -s "$work/modes.before" "$work/modes.after" ||
    fail "the terminal's modes were not given back after the file size limit"
cmp -s "$work/baseline.before" "$work/tree/QUELOR.CFG" ||
    fail "the baseline holds part of a record"
echo "terminal signals: ok"
