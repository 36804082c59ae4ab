// quelor_stamp --header: the checksum of bytes 32 to the end into bytes
// 28-31 of an MZ executable, least significant byte first; files whose
// header cannot carry it are refused with a message and left as they were.
#include "../support/checksum_of.h"
#include "integrity/checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the tool is started on the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

void put_word(std::string *bytes, size_t at, unsigned value)
{
    (*bytes)[at] = static_cast<char>(value & 0xFF);
    (*bytes)[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// A small MZ file: a 32-byte header without relocations, then a body.
std::string mz_file(size_t body_size)
{
    // The zeros leave the relocation count at bytes 6-7 at 0, so the plain file has no
    // relocations.
    std::string bytes(32 + body_size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put_word(&bytes, 8, 2);   // header paragraphs
    put_word(&bytes, 24, 32); // relocation table offset
    for (size_t i = 32; i < bytes.size(); ++i) {
        // Neighbouring bytes differ, and the pattern repeats every 256 bytes; the first one is 32
        // * 31 + 7 = 999, stored as 231.
        bytes[i] = static_cast<char>(i * 31 + 7);
    }
    return bytes;
}

// Gives each test its own temporary directory, which holds the file to be stamped and the tool's
// captured error output, and removes it with all its contents afterwards.
class HeaderStamp : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char pattern[] = "/tmp/quelor-stamp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir + "/QUELOR.EXE";
    }
    void TearDown() override
    {
        fs::remove_all(dir);
    }

    // Runs the tool on file through the shell and returns its exit code, or -1 when it did not
    // exit normally. Its standard error goes to a file in dir, from which message is filled on
    // request.
    int stamp(std::string *message = nullptr)
    {
        std::string command = std::string("'") + QUELOR_STAMP_TOOL +
                              "' --header '" + file + "' 2>'" + dir + "/err'";
        int status = std::system(command.c_str());
        if (message != nullptr) {
            *message = read_bytes(dir + "/err");
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir;
    std::string file;
};

TEST_F(HeaderStamp, stores_the_checksum_of_bytes_32_on_least_significant_first)
{
    // Size 0 leaves nothing to sum, and 65535 is the most the tool passes to one checksum update.
    // For 200000 the tool cuts after every 65535 bytes but checksum_of after every 60000, so the
    // two agree only if the cuts don't affect the sum.
    for (size_t body : {size_t{0}, size_t{1}, size_t{65535}, size_t{200000}}) {
        SCOPED_TRACE(body);
        std::string bytes = mz_file(body);
        bytes[28] = 'x'; // whatever stood there is replaced
        write_bytes(file, bytes);
        ASSERT_EQ(stamp(), 0);
        std::string stamped = read_bytes(file);
        ASSERT_EQ(stamped.size(), bytes.size());
        uint32_t expected = checksum_of(bytes.substr(32));
        for (size_t i = 0; i < 4; ++i) {
            // Byte 28 + i holds bits 8 * i and up: a checksum of 0x11223344 is stored as 44 33 22
            // 11. The cast keeps bytes from 0x80 up from comparing as negative numbers.
            EXPECT_EQ(static_cast<unsigned char>(stamped[28 + i]),
                      expected >> (8 * i) & 0xFF);
        }
        // Together with the equal sizes, these two comparisons show that nothing but bytes 28-31
        // changed.
        EXPECT_EQ(stamped.substr(0, 28), bytes.substr(0, 28));
        EXPECT_EQ(stamped.substr(32), bytes.substr(32));
        // Stamping again changes nothing: the stamp covers not itself.
        ASSERT_EQ(stamp(), 0);
        EXPECT_EQ(read_bytes(file), stamped);
    }
}

TEST_F(HeaderStamp, refuses_a_file_that_cannot_carry_it_and_leaves_it_alone)
{
    std::string relocated = mz_file(100);
    // The count must not be 0, or the tool would ignore the table's offset and accept the file.
    put_word(&relocated, 6, 1);   // one relocation
    put_word(&relocated, 24, 28); // its table in bytes 28-31
    std::string short_header = mz_file(100);
    put_word(&short_header, 8, 1); // 16 bytes of header
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"not MZ", "PK" + mz_file(100).substr(2), "not an MZ executable"},
        {"too short", mz_file(0).substr(0, 31), "not an MZ executable"},
        {"empty", "", "not an MZ executable"},
        {"relocation table at 28", relocated, "relocation table"},
        {"header of 16 bytes", short_header, "header is shorter"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file, c.bytes);
        std::string message;
        // The tool exits with 1 when it refuses a file; 2 is kept for wrong usage.
        EXPECT_EQ(stamp(&message), 1);
        // Only a part is looked for, as the tool puts its own name and the file's path before the
        // reason.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(read_bytes(file), c.bytes);
    }
    // The tool opens the file without creating it, so a missing one ends in the system's error
    // text.
    fs::remove(file);
    std::string message;
    EXPECT_EQ(stamp(&message), 1);
    EXPECT_NE(message.find("No such file"), std::string::npos) << message;
}

} // namespace
