// One table: each line as the line reader yields it, and what the record
// parser makes of it.
#include "integrity/baseline.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

struct record_case {
    const char *line;
    bool is_record;
    const char *path;
    uint32_t value;
};

const record_case record_cases[] = {
    // The writer's own record, with the line end the reader keeps.
    {"TEST C:\\DOS\\EDIT.COM 123\n", true, "C:\\DOS\\EDIT.COM", 123},
    {"TEST C:\\DOS\\EDIT.COM 123\r\n", true, "C:\\DOS\\EDIT.COM", 123},
    // Any spacing and case; a comment after the value.
    {"   test   c:ansi.sys   123   ; analysed by hand\n", true, "C:ANSI.SYS",
     123},
    {"TeSt a.exe 7", true, "A.EXE", 7},
    // Lines that are not records.
    {"; only a comment\n", false, "", 0},
    {"   ;TEST A.EXE 1\n", false, "", 0},
    {"\n", false, "", 0},
    {"", false, "", 0},
    {"      \n", false, "", 0},
    {"TES\n", false, "", 0},
    {"REST A.EXE 1\n", false, "", 0},
    {"TEST\n", false, "", 0},
    {"TEST     \n", false, "", 0},
    {"TEST A.EXE\n", false, "", 0},
    {"TEST A.EXE ; no value\n", false, "", 0},
    // Four letters are the whole test: the fifth is passed over.
    {"TESTING X 5\n", true, "NG", 0},
    {"TESTX SOMETHING 5\n", true, "", 0},
    {"TEST\tA.EXE 5\n", true, "A.EXE", 5},
    // A tab is no separator.
    {"TEST A.EXE\t5\n", false, "", 0},
    // Values: every 32-bit value reads back as itself; the rest wraps.
    {"TEST A 0", true, "A", 0},
    {"TEST A 2147483648", true, "A", 2147483648u},
    {"TEST A 4294967295", true, "A", 4294967295u},
    {"TEST A 4294967296", true, "A", 0},
    {"TEST A 4294967297", true, "A", 1},
    {"TEST A -1", true, "A", 4294967295u},
    {"TEST A +42", true, "A", 42},
    {"TEST A X12", true, "A", 0},
    {"TEST A 12X", true, "A", 12},
    {"TEST A 12 34", true, "A", 12},
    // The value text ends at the next space: a tab alone is no number, and
    // the digits behind the space are never reached.
    {"TEST A.EXE \t 390611388\n", true, "A.EXE", 0},
    {"TEST A.EXE \t390611388\n", true, "A.EXE", 390611388},
    {"TEST A 99999999999999999999", true, "A", 1661992959u},
    // A lone CR ends the text like LF.
    {"TEST A 5\rTEST B 6\n", true, "A", 5},
};

TEST(ParseRecord, TableOfLines)
{
    for (const record_case &c : record_cases) {
        char line[LINE_BUFFER_SIZE] = {};
        std::strncpy(line, c.line, sizeof line - 1);
        char path[RECORD_PATH_SIZE] = "unchanged";
        uint32_t value = 0xDEADBEEF;
        int is_record = parse_record(line, path, &value);
        SCOPED_TRACE(std::string("line: ") + c.line);
        EXPECT_EQ(is_record != 0, c.is_record);
        if (c.is_record) {
            EXPECT_STREQ(path, c.path);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ParseRecord, PathLengthLimit)
{
    std::string eighty(80, 'P');
    std::string line = "TEST " + eighty + " 9\n";
    char buffer[LINE_BUFFER_SIZE] = {};
    std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
    char path[RECORD_PATH_SIZE];
    uint32_t value = 0;
    ASSERT_EQ(parse_record(buffer, path, &value), 1);
    EXPECT_EQ(std::string(path), eighty);
    EXPECT_EQ(value, 9u);

    // One more character does not fit the record path: not a record.
    line = "TEST " + eighty + "Q 9\n";
    std::memset(buffer, 0, sizeof buffer);
    std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
    EXPECT_EQ(parse_record(buffer, path, &value), 0);
}

TEST(ParseRecord, WriterAndReaderAgree)
{
    // Every path a writer accepts reads back as written, in upper case.
    const char *paths[] = {"c:ansi.sys", "SUB\\NAME.EXE", "C:\\A\\B\\C.OVL"};
    for (const char *written : paths) {
        ASSERT_EQ(record_path_allowed(written), 1) << written;
        char line[LINE_BUFFER_SIZE];
        std::snprintf(line, sizeof line, RECORD_FORMAT, written, 4294967295ul);
        char path[RECORD_PATH_SIZE];
        uint32_t value = 0;
        ASSERT_EQ(parse_record(line, path, &value), 1) << written;
        std::string upper(written);
        for (char &ch : upper) {
            ch =
                static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(std::string(path), upper);
        EXPECT_EQ(value, 4294967295u);
    }
    const char *refused[] = {"", "A B.EXE", "A;B.EXE", "A\rB", "A\nB"};
    for (const char *path : refused) {
        EXPECT_EQ(record_path_allowed(path), 0) << path;
    }
    EXPECT_EQ(record_path_allowed(std::string(80, 'X').c_str()), 1);
    EXPECT_EQ(record_path_allowed(std::string(81, 'X').c_str()), 0);
}

} // namespace
