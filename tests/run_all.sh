#!/usr/bin/env bash
# Builds QUELOR and runs every test three times: a Debug build with g++, a
# Release build with g++ (the optimiser's own warnings), then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer with clang, which also
# builds the fuzz targets and runs them briefly, and last the DOS's tests
# under ThreadSanitizer. Warnings are errors here.
# First of all, every C++ file that git tracks must be as clang-format
# writes it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== Code format (clang-format) =="
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' \
    'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h')
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "These files differ from clang-format's layout: run" >&2
    echo "  clang-format -i FILE..." >&2
    exit 1
fi

echo "== Debug build (g++) =="
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DQUELOR_WERROR=ON
cmake --build build/debug -j "$jobs"
ctest --test-dir build/debug --output-on-failure -j "$jobs"

echo "== Release build (g++, -O3) =="
cmake -S . -B build/release-test -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DQUELOR_WERROR=ON
cmake --build build/release-test -j "$jobs"
ctest --test-dir build/release-test --output-on-failure -j "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build (clang) =="
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUELOR_SANITIZE=ON -DQUELOR_FUZZ=ON -DQUELOR_WERROR=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (clang): the DOS's tests and the differential tests =="
# The speed layer's threads against the program's, bounded in time: every
# test of the DOS once, then the differential tests under a low descriptor
# limit and on one core.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUELOR_WERROR=ON \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build/tsan -j "$jobs" --target dos_test
tsan_dos_test=build/tsan/tests/dos/dos_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
timeout 900 "$tsan_dos_test"
QUELOR_DOS_DESCRIPTORS=32 timeout 600 "$tsan_dos_test" \
    --gtest_filter='dos_differential.*:dos_deep_tree.*'
if command -v taskset >/dev/null; then
    timeout 600 taskset -c 0,1 "$tsan_dos_test" \
        --gtest_filter='dos_differential.*:dos_deep_tree.*'
fi
