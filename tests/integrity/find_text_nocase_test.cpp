// One table for the name test of the drive analysis.
#include "integrity/drive_analysis.h"

#include <gtest/gtest.h>

namespace
{

struct find_case {
    const char *pattern;
    const char *text;
    int32_t index;
};

const find_case find_cases[] = {
    {".COM", "COMMAND.COM", 7},
    {".COM", "command.com", 7},
    {".EXE", "Setup.Exe", 5},
    {".EXE", "TOOLS.EXE", 5},
    {".EXE", "A.EXE.BAK", 1},
    {".COM", "COM.TXT", -1},
    {".COM", "COM", -1},
    {".COM", ".CO", -1},
    {".OVL", "GAME.OVL", 4},
    {".OVR", "X.OVRLAY", 1},
    // A partial match restarts one past where it began.
    {"AAB", "AAAB", 1},
    {".EXE", "..EXE", 1},
    {"ABC", "ABABC", 2},
    // Only letters fold; other bytes compare unchanged.
    {"\xE9", "\xC9", -1},
    {"[", "{", -1},
    {"@", "`", -1},
    {"X", "", -1},
    {"", "ABC", -1},
};

TEST(FindTextNocase, TableOfNames)
{
    for (const find_case &c : find_cases) {
        EXPECT_EQ(find_text_nocase(c.pattern, c.text), c.index)
            << "pattern " << c.pattern << " in " << c.text;
    }
}

} // namespace
