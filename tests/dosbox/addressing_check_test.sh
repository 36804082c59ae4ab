#!/usr/bin/env bash
# The DOS build's check against 16-bit addressing: it rejects an object
# that copies with string instructions, and passes the same source built
# with the DOS build's flags.
# Usage: addressing_check_test.sh CXX OBJDUMP CMAKE CHECK_SCRIPT SOURCE
set -euo pipefail
cxx=$1 objdump=$2 cmake=$3 check=$4 source=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-m16 -march=i386 -Os -ffreestanding -nostdinc -fno-exceptions
       -fno-asynchronous-unwind-tables -c)

"$cxx" "${flags[@]}" "$source" -o "$work/plain.o"
if "$cmake" -DOBJDUMP="$objdump" -DOBJECTS="$work/plain.o" -P "$check" \
    >"$work/plain.log" 2>&1; then
    echo "FAIL: string instructions with 16-bit addressing passed the check"
    exit 1
fi
grep -q "16-bit addressing in the DOS build" "$work/plain.log" || {
    echo "FAIL: the check failed without naming the fault:"
    cat "$work/plain.log"
    exit 1
}

"$cxx" "${flags[@]}" -mstringop-strategy=libcall "$source" -o "$work/call.o"
"$cmake" -DOBJDUMP="$objdump" -DOBJECTS="$work/call.o" -P "$check" || {
    echo "FAIL: the library-call build was rejected"
    exit 1
}
echo "the check rejects 16-bit string instructions and passes library calls"
