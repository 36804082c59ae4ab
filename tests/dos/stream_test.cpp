// The C library's text streams over INT 21h: CR LF on disk, the end mark,
// appending.
#include "dos/dos.h"
#include "dos_fixture.h"
#include "pc/dos_stdio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using dos_stream = dos_drive;

// Collects what fgets hands over, each line with its "\n", until it returns null. A stream that
// does not open gives the one entry "<no file>", so it cannot pass for an empty file, which gives
// an empty vector. A line of 200 characters or more would come back in pieces.
std::vector<std::string> read_lines(const char *path)
{
    std::vector<std::string> lines;
    FILE *file = dos_fopen(path, "r");
    if (file == nullptr) {
        return {"<no file>"};
    }
    char line[200];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        lines.emplace_back(line);
    }
    std::fclose(file);
    return lines;
}

// The ASSERT macros return from this function only; the calling test goes on and its own
// comparison of the file then fails as well. Closing is checked because buffered text may not
// reach the disk before it.
void append(const char *path, const char *text)
{
    FILE *file = dos_fopen(path, "a");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "%s", text);
    ASSERT_EQ(std::fclose(file), 0);
}

TEST_F(dos_stream, two_appends_to_a_new_file_leave_two_crlf_lines)
{
    append("QUELOR.CFG", "TEST C:\\A.EXE 1\n");
    // The name in lower case has to reach the same file, or the first record would stand alone in
    // it.
    append("quelor.cfg", "TEST C:\\B.EXE 4294967295\n");
    EXPECT_EQ(read_host("QUELOR.CFG"),
              "TEST C:\\A.EXE 1\r\nTEST C:\\B.EXE 4294967295\r\n");
    EXPECT_EQ(read_lines("QUELOR.CFG"),
              (std::vector<std::string>{"TEST C:\\A.EXE 1\n",
                                        "TEST C:\\B.EXE 4294967295\n"}));
}

TEST_F(dos_stream, reading_joins_crlf_keeps_a_lone_cr_and_stops_at_1a)
{
    write_host("TEXT.TXT", std::string("one\r\ntwo\rstill two\r\n\r\rthree"
                                       "\r\n\x1A"
                                       "hidden\r\n"));
    EXPECT_EQ(
        read_lines("TEXT.TXT"),
        (std::vector<std::string>{"one\n", "two\rstill two\n", "\r\rthree\n"}));
    // After a CR the reader has to look at the next byte; here there is none, and the CR must
    // still be delivered.
    write_host("CR.TXT", "ends in cr\r");
    EXPECT_EQ(read_lines("CR.TXT"), (std::vector<std::string>{"ends in cr\r"}));
    // A mark in the middle of a line ends that line too: "a" comes back without a "\n".
    write_host("MARK.TXT", "a\x1A\r\nb\r\n");
    EXPECT_EQ(read_lines("MARK.TXT"), (std::vector<std::string>{"a"}));
    write_host("EMPTY.TXT", "");
    EXPECT_EQ(read_lines("EMPTY.TXT"), (std::vector<std::string>{}));
}

TEST_F(dos_stream, crlf_split_between_two_reads_is_still_one_line_end)
{
    // The stream reads the disk in pieces of 512 bytes.
    std::string text;
    // With 511 bytes in front, the CR is the last byte of the first piece (offset 511) and the LF
    // the first of the second; with 1023 the same happens between the second and third pieces.
    for (size_t split : {511u, 1023u}) {
        text = std::string(split, 'x') + "\r\n" + "next\r\n";
        write_host("SPLIT.TXT", text);
        FILE *file = dos_fopen("SPLIT.TXT", "r");
        ASSERT_NE(file, nullptr);
        std::string read;
        // An int, so that EOF stays distinct from a byte of FFh.
        int c = 0;
        while ((c = std::fgetc(file)) != EOF) {
            read += static_cast<char>(c);
        }
        std::fclose(file);
        EXPECT_EQ(read, std::string(split, 'x') + "\nnext\n") << split;
    }
}

TEST_F(dos_stream, append_removes_a_trailing_end_mark_only)
{
    // Were the mark left in place, the new record would stand behind it and no reader would reach
    // it.
    write_host("EDITED.CFG", "TEST A 1\r\n\x1A");
    append("EDITED.CFG", "TEST B 2\n");
    EXPECT_EQ(read_host("EDITED.CFG"), "TEST A 1\r\nTEST B 2\r\n");
    // Here the mark is not the last byte, so the file keeps it and grows behind it. Reading it
    // back still stops at the mark and yields the first record alone.
    write_host("INNER.CFG", "TEST A 1\r\n\x1A;note\r\n");
    append("INNER.CFG", "TEST B 2\n");
    EXPECT_EQ(read_host("INNER.CFG"), "TEST A 1\r\n\x1A;note\r\nTEST B 2\r\n");
    EXPECT_EQ(read_lines("INNER.CFG"),
              (std::vector<std::string>{"TEST A 1\n"}));
}

