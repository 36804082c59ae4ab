// Z:\QUELOR.EXE: the executable as a DOS executable with its stamped
// checksum in bytes 28-31, and the stamp tool that puts it there.
#include "../support/checksum_of.h"
#include "dos/dos_testing.h"
#include "dos_fixture.h"
#include "integrity/checksum.h"
#include "integrity/read_loop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace
{

// Each test starts with an unstamped file of 150000 bytes that the DOS shows as Z:\QUELOR.EXE.
// Stamping appends 8 bytes on the host, a 4-byte tag and the 4-byte checksum, while the DOS view
// puts 32 bytes in front of the body and leaves the trailer out.
class dos_program : public dos_drive
{
  protected:
    std::string executable; // a stand-in for the linked executable

    void SetUp() override
    {
        dos_drive::SetUp();
        executable = outside + "/program";
        std::string body(150000, '\0');
        // A varied body that is the same on every run; i = 1 gives 7919 >> 3 = 989, stored as its
        // low byte 0xDD. At 150000 bytes the checksum needs several reads of 64000.
        for (size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<char>((i * 7919) >> 3);
        }
        // The literal is split because a hex escape takes every hex digit that follows: the E of
        // ELF would otherwise become part of \x7F.
        body.replace(0, 4,
                     "\x7F"
                     "ELF");
        write_file(executable, body);
        // The tests later rewrite the file at this path and expect the view to follow without
        // another call here.
        dos_set_program_file(executable);
    }

    static void write_file(const std::string &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string read_file(const std::string &path)
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // Returns the tool's exit code, or -1 if the shell did not exit normally. The quotes keep a
    // path with spaces in one piece.
    static int stamp(const std::string &path)
    {
        std::string command = std::string("'") + QUELOR_STAMP_TOOL + "' '" +
                              path + "' 2>/dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The self-examination's reading: bytes 28-31, then the checksum of
    // bytes 32 to the end through the read loop.
    static bool examines_as_unaltered()
    {
        uint16_t handle = 0;
        if (file_open("Z:\\QUELOR.EXE", 0, &handle) != 0) {
            return false;
        }
        uint32_t position = 0;
        unsigned char expected[4] = {};
        uint16_t count = 0;
        // Reading 4 bytes from 28 leaves the position at 32, just where the checksum has to begin,
        // so no second seek is needed.
        file_seek(handle, 0, 28, &position);
        file_read(handle, 4, expected, &count);
        uint32_t running = CHECKSUM_START;
        // checksum_handle closes the handle itself, which is why no file_close follows.
        if (checksum_handle(handle, &running, nullptr, nullptr) != 1) {
            return false;
        }
        // The lowest byte comes first: 78 56 34 12 gives 0x12345678. The casts come before the
        // shifts because a byte promoted to int could overflow when shifted by 24.
        uint32_t stored = static_cast<uint32_t>(expected[0]) |
                          static_cast<uint32_t>(expected[1]) << 8 |
                          static_cast<uint32_t>(expected[2]) << 16 |
                          static_cast<uint32_t>(expected[3]) << 24;
        return stored == running;
    }
};

TEST_F(dos_program, reads_as_a_dos_executable_with_the_stamped_value)
{
    std::string original = read_file(executable);
    ASSERT_EQ(stamp(executable), 0);
    std::string stamped = read_file(executable);
    ASSERT_EQ(stamped.size(), original.size() + 8);
    EXPECT_EQ(stamped.substr(0, original.size()), original);
    EXPECT_EQ(stamp(executable), 1); // never twice
    // The refused second stamp must also leave the file as it was.
    EXPECT_EQ(read_file(executable), stamped);

    std::string view = read_dos("Z:\\QUELOR.EXE");
    // 32 + 150000 = 150032 bytes: the view has grown by its header, not by the 8 bytes of the
    // trailer.
    ASSERT_EQ(view.size(), 32 + original.size());
    EXPECT_EQ(view.substr(0, 2), "MZ");
    // The + 4 skips the tag, so this compares the stored value alone.
    EXPECT_EQ(view.substr(28, 4), stamped.substr(original.size() + 4, 4));
    EXPECT_EQ(view.substr(32), original);
    // The value covers the body only, neither the header nor the trailer; the next two lines check
    // its lowest and highest byte at either end of the field.
    uint32_t value = checksum_of(original);
    EXPECT_EQ(static_cast<unsigned char>(view[28]), value & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(view[31]), value >> 24);
    EXPECT_TRUE(examines_as_unaltered());

    // Case, a missing backslash and a step above the root make no difference to the file found.
    EXPECT_EQ(read_dos("z:\\quelor.exe"), view);
    EXPECT_EQ(read_dos("Z:QUELOR.EXE"), view);
    EXPECT_EQ(read_dos("Z:\\..\\QUELOR.EXE"), view);
    search_record record{};
    ASSERT_EQ(search_first("Z:\\*.*", 0x37, &record), 0);
    EXPECT_STREQ(record.name, "QUELOR.EXE");
    EXPECT_EQ(record.attribute, 0x21);
    uint32_t size = record.size; // the record is packed: copy its fields
    EXPECT_EQ(size, view.size());
    EXPECT_EQ(search_next(&record), 0x12);
    EXPECT_EQ(file_exists("Z:\\QUELOR.EXE"), 1);
    EXPECT_EQ(file_exists("Z:\\OTHER.EXE"), 0);
}

TEST_F(dos_program, z_is_read_only_and_holds_nothing_else)
{
    uint16_t handle = 0;
    EXPECT_EQ(file_open("Z:\\QUELOR.EXE", 1, &handle), 5);
    EXPECT_EQ(file_open("Z:\\QUELOR.EXE", 2, &handle), 5);
    EXPECT_EQ(file_open("Z:\\OTHER.EXE", 0, &handle), 2);
    // A missing directory gives 3, where a missing file in the root gives 2.
    EXPECT_EQ(file_open("Z:\\DIR\\QUELOR.EXE", 0, &handle), 3);
    EXPECT_EQ(dos_call(0x3C, 0, "Z:\\NEW.TXT"), 5);
    EXPECT_EQ(dos_call(0x3C, 0, "Z:\\QUELOR.EXE"), 5);
    EXPECT_EQ(dos_call(0x41, 0, "Z:\\QUELOR.EXE"), 5);
    ASSERT_EQ(file_open("Z:\\QUELOR.EXE", 0, &handle), 0);
    uint32_t position = 0;
    // A seek of 0 from the end yields the size, 150032. Going back 150001 from there gives 31, and
    // a further 32 back would land at -1, which is refused with 1.
    EXPECT_EQ(file_seek(handle, 2, 0, &position), 0);
    EXPECT_EQ(position, 32u + 150000u);
    EXPECT_EQ(file_seek(handle, 1, -150001, &position), 0);
    EXPECT_EQ(position, 31u);
    EXPECT_EQ(file_seek(handle, 1, -32, &position), 1);
    file_close(handle);
}

TEST_F(dos_program, any_changed_byte_or_a_missing_stamp_is_seen)
{
    ASSERT_EQ(stamp(executable), 0);
    std::string stamped = read_file(executable);
    EXPECT_TRUE(examines_as_unaltered());
    // Index of the trailer's first byte: the tag stands at body to body + 3, the value at body + 4
    // to body + 7.
    size_t body = stamped.size() - 8;
    // One byte of the executable, wherever it stands; then the trailer's
    // value and its tag.
    for (size_t at :
         {size_t{0}, size_t{1}, body / 2, body - 1, body + 4, body + 7, body}) {
        // Starts from the intact bytes each round, so exactly one byte differs; the XOR flips its
        // lowest bit and thus changes it whatever its value.
        std::string changed = stamped;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        write_file(executable, changed);
        EXPECT_FALSE(examines_as_unaltered()) << "byte " << at;
    }
    // Unstamped: bytes 28-31 read as zeros.
    write_file(executable, stamped.substr(0, body));
    std::string view = read_dos("Z:\\QUELOR.EXE");
    EXPECT_EQ(view.substr(28, 4), std::string(4, '\0'));
    // Without a trailer nothing is cut off, and the view holds the whole file after the header.
    EXPECT_EQ(view.size(), 32 + body);
    EXPECT_FALSE(examines_as_unaltered());
    // With the intact bytes back the examination passes again, so the failures above came from the
    // changes alone.
    write_file(executable, stamped);
    EXPECT_TRUE(examines_as_unaltered());
}

TEST_F(dos_program, the_running_executable_shows_without_a_setter)
{
    dos_set_program_file("");
    std::string running = read_file("/proc/self/exe");
    std::string view = read_dos("Z:\\QUELOR.EXE");
    ASSERT_EQ(view.size(), 32 + running.size()); // tests are not stamped
    EXPECT_EQ(view.substr(28, 4), std::string(4, '\0'));
    // Compared inside EXPECT_TRUE so that a failure does not print two whole executables.
    EXPECT_TRUE(view.substr(32) == running);
}

TEST_F(dos_program, an_executable_that_cannot_be_read_fails_to_open)
{
    dos_set_program_file(outside + "/missing");
    // read_dos gives a failed open back as text instead of file contents.
    EXPECT_EQ(read_dos("Z:\\QUELOR.EXE"), "<error 2>");
    EXPECT_EQ(file_exists("Z:\\QUELOR.EXE"), 0);
    // The second case: the file is there, but reading it through the DOS fails, and the checksum
    // must report that with 0.
    start({"read:Z:\\QUELOR.EXE=1Eh"});
    dos_set_program_file(executable);
    uint32_t running = CHECKSUM_START;
    EXPECT_EQ(checksum_file("Z:\\QUELOR.EXE", &running, nullptr, nullptr), 0);
}

// Needs no DOS: it reads the built executable straight from the host and takes the trailer apart
// by itself.
TEST(dos_stamp, the_built_executable_carries_its_checksum)
{
    std::ifstream file(QUELOR_EXECUTABLE, std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    std::string bytes = read.str();
    // Guards the subtractions below, which would wrap around for a file shorter than 8 bytes.
    ASSERT_GT(bytes.size(), 8u);
    std::string trailer = bytes.substr(bytes.size() - 8);
    EXPECT_EQ(trailer.substr(0, 4), "QSUM");
    uint32_t value = checksum_of(bytes.substr(0, bytes.size() - 8));
    uint32_t stored = 0;
    // Goes from the last byte to the first, since the lowest is stored first: 78 56 34 12 builds
    // up as 0x12, 0x1234, 0x123456, 0x12345678.
    for (int i = 3; i >= 0; --i) {
        stored = stored << 8 | static_cast<unsigned char>(trailer[4 + i]);
    }
    EXPECT_EQ(stored, value);
}

} // namespace
