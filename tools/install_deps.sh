#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing.
#   --build  only what building the program needs (the demo)
#   --bench  also what the benchmarks need
set -euo pipefail
mode=${1:-}

needed=()
reasons=()
need() { # package, why
    needed+=("$1")
    reasons+=("  $1: $2")
}
have_header() { [ -e "/usr/include/$1" ]; }
command -v cmake >/dev/null || need cmake "configures the build"
command -v ninja >/dev/null || need ninja-build "runs the build"
command -v g++ >/dev/null || need g++ "compiles QUELOR"
if [ "$mode" != "--build" ]; then
command -v clang++ >/dev/null || need clang "the sanitizer and fuzz build of the tests"
command -v clang-format >/dev/null || need clang-format "the tests check the code's layout"
command -v tmux >/dev/null || need tmux "the tests of the screen in a real terminal"
command -v setfattr >/dev/null || need attr "the tests of DOS attributes kept in extended attributes"
have_header gtest/gtest.h || { need libgtest-dev "the tests (GoogleTest)"; need libgmock-dev "the tests (GoogleTest)"; }
have_header zlib.h || need zlib1g-dev "the tests compare checksums with zlib's CRC-32"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1 || need libclang-rt-dev "the fuzz targets (libFuzzer)"
fi
if [ "$mode" = "--bench" ]; then
    have_header benchmark/benchmark.h || need libbenchmark-dev "the benchmarks (Google Benchmark)"
    have_header libdeflate.h || need libdeflate-dev "the checksum benchmark compares with libdeflate"
    # The tools the program's benchmark compares with (bench/program).
    command -v rhash >/dev/null || need rhash "the program's benchmark compares with it"
    command -v 7z >/dev/null || need p7zip-full "the program's benchmark compares with it"
    [ -x /usr/bin/time ] || need time "the program's benchmark measures peak memory with it"
fi

# Optional: a real tree of DOS programs for the end-to-end tests, which
# skip that test without it.
if [ "$mode" != "--build" ] && [ ! -d /usr/share/nsis ] &&
    [ "$(id -u)" -eq 0 ] &&
    command -v apt-get >/dev/null; then
    echo "installing nsis (optional: a real tree of DOS programs for an end-to-end test)"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq nsis >/dev/null 2>&1 ||
        { apt-get update -qq >/dev/null 2>&1 &&
            apt-get install -y -qq nsis >/dev/null 2>&1; } ||
        echo "nsis cannot be had: the real-tree test will be skipped"
fi

# Optional: QUELOR.EXE for DOS and its tests, which are skipped with a
# message without them. Each entry: package, the command it brings (empty:
# look the package up), why.
optional_dos=(
    "nasm|nasm|builds QUELOR.EXE, the program for a real DOS"
    "dosbox|dosbox|the tests of QUELOR.EXE under DOSBox"
    "bochs|bochs|the test of QUELOR.EXE's start-up on a CPU that enforces real-mode limits"
    "bochs-sdl||the display Bochs runs headless in that test"
    "bochsbios||the BIOS Bochs boots in that test"
    "vgabios||the VGA BIOS Bochs boots in that test"
    "qemu-system-x86|qemu-system-i386|the tests of QUELOR.EXE on FreeDOS, a real DOS kernel on an emulated PC"
    "mtools|mcopy|the FreeDOS tests make and read back their FAT disks"
)
if [ "$mode" != "--build" ] && [ "$(id -u)" -eq 0 ] &&
    command -v apt-get >/dev/null; then
    for entry in "${optional_dos[@]}"; do
        IFS='|' read -r package program why <<<"$entry"
        if [ -n "$program" ]; then
            command -v "$program" >/dev/null && continue
        else
            dpkg -s "$package" >/dev/null 2>&1 && continue
        fi
        echo "installing $package (optional: $why)"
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
echo "about to install these packages:"
printf '%s\n' "${reasons[@]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: install these packages, then run again" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${needed[@]}"
