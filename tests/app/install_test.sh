#!/usr/bin/env bash
# Installs the build into a temporary prefix, asking for stripping, and
# runs the installed executable: it must still pass its examination.
set -euo pipefail

build=$1
cmake=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quelor-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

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
