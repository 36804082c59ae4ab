// file_exists + file_open + file_close of every file of a directory of
// 2,000 and of 20,000 files (C: and D:), names in lower case as Linux
// keeps them, so every lookup goes through the directory's table; and one
// find-first/next pass over each.
#include "core/options.h"
#include "dos/dos.h"
#include "machine/dos_services.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Owns the temporary tree: the constructor builds it and installs it as drives C: and D:, the
// destructor deletes it. The path lists hold the DOS names to look up.
struct bench_drives {
    std::string base;
    std::vector<std::string> small_paths;
    std::vector<std::string> large_paths;

    bench_drives()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quelor_dos_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        base = pattern;
        fill(base + "/small", 2000, "C", &small_paths);
        fill(base + "/large", 20000, "D", &large_paths);
        machine_options options;
        // Drive slots count from A as 0, so 2 is C: and 3 is D:, matching the letters passed to
        // fill.
        options.drives[2] = base + "/small";
        options.drives[3] = base + "/large";
        if (!dos_install(options)) {
            std::abort();
        }
    }
    ~bench_drives()
    {
        // With an error_code, a failed removal is ignored; the other overload could throw out of a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    static void fill(const std::string &directory, int count, const char *drive,
                     std::vector<std::string> *paths)
    {
        std::filesystem::create_directory(directory);
        for (int i = 0; i < count; ++i) {
            char name[16];
            // One letter and seven digits fill the eight places of a DOS name. For i = 42 the file
            // is f0000042.exe and its path on C: is C:\F0000042.EXE.
            std::snprintf(name, sizeof name, "f%07d.exe", i);
            // The temporary stream closes at the end of the statement, so the two bytes are
            // written before the next file is made.
            std::ofstream(directory + "/" + name) << "MZ";
            char path[32];
            std::snprintf(path, sizeof path, "%s:\\F%07d.EXE", drive, i);
            paths->push_back(path);
        }
    }
};

// The first caller pays for creating 22,000 files and for dos_install; later calls get the same
// object, which is destroyed at exit.
bench_drives &drives()
{
    static bench_drives instance;
    return instance;
}

void check_every_file(benchmark::State &state,
                      const std::vector<std::string> &paths)
{
    for (auto _ : state) {
        for (const std::string &path : paths) {
            uint16_t handle = 0;
            if (file_exists(path.c_str()) != 1 ||
                file_open(path.c_str(), 0, &handle) != 0) {
                // One failed lookup ends the benchmark, since a time that includes failures would
                // mean nothing. The loop must be left after SkipWithError.
                state.SkipWithError("lookup failed");
                return;
            }
            // Closed before the next open, so a pass never holds more than one handle.
            file_close(handle);
        }
    }
    state.counters["files"] = static_cast<double>(paths.size());
    // Files times iterations over elapsed time, then inverted, gives seconds per file: 2000 files
    // in a 10 ms pass show as 5 microseconds.
    state.counters["per_file"] =
        benchmark::Counter(static_cast<double>(paths.size()),
                           benchmark::Counter::kIsIterationInvariantRate |
                               benchmark::Counter::kInvert);
}

void BM_check_2000_of_2000(benchmark::State &state)
{
    // drives() is evaluated before the call, so the set-up stays outside the timed loop.
    check_every_file(state, drives().small_paths);
}

void BM_check_20000_of_20000(benchmark::State &state)
{
    check_every_file(state, drives().large_paths);
}

void list_directory(benchmark::State &state, const char *pattern)
{
    // Called only for its effect: the drives must be installed before the first search.
    drives();
    size_t found = 0;
    for (auto _ : state) {
        search_record record{};
        // Set back for each pass, so the counter shows the entries of one pass and not a running
        // sum.
        found = 0;
        // A result of 0 means an entry was found; any other ends the pass. The same record goes
        // from call to call.
        for (int result = search_first(pattern, 0x20, &record); result == 0;
             result = search_next(&record)) {
            ++found;
        }
    }
    state.counters["entries"] = static_cast<double>(found);
}

void BM_find_pass_2000(benchmark::State &state)
{
    list_directory(state, "C:\\*.*");
}

void BM_find_pass_20000(benchmark::State &state)
{
    list_directory(state, "D:\\*.*");
}

BENCHMARK(BM_check_2000_of_2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_check_20000_of_20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_pass_2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_pass_20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
