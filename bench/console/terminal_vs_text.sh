#!/usr/bin/env bash
# Times 100,000 Analyzing lines in text mode (to /dev/null) and in terminal
# mode inside a tmux pane of 80x25; terminal mode must take no more than
# 1.3 times as long.
#   bench/console/terminal_vs_text.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
program="$build/bench/console/console_lines"
lines=${LINES:-100000}
folder=$(mktemp -d)
socket="$folder/socket"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$folder"' EXIT

now() { date +%s%N; }

best_text=
for run in 1 2 3; do
    start=$(now)
    "$program" --display=text --sound=off "$lines" >/dev/null
    took=$(( $(now) - start ))
    if [ -z "$best_text" ] || [ "$took" -lt "$best_text" ]; then
        best_text=$took
    fi
done

printf 'set -g status off\n' >"$folder/tmux.conf"
best_terminal=
for run in 1 2 3; do
    rm -f "$folder/took"
    TERM=xterm tmux -S "$socket" -f "$folder/tmux.conf" new-session -d \
        -x 80 -y 25 "start=\$(date +%s%N); '$program' --display=terminal \
        --sound=off $lines; echo \$(( \$(date +%s%N) - start )) \
        >'$folder/took.tmp'; mv '$folder/took.tmp' '$folder/took'; sleep 30"
    for _ in $(seq 1 600); do
        [ -s "$folder/took" ] && break
        sleep 0.1
    done
    took=$(cat "$folder/took")
    tmux -S "$socket" kill-server 2>/dev/null || true
    if [ -z "$best_terminal" ] || [ "$took" -lt "$best_terminal" ]; then
        best_terminal=$took
    fi
done

awk -v lines="$lines" -v text="$best_text" -v term="$best_terminal" 'BEGIN {
    printf "text mode:     %8.1f ms  %10.0f lines/s\n", text / 1e6, lines / (text / 1e9)
    printf "terminal mode: %8.1f ms  %10.0f lines/s (tmux 80x25)\n", term / 1e6, lines / (term / 1e9)
    printf "terminal / text: %.2f (limit 1.30)\n", term / text
    exit (term / text <= 1.3 && lines / (text / 1e9) >= 300000) ? 0 : 1
}'
