#!/usr/bin/env bash
# Builds the checksum benchmark optimised (-O2) and runs it, then prints the
# throughput of checksum_update beside the others on 64000-byte buffers.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash tools/install_deps.sh --bench
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DQUELOR_BENCH=ON \
    -DQUELOR_TESTS=OFF >/dev/null
cmake --build "$build" --target checksum_bench

results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$build/bench/checksum/checksum_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$results" --benchmark_out_format=csv "$@"

# The CSV columns: name, iterations, real_time, cpu_time, time_unit,
# bytes_per_second, ...
awk -F, '
    /_median"/ && /\/64000/ {
        name = $1; gsub(/"/, "", name); sub(/\/64000_median/, "", name)
        rate[name] = $6
    }
    END {
        if (!("checksum_update" in rate)) { exit 1 }
        ours = rate["checksum_update"]
        printf "\nOn 64000-byte buffers checksum_update runs at %.2f GB/s,\n",
               ours / 1e9
        print "this many times the throughput of:"
        for (name in rate) {
            if (name != "checksum_update") {
                printf "  %7.2fx %s\n", ours / rate[name], name | "sort -rn"
            }
        }
    }' "$results"
