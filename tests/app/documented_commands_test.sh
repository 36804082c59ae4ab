#!/usr/bin/env bash
# The commands the documentation gives, run as written there: the setfattr
# examples of README.md and docs/dos.md (the file must come out read-only,
# or hidden, for the DOS), the man page's unattended check (its exit status
# must be QUELOR's), and the README's DOSBox recipe without a window.
set -euo pipefail

quelor=$1
source=$2
dos_executable=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/quelor-docs-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- setfattr: every example in the docs, run on a recorded program.
# The whole commands, and the other values the text gives for them.
mapfile -t examples < <(grep -ho "setfattr -n user.DOSATTRIB -v '\"0x2[0-9]\"' FILE" \
    "$source/README.md" "$source/docs/dos.md" | sort -u)
[ "${#examples[@]}" -ge 1 ] || fail "no setfattr example found in the docs"
while read -r value; do
    examples+=("setfattr -n user.DOSATTRIB -v $value FILE")
done < <(grep -ho "'\"0x2[0-9]\"'" "$source/README.md" "$source/docs/dos.md" | sort -u)
if ! command -v setfattr >/dev/null 2>&1; then
    echo "SKIP setfattr examples: setfattr is not installed (package attr)"
elif ! { touch "$work/probe" && setfattr -n user.probe -v 1 "$work/probe" 2>/dev/null; }; then
    echo "SKIP setfattr examples: $work takes no user extended attributes"
else
    mapfile -t examples < <(printf '%s\n' "${examples[@]}" | sort -u)
    for example in "${examples[@]}"; do
        tree="$work/attr"
        rm -rf "$tree" && mkdir "$tree"
        printf 'program' >"$tree/A.EXE"
        (cd "$tree" && "$quelor" --display=text /A </dev/null >/dev/null)
        printf ' altered' >>"$tree/A.EXE"
        command=${example//FILE/\"\$target\"}
        target="$tree/A.EXE" bash -c "$command"
        value=${example#*-v \'\"}
        value=${value%%\"*}
        case $value in
        0x21) # read-only: D at the prompt cannot delete it
            out=$(cd "$tree" && printf d | "$quelor" --display=text /C) || true
            grep -q "Error, cannot delete A.EXE." <<<"$out" ||
                fail "$example: D deleted the file or said nothing"$'\n'"$out"
            [ -f "$tree/A.EXE" ] || fail "$example: the file is gone"
            ;;
        0x22) # hidden: /A passes it over
            rm "$tree/QUELOR.CFG"
            (cd "$tree" && "$quelor" --display=text /A </dev/null >/dev/null)
            ! grep -q "A.EXE" "$tree/QUELOR.CFG" ||
                fail "$example: /A recorded the hidden file"
            ;;
        *) fail "$example: no check for value $value" ;;
        esac
        echo "ok: $example"
    done
fi

# --- The man page's unattended check: its status is QUELOR's.
line=$(grep -A1 '^quelor \\-\\-log=check.log' "$source/docs/quelor.1" | head -1)
[ -n "$line" ] || fail "no unattended example with --log in the man page"
command=${line//\\-/-}
mkdir "$work/home" "$work/home/dos" "$work/check"
printf 'program' >"$work/home/dos/A.EXE"
(cd "$work/check" && "$quelor" --display=text "--drive=D=$work/home/dos" /AD </dev/null >/dev/null)
printf ' altered' >>"$work/home/dos/A.EXE"
status=0
(cd "$work/check" && HOME="$work/home" PATH="$(dirname "$quelor"):$PATH" \
    bash -c "$command" >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "the man page's example ended with $status, not 1"
grep -q "Found 1 Infected or Altered Files." "$work/check/check.log" ||
    fail "the man page's example logged no finding"
echo "ok: $command (status 1)"

# --- The README's DOSBox recipe without a window.
if [ -z "$dos_executable" ] || [ ! -f "$dos_executable" ]; then
    echo "SKIP DOSBox recipe: QUELOR.EXE is not built (needs nasm)"
    exit 0
fi
if ! command -v dosbox >/dev/null 2>&1; then
    echo "SKIP DOSBox recipe: dosbox is not installed"
    exit 0
fi
recipe=$(awk '/^    cp build\/dos\/QUELOR.EXE ~\/dos\/$/ { on = 1 }
              on { print substr($0, 5) }
              /^    cat ~\/dos\/RESULT.TXT$/ { exit }' "$source/README.md")
grep -q 'CHECK.BAT' <<<"$recipe" || fail "no DOSBox recipe found in README.md"
home="$work/dosbox-home"
mkdir -p "$home/dos"
printf 'program' >"$home/dos/A.EXE"
mkdir -p "$home/build/dos"
cp "$dos_executable" "$home/build/dos/QUELOR.EXE"
# The baseline from the Linux build: 8.3 names, shared by both.
(cd "$home/dos" && "$quelor" --display=text /A </dev/null >/dev/null)
echo stale >"$home/dos/RESULT.TXT"
out=$(cd "$home" && HOME="$home" bash -c "${recipe//timeout 600/timeout 120}" 2>/dev/null) ||
    fail "the DOSBox recipe failed"$'\n'"$out"
[ "$(tail -n 1 <<<"$out" | tr -d '\r ')" = clean ] ||
    fail "the DOSBox recipe said '$out', not clean"
echo "ok: the DOSBox recipe (clean)"
# An altered file: the question waits, the time limit ends DOSBox, and no
# answer is left to be read, not even the last run's.
printf ' altered' >>"$home/dos/A.EXE"
if out=$(cd "$home" && HOME="$home" bash -c "${recipe//timeout 600/timeout 8}" 2>/dev/null); then
    fail "the DOSBox recipe gave '$out' for an altered file"
fi
[ ! -e "$home/dos/RESULT.TXT" ] || fail "RESULT.TXT written for a check that waited"
echo "ok: the DOSBox recipe (an altered file: no answer)"
