#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing.
#   --build  only what building the program needs (the demo)
#   --bench  also what the benchmarks need
set -euo pipefail
mode=${1:-}

needed=()
have_header() { [ -e "/usr/include/$1" ]; }
command -v cmake >/dev/null || needed+=(cmake)
command -v ninja >/dev/null || needed+=(ninja-build)
command -v g++ >/dev/null || needed+=(g++)
if [ "$mode" != "--build" ]; then
command -v clang++ >/dev/null || needed+=(clang)
command -v tmux >/dev/null || needed+=(tmux)
command -v setfattr >/dev/null || needed+=(attr)
have_header gtest/gtest.h || needed+=(libgtest-dev libgmock-dev)
have_header zlib.h || needed+=(zlib1g-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1 || needed+=(libclang-rt-dev)
fi
if [ "$mode" = "--bench" ]; then
    have_header benchmark/benchmark.h || needed+=(libbenchmark-dev)
    have_header libdeflate.h || needed+=(libdeflate-dev)
    # The tools the program's benchmark compares with (bench/program).
    command -v rhash >/dev/null || needed+=(rhash)
    command -v 7z >/dev/null || needed+=(p7zip-full)
    [ -x /usr/bin/time ] || needed+=(time)
fi

# Optional: a real tree of DOS programs for the end-to-end tests, which
# skip that test without it.
if [ "$mode" != "--build" ] && [ ! -d /usr/share/nsis ] &&
    [ "$(id -u)" -eq 0 ] &&
    command -v apt-get >/dev/null; then
    echo "installing (optional, for the tests): nsis"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq nsis >/dev/null 2>&1 ||
        { apt-get update -qq >/dev/null 2>&1 &&
            apt-get install -y -qq nsis >/dev/null 2>&1; } ||
        echo "nsis cannot be had: the real-tree test will be skipped"
fi

# Optional: QUELOR.EXE for DOS (nasm), its tests under DOSBox and the test
# of its start-up under Bochs, which are skipped with a message without
# them.
if [ "$mode" != "--build" ] && [ "$(id -u)" -eq 0 ] &&
    command -v apt-get >/dev/null; then
    for package in nasm dosbox bochs bochs-sdl bochsbios vgabios; do
        case $package in
        nasm | dosbox | bochs) command -v "$package" >/dev/null && continue ;;
        *) dpkg -s "$package" >/dev/null 2>&1 && continue ;;
        esac
        echo "installing (optional, for QUELOR.EXE and its tests): $package"
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y -qq "$package" >/dev/null 2>&1 ||
            { apt-get update -qq >/dev/null 2>&1 &&
                apt-get install -y -qq "$package" >/dev/null 2>&1; } ||
            echo "$package cannot be had: the tests that need it will be skipped"
    done
fi

if [ ${#needed[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${needed[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: install these packages, then run again" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${needed[@]}"
