// The DOS opens nothing but regular files, even when a FIFO is renamed into
// the place of a file between the DOS's look at the name and its open: a
// writer blocked on the FIFO would be released by any reader.
#include "dos_fixture.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using dos_open_race = dos_drive;

TEST_F(dos_open_race, a_fifo_swapped_in_between_look_and_open_is_never_opened)
{
    write_host("A.EXE", "program bytes");
    ASSERT_EQ(mkfifo(host("SPARE").c_str(), 0600), 0);
    // Holds the FIFO whatever its name becomes, for the writer and the end.
    int held = open(host("SPARE").c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(held, 0);
    char fifo_path[64];
    std::snprintf(fifo_path, sizeof fifo_path, "/proc/self/fd/%d", held);

    std::atomic<bool> done{false};
    std::atomic<bool> released_early{false};
    std::thread writer([&] {
        // Blocks until some reader opens the FIFO.
        int fd = open(fifo_path, O_WRONLY | O_CLOEXEC);
        if (!done.load()) {
            released_early = true;
        }
        if (fd >= 0) {
            close(fd);
        }
    });
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!done.load()) {
            // The file and the FIFO trade places, again and again.
            if (renameat2(AT_FDCWD, host("A.EXE").c_str(), AT_FDCWD,
                          host("SPARE").c_str(), RENAME_EXCHANGE) == 0) {
                ++swaps;
            }
        }
    });
    while (swaps.load() < 10) {
        std::this_thread::yield();
    }

    // Until the DOS has met both the file and the FIFO under the name many
    // times (whatever the threads' pace), a bounded number of tries.
    int opened = 0;
    int refused = 0;
    for (long i = 0; i < 2000000 && (opened < 2000 || refused < 2000) &&
                     !released_early.load();
         ++i) {
        uint16_t handle = 0;
        int result = file_open("A.EXE", 0, &handle);
        if (result == 0) {
            ++opened;
            unsigned char byte = 0;
            uint16_t got = 0;
            EXPECT_EQ(file_read(handle, 1, &byte, &got), 0);
            file_close(handle);
        } else {
            ++refused;
            EXPECT_TRUE(result == 2 || result == 5) << result;
        }
    }
    done = true;
    swapper.join();
    // Releases the writer: the one reader that was meant to come.
    int reader = open(fifo_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0) {
        close(reader);
    }
    close(held);
    EXPECT_FALSE(released_early.load()) << "the DOS opened the FIFO (" << opened
                                        << " opens, " << refused << " refused)";
    EXPECT_GT(opened, 0);
}

} // namespace
