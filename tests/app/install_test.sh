#!/usr/bin/env bash
# Installs the build into a temporary prefix, asking for stripping, and
# runs the installed executable: it must still pass its examination. Then
# the README's quick install: a fresh build of the quelor target alone,
# installed as it stands (no QUELOR.EXE was built, none is installed).
set -euo pipefail

build=$1
cmake=$2
source=${3:-}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quelor-install-XXXXXX")
quick=$(mktemp -d "${TMPDIR:-/tmp}/quelor-quick-XXXXXX")
trap 'rm -rf "$prefix" "$quick"' EXIT

"$cmake" --install "$build" --prefix "$prefix" --strip >/dev/null
installed="$prefix/bin/quelor"
[ -x "$installed" ] || { echo "FAIL: no $installed" >&2; exit 1; }
cmp "$installed" "$build/src/app/quelor" ||
    { echo "FAIL: the installed executable differs from the built one" >&2; exit 1; }
[ -f "$prefix/share/man/man1/quelor.1" ] ||
    { echo "FAIL: no man page" >&2; exit 1; }
# QUELOR.EXE for DOS goes beside it, byte for byte, where it was built.
if [ -f "$build/QUELOR.EXE" ]; then
    cmp "$prefix/share/quelor/QUELOR.EXE" "$build/QUELOR.EXE" ||
        { echo "FAIL: QUELOR.EXE is not installed as built" >&2; exit 1; }
elif [ -e "$prefix/share/quelor/QUELOR.EXE" ]; then
    echo "FAIL: a QUELOR.EXE installed that was never built" >&2
    exit 1
fi
cd "$prefix"
out=$("$installed" --display=text </dev/null)
grep -q "I'm OK!" <<<"$out" ||
    { echo "FAIL: the installed executable fails its examination" >&2; echo "$out" >&2; exit 1; }
echo "install: ok"

[ -n "$source" ] || exit 0
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
"$cmake" -S "$source" -B "$quick/build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DQUELOR_TESTS=OFF >"$quick/log" 2>&1 ||
    { cat "$quick/log" >&2; echo "FAIL: the quick configure" >&2; exit 1; }
"$cmake" --build "$quick/build" --target quelor --parallel 4 >>"$quick/log" 2>&1 ||
    { cat "$quick/log" >&2; echo "FAIL: the quick build" >&2; exit 1; }
[ ! -e "$quick/build/QUELOR.EXE" ] ||
    { echo "FAIL: --target quelor built QUELOR.EXE too" >&2; exit 1; }
"$cmake" --install "$quick/build" --prefix "$quick/prefix" >>"$quick/log" 2>&1 ||
    { cat "$quick/log" >&2; echo "FAIL: install after --target quelor" >&2; exit 1; }
cmp "$quick/prefix/bin/quelor" "$quick/build/src/app/quelor" ||
    { echo "FAIL: the quick install differs from its build" >&2; exit 1; }
[ -f "$quick/prefix/share/man/man1/quelor.1" ] ||
    { echo "FAIL: no man page after the quick install" >&2; exit 1; }
[ ! -e "$quick/prefix/share/quelor/QUELOR.EXE" ] ||
    { echo "FAIL: a QUELOR.EXE installed that was never built" >&2; exit 1; }
cd "$quick"
out=$("$quick/prefix/bin/quelor" --display=text </dev/null)
grep -q "I'm OK!" <<<"$out" ||
    { echo "FAIL: the quick install fails its examination" >&2; echo "$out" >&2; exit 1; }
# The man page as the README has it read before installing.
if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man -l "$source/docs/quelor.1" 2>/dev/null | grep -q "QUELOR.CFG" ||
        { echo "FAIL: man -l docs/quelor.1 shows no page" >&2; exit 1; }
fi
echo "quick install: ok"
