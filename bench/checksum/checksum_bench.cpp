// Throughput of the file checksum beside the byte-wise definition and two
// CRC-32 libraries, on one read_buffer's worth (64000 bytes) and on 8 MiB.
// checksum_update takes the 8 MiB in calls of 64000 bytes, as the read loop
// does; the folds and the libraries take it in one call.
#include "integrity/checksum.h"
#include "integrity/checksum_folds.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#if HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

// checksum_update takes its byte count as uint16_t, so a piece may not exceed 65535 bytes; 64000
// fits without loss in the cast.
constexpr size_t READ_SIZE = 64000;
// 8388608 bytes. The shared buffer has this size, so it is also the largest size that may be
// registered.
constexpr size_t LARGE = size_t{8} << 20;

// Filled once, on the first call, and kept until exit. The fixed seed gives each run and each
// checksum the same bytes.
const std::vector<unsigned char> &data()
{
    static const std::vector<unsigned char> bytes = [] {
        std::mt19937 generator(42);
        std::vector<unsigned char> filled(LARGE);
        for (auto &byte : filled) {
            byte = static_cast<unsigned char>(generator());
        }
        return filled;
    }();
    return bytes;
}

// Times one checksum callable over the first state.range(0) bytes of the buffer. The size isn't
// checked here, so it must not exceed LARGE.
template <typename Checksum>
void measure(benchmark::State &state, Checksum checksum)
{
    const size_t count = static_cast<size_t>(state.range(0));
    // Fetched before the loop, so that filling the buffer isn't timed.
    const unsigned char *bytes = data().data();
    for (auto _ : state) {
        uint32_t value = checksum(bytes, count);
        // The value is otherwise unused, and the optimiser could drop the whole computation.
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            state.range(0));
}

void update(benchmark::State &state)
{
    measure(state, [](const unsigned char *bytes, size_t count) {
        uint32_t running = CHECKSUM_START;
        // Each call continues from the previous call's result. 8388608 bytes make 131 full pieces
        // and a last one of 4608; 64000 bytes make a single call.
        for (size_t done = 0; done < count; done += READ_SIZE) {
            size_t piece = std::min(READ_SIZE, count - done);
            running = checksum_update(bytes + done,
                                      static_cast<uint16_t>(piece), running);
        }
        return running;
    });
}

void zlib_crc32_z(benchmark::State &state)
{
    measure(state, [](const unsigned char *bytes, size_t count) {
        return static_cast<uint32_t>(crc32_z(0, bytes, count));
    });
}

#if HAVE_LIBDEFLATE
void libdeflate(benchmark::State &state)
{
    measure(state, [](const unsigned char *bytes, size_t count) {
        return libdeflate_crc32(0, bytes, count);
    });
}
#endif

void register_all()
{
    const int64_t sizes[] = {static_cast<int64_t>(READ_SIZE),
                             static_cast<int64_t>(LARGE)};
    for (int64_t size : sizes) {
        benchmark::RegisterBenchmark("checksum_update", update)->Arg(size);
        for (int kind = CHECKSUM_FOLD_COUNT - 1; kind >= 0; --kind) {
            checksum_fold_function *fold = checksum_fold_get(kind);
            // A null pointer marks a fold that can't be had here; it gets no benchmark.
            if (fold == nullptr) {
                continue;
            }
            std::string name = std::string("fold_") + checksum_fold_name(kind);
            // The pointer is captured by value because the lambda runs later, from
            // RunSpecifiedBenchmarks, when this loop's variables are gone.
            benchmark::RegisterBenchmark(name.c_str(), [fold](benchmark::State
                                                                  &state) {
                measure(state,
                        [fold](const unsigned char *bytes, size_t count) {
                            return fold(bytes, count, CHECKSUM_START);
                        });
            })->Arg(size);
        }
        benchmark::RegisterBenchmark("zlib_crc32_z", zlib_crc32_z)->Arg(size);
#if HAVE_LIBDEFLATE
        benchmark::RegisterBenchmark("libdeflate_crc32", libdeflate)->Arg(size);
#endif
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Initialize takes the library's own flags out of argv, so whatever is left is reported as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("checksum_update uses the %s fold on this CPU\n",
                checksum_fold_name(checksum_fold_chosen()));
#if !HAVE_LIBDEFLATE
    std::printf("libdeflate missing: libdeflate_crc32 not measured\n");
#endif
    // Must come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