TEST_F(dos_stream, long_output_and_appends_always_go_to_the_end)
{
    std::string expected;
    FILE *first = dos_fopen("BIG.TXT", "a");
    ASSERT_NE(first, nullptr);
    // Each record takes at least 24 bytes on disk, so 3000 of them carry the file past 65,536
    // bytes.
    for (int i = 0; i < 3000; ++i) {
        std::fprintf(first, "TEST C:\\FILE%04d.EXE %d\n", i, i * 7);
        // Pads the number to four digits as %04d does: 12 becomes "0012". The count of zeros is
        // unsigned, so the index must stay below 10000.
        expected +=
            "TEST C:\\FILE" + std::string(4 - std::to_string(i).size(), '0') +
            std::to_string(i) + ".EXE " + std::to_string(i * 7) + "\r\n";
    }
    // Puts the records still buffered on disk before the second stream writes; otherwise "middle"
    // could land in front of them.
    std::fflush(first);
    // Another writer in between: the first stream's next write follows it.
    append("BIG.TXT", "middle\n");
    expected += "middle\r\n";
    std::fprintf(first, "last\n");
    std::fclose(first);
    expected += "last\r\n";
    EXPECT_EQ(read_host("BIG.TXT"), expected);
}

TEST_F(dos_stream, refusals_leave_a_null_stream)
{
    errno = 0;
    EXPECT_EQ(dos_fopen("MISSING.CFG", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(dos_fopen("NODIR\\NEW.CFG", "a"), nullptr);
    EXPECT_FALSE(host_exists("NODIR"));
    write_host("X.CFG", "x");
    // X.CFG exists, so EINVAL can only come from the mode.
    for (const char *mode : {"w", "r+", "rb", "", "a+"}) {
        errno = 0;
        EXPECT_EQ(dos_fopen("X.CFG", mode), nullptr) << mode;
        EXPECT_EQ(errno, EINVAL);
    }
    chmod(host("X.CFG").c_str(), 0444);
    EXPECT_EQ(dos_fopen("X.CFG", "a"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(dos_fopen("Z:\\QUELOR.EXE", "a"), nullptr);
    // Still "x": the refused "w" did not empty the file either.
    EXPECT_EQ(read_host("X.CFG"), "x");
}

TEST_F(dos_stream, a_full_drive_fails_the_flush_without_hanging)
{
    start({"full:C=5"});
    FILE *file = dos_fopen("FULL.CFG", "a");
    ASSERT_NE(file, nullptr);
    // The text may only reach the stream's buffer here, so the failure is looked for at the flush.
    std::fprintf(file, "TEST C:\\X.EXE 1\n");
    EXPECT_EQ(std::fflush(file), EOF);
    std::fclose(file);
    // The record did not fit whole: none of it stays.
    EXPECT_EQ(read_host("FULL.CFG"), "");
}

// A failed read fails the stream for good: it is never taken for the end
// of the file, not even when the next read would succeed.
TEST_F(dos_stream, a_failed_read_is_an_error_never_the_end)
{
    // The forty records make 870 bytes, more than one piece of 512, so the stream cannot take in
    // the file with a single read.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "TEST C:\\FILE" + std::to_string(i) + ".EXE 1\r\n";
    }
    write_host("READ.CFG", text);
    for (int failing : {1, 2}) {
        // Holds the same fault once or twice. With one, a second read would succeed, which is the
        // case where a stream that forgot its error would go on.
        std::vector<std::string> faults(static_cast<size_t>(failing),
                                        "read:C:\\READ.CFG=5");
        start(faults);
        FILE *file = dos_fopen("READ.CFG", "r");
        ASSERT_NE(file, nullptr);
        char line[200];
        int lines = 0;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            ++lines;
        }
        // fgets returns null for the end and for an error alike; ferror alone tells them apart.
        EXPECT_TRUE(std::ferror(file)) << failing;
        EXPECT_EQ(lines, 0) << failing;
        std::fclose(file);
    }
}

TEST_F(dos_stream, exit_flushes_an_open_stream)
{
    // std::exit ends the whole process, so it runs in a child and the parent looks at the file
    // afterwards.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        machine_options chosen = options();
        if (!dos_install(chosen)) {
            // _exit skips the exit handlers and buffers inherited from the test program. The codes
            // 3 and 4 tell which step failed.
            _exit(3);
        }
        FILE *file = dos_fopen("EXIT.CFG", "a");
        if (file == nullptr) {
            _exit(4);
        }
        std::fprintf(file, "TEST C:\\A.EXE 1\n");
        // The stream is left open on purpose: the flush done by std::exit is the only thing that
        // can write the record.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_host("EXIT.CFG"), "TEST C:\\A.EXE 1\r\n");
}

} // namespace
