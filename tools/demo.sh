#!/usr/bin/env bash
# Builds QUELOR and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELOR_TESTS=OFF
cmake --build build/release
./build/release/src/app/quelor --display=text
