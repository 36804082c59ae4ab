#!/usr/bin/env bash
# /C in real terminals under tmux, as a user runs it from a shell with job
# control, with the default display (a terminal, TERM set): the question
# is on screen in panes of 80x24 and 60x20 while it waits; a resize
# during the question draws the screen again at the new size; Ctrl-Z gives
# the terminal back to the shell, fg brings the question back and takes
# the answer at once; the shell's prompt starts below the screen.
set -euo pipefail

quelor=$1
export TERM=xterm
work=$(mktemp -d "${TMPDIR:-/tmp}/quelor-jobs-XXXXXX")
session=jobs
servers=0
socket="$work/tmux.0"
t() { tmux -S "$socket" "$@"; }
cleanup() {
    for s in "$work"/tmux.*; do
        tmux -S "$s" kill-server 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- pane ---" >&2
    t capture-pane -p -t "$session" >&2 || true
    exit 1
}

# 24 recorded files, the last one then changed: the question stands on the
# screen's last row, below the rows of a 24-row terminal.
mkdir "$work/tree"
for i in $(seq -w 1 24); do printf 'program %s' "$i" >"$work/tree/P$i.EXE"; done
(cd "$work/tree" && for i in $(seq -w 1 24); do
    "$quelor" --display=text /IP$i.EXE </dev/null >/dev/null
done) || fail "/I"
printf 'changed' >>"$work/tree/P24.EXE"

question='(D)elete file, (E)xit QUELOR, or (I)gnore ?'
row() { t capture-pane -p -t "$session" | sed -n "$(($1 + 1))p" | sed 's/ *$//'; }
last_row() { row $(($(t display-message -p -t "$session" '#{pane_height}') - 1)); }
cursor() { t display-message -p -t "$session" '#{cursor_y} #{cursor_x}'; }
wait_for() { # a shell condition, a message
    for _ in $(seq 1 100); do
        eval "$1" && return 0
        sleep 0.1
    done
    fail "$2"
}

# A shell with job control in a pane of the given size.
start_shell() {
    t kill-server 2>/dev/null || true
    servers=$((servers + 1))
    socket="$work/tmux.$servers"
    t -f /dev/null new-session -d -s "$session" -x "$1" -y "$2" \
        "cd '$work/tree' && env PS1='$ ' bash --norc --noprofile -i"
    wait_for '[ "$(row 0)" = "\$" ]' "no shell prompt"
}

# The question on the pane's last row, the cursor just behind it, the
# altered file above it. (tmux passes a resize on to the terminal in its
# own time: the screen is right once the program has seen it.)
question_at_bottom() {
    local height
    height=$(t display-message -p -t "$session" '#{pane_height}')
    [ "$(last_row)" = "$question" ] &&
        [ "$(cursor)" = "$((height - 1)) 44" ] &&
        [ "$(row $((height - 2)))" = "√ P24.EXE has been altered!" ]
}
expect_question_at_bottom() {
    wait_for question_at_bottom "the question is not on the last row, behind the altered file ($1)"
}

# With TERM unset or "dumb" the screen is plain text even at a terminal:
# nothing is cleared, and the banner follows the command line.
# (The command line takes as many rows as its length needs: the path of
# the executable may be long.)
for term in "TERM=dumb" "-u TERM"; do
    start_shell 80 25
    command="env $term '$quelor'; echo end"
    t send-keys -t "$session" "$command" Enter
    wait_for 't capture-pane -p -t "$session" | grep -qx end' "no end ($term)"
    [ "$(row 0 | cut -c1-6)" = "\$ env " ] || fail "the terminal was cleared ($term)"
    command_rows=$(((${#command} + 2 + 79) / 80))
    [ "$(row "$command_rows")" = "QUELOR: ANTI-Virus System ver. 1.10" ] ||
        fail "no text-mode banner below the command ($term)"
done

for size in "80 24" "60 20"; do
    set -- $size
    start_shell "$1" "$2"
    t send-keys -t "$session" "'$quelor' /C; echo \"rc=\$?\"" Enter
    expect_question_at_bottom "$1x$2"
    t send-keys -t "$session" i
    wait_for 't capture-pane -p -t "$session" | grep -qx "rc=1"' "no exit status ($1x$2)"
    # The shell's line starts below the screen, never over its text.
    height=$2
    [ "$(row $((height - 3)))" = "Found 1 Infected or Altered Files." ] ||
        fail "the summary is not the screen's last text ($1x$2)"
    [ "$(row $((height - 2)))" = "rc=1" ] || fail "rc=1 is not below the screen ($1x$2)"
done

# Through tee at a terminal: text mode, the question on the pane while it
# waits, the bell on the terminal the keys come from, never in the log.
start_shell 80 24
t send-keys -t "$session" "'$quelor' /C | tee '$work/log'; echo \"rc=\${PIPESTATUS[0]}\"" Enter
wait_for '[ "$(last_row | sed "s/ *$//")" = "$question" ]' "the question is not shown through tee"
wait_for '[ "$(t display-message -p -t "$session" "#{window_bell_flag}")" = 1 ]' "no bell in text mode"
t send-keys -t "$session" i
wait_for 't capture-pane -p -t "$session" | grep -qx "rc=1"' "no exit status through tee"
grep -qxF "$question I" "$work/log" || fail "the log lacks the answered question"
if LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$work/log"; then
    fail "control bytes in the log"
fi

# A resize while the question waits, then Ctrl-Z, fg and an answer.
start_shell 80 24
t send-keys -t "$session" "stty -g >'$work/modes.before'" Enter
wait_for '[ -s "$work/modes.before" ]' "stty"
t send-keys -t "$session" "clear; '$quelor' /C; echo \"rc=\$?\"" Enter
expect_question_at_bottom "before the resize"
t resize-window -t "$session" -x 70 -y 18
expect_question_at_bottom "after the resize to 70x18"
t resize-window -t "$session" -x 80 -y 30
wait_for '[ "$(row 24)" = "$question" ]' "the question is not on row 24 of 80x30"
[ "$(row 0)" = "QUELOR: ANTI-Virus System ver. 1.10" ] || fail "banner after growing"
t resize-window -t "$session" -x 80 -y 24
expect_question_at_bottom "back at 80x24"

t send-keys -t "$session" C-z
wait_for 't capture-pane -p -t "$session" | grep -q "Stopped"' "Ctrl-Z did not stop the job"
t send-keys -t "$session" "stty -g >'$work/modes.stopped'" Enter
wait_for '[ -s "$work/modes.stopped" ]' "stty while stopped"
cmp -s "$work/modes.before" "$work/modes.stopped" ||
    fail "the terminal's modes were not given back on the stop"
t send-keys -t "$session" "clear; fg; echo \"rc=\$?\"" Enter
expect_question_at_bottom "after fg"
# Raw again: one key, with no Enter, is the answer.
t send-keys -t "$session" i
wait_for 't capture-pane -p -t "$session" | grep -qx "rc=1"' "the answer after fg was not taken"
[ -e "$work/tree/P24.EXE" ] || fail "I deleted the file"
t send-keys -t "$session" "stty -g >'$work/modes.after'" Enter
wait_for '[ -s "$work/modes.after" ]' "stty after the end"
cmp -s "$work/modes.before" "$work/modes.after" ||
    fail "the terminal's modes were not given back at the end"
echo "terminal jobs: ok"
