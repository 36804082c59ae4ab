// The one read loop: chunk counts, and its safe ends when a file cannot be
// opened or read, or vanishes.
#include "../support/checksum_of.h"
#include "core/interrupts.h"
#include "dos/dos_testing.h"
#include "dos_fixture.h"
#include "integrity/checksum.h"
#include "integrity/read_loop.h"

#include <filesystem>

namespace
{

// Counts the reads that reach the DOS and the bytes each one yields.
std::vector<int> reads_seen;

// Stands in front of dos_interrupt and passes every call on unchanged. A failed read is noted as
// -1, which no byte count in a 16-bit register can be mistaken for.
void counting_dos(cpu_registers &registers)
{
    // Looked at before the call, because a read returns its byte count in ax and so overwrites the
    // function number.
    bool is_read = register_high(registers.ax) == 0x3F;
    dos_interrupt(registers);
    if (is_read) {
        reads_seen.push_back(
            (registers.flags & CPU_FLAG_CARRY) != 0 ? -1 : registers.ax);
    }
}

class dos_read_loop : public dos_drive
{
  protected:
    void SetUp() override
    {
        dos_drive::SetUp();
        watch();
    }
    // Tests that call start with faults call this again afterwards, so that the counter is in
    // place and the list empty for the part they measure.
    void watch()
    {
        interrupt_install(0x21, counting_dos);
        reads_seen.clear();
    }
    void TearDown() override
    {
        // The plain handler goes back before the base class tears down, so that later tests do not
        // run through the counter.
        interrupt_install(0x21, dos_interrupt);
        dos_drive::TearDown();
    }
};

std::string pattern_bytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The term i / 251 breaks the 256-byte period of i * 131. As 64000 is a multiple of 256,
        // all full chunks would otherwise be alike and a repeated or swapped one would go
        // unnoticed; with it, byte 0 is 0 and byte 64000 is 254.
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    return bytes;
}

// The context is the int whose address the test handed to checksum_file.
void count_progress(void *context)
{
    ++*static_cast<int *>(context);
}

TEST_F(dos_read_loop, chunks_of_read_size_then_a_read_of_nothing)
{
    struct row {
        size_t size;
        std::vector<int> reads;
    };
    // Only a read of 0 bytes ends the loop, not a short one: 200000 bytes take three full chunks,
    // one of 8000 and the empty read.
    const row rows[] = {{0, {0}},
                        {1, {1, 0}},
                        {64000, {64000, 0}},
                        {64001, {64000, 1, 0}},
                        {200000, {64000, 64000, 64000, 8000, 0}}};
    for (const row &r : rows) {
        std::string bytes = pattern_bytes(r.size);
        write_host("FILE.BIN", bytes);
        reads_seen.clear();
        uint32_t running = CHECKSUM_START;
        int progress = 0;
        EXPECT_EQ(
            checksum_file("FILE.BIN", &running, count_progress, &progress), 1);
        EXPECT_EQ(running, checksum_of(bytes)) << r.size;
        EXPECT_EQ(reads_seen, r.reads) << r.size;
        // Progress is reported once per file, not per chunk: the row with five reads also gives 1.
        EXPECT_EQ(progress, 1);
    }
    write_host("EMPTY", "");
    uint32_t running = CHECKSUM_START;
    EXPECT_EQ(checksum_file("EMPTY", &running, nullptr, nullptr), 1);
    EXPECT_EQ(running, 4294967295u);
    EXPECT_EQ(read_size, 64000);
}

TEST_F(dos_read_loop, a_file_that_cannot_be_opened_is_never_read)
{
    write_host("LOCKED.EXE", "x");
    // Makes the DOS refuse an open of this file with error 5. The refusal is used up by
    // checksum_file, so the open further down succeeds.
    start({"open:C:\\LOCKED.EXE=5"});
    watch();
    uint32_t running = CHECKSUM_START;
    int progress = 0;
    EXPECT_EQ(checksum_file("LOCKED.EXE", &running, count_progress, &progress),
              0);
    EXPECT_TRUE(reads_seen.empty());
    // Progress counts a file that failed to open as well.
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(running, CHECKSUM_START);
    // No handle was left open.
    uint16_t handle = 0;
    ASSERT_EQ(file_open("LOCKED.EXE", 0, &handle), 0);
    // Handles 0 to 4 are the standard ones, so 5 is the first free; a leaked handle would have
    // made this 6.
    EXPECT_EQ(handle, 5);
    file_close(handle);
}

TEST_F(dos_read_loop, a_failed_read_ends_the_loop_and_closes_the_file)
{
    write_host("BAD.EXE", pattern_bytes(70000));
    start({"read:C:\\BAD.EXE=1Eh"});
    watch();
    uint32_t running = CHECKSUM_START;
    int progress = 0;
    EXPECT_EQ(checksum_file("BAD.EXE", &running, count_progress, &progress), 0);
    // One failed read and no retry: 70000 bytes would otherwise have shown 64000, 6000 and 0.
    EXPECT_EQ(reads_seen, (std::vector<int>{-1}));
    EXPECT_EQ(progress, 1);
    uint16_t handle = 0;
    ASSERT_EQ(file_open("BAD.EXE", 0, &handle), 0);
    EXPECT_EQ(handle, 5);
    file_close(handle);
}

TEST_F(dos_read_loop, a_file_that_vanishes_after_the_existence_test)
{
    write_host("GONE.EXE", "soon gone");
    ASSERT_EQ(file_exists("GONE.EXE"), 1);
    // Removed on the host, behind the DOS's back, so an earlier yes from file_exists is worth
    // nothing by the time of the open.
    std::filesystem::remove(host("GONE.EXE"));
    uint32_t running = CHECKSUM_START;
    EXPECT_EQ(checksum_file("GONE.EXE", &running, nullptr, nullptr), 0);
    EXPECT_TRUE(reads_seen.empty());
    EXPECT_EQ(running, CHECKSUM_START);
}

TEST_F(dos_read_loop, the_handle_form_reads_from_the_position_on)
{
    std::string bytes = pattern_bytes(100);
    write_host("PART.BIN", bytes);
    uint16_t handle = 0;
    ASSERT_EQ(file_open("PART.BIN", 0, &handle), 0);
    uint32_t position = 0;
    // From here 68 of the 100 bytes remain, and only these may enter the checksum.
    ASSERT_EQ(file_seek(handle, 0, 32, &position), 0);
    uint32_t running = CHECKSUM_START;
    EXPECT_EQ(checksum_handle(handle, &running, nullptr, nullptr), 1);
    EXPECT_EQ(running, checksum_of(bytes.substr(32)));
    EXPECT_EQ(file_close(handle), 6); // the loop closed it
}

} // namespace
