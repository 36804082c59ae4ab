// Paths near the limit: the DOS resolves a path against the current
// directory (".." and "." taken out) and refuses it when its full form is
// longer than 128 characters, as a real DOS kernel does, however short the
// path as given.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

std::string level(int number)
{
    char name[16];
    std::snprintf(name, sizeof name, "/DDDDDD%02d", number);
    return name;
}

TEST(LongPaths, FullFormDecides)
{
    // C:\DDDDDD01\...\DDDDDD13: 119 characters; the current directory
    // C:\DDDDDD01\...\DDDDDD07: 65.
    temp_dir tree;
    std::string deepest = tree.path();
    std::string current;
    for (int i = 1; i <= 13; ++i) {
        deepest += level(i);
        if (i == 7) {
            current = deepest;
        }
    }
    make_directory(deepest);
    write_file(deepest + "/FFFFFFFF", "fits");
    write_file(deepest + "/GGGGGGG.G", "one too many");
    const std::string down =
        "DDDDDD08\\DDDDDD09\\DDDDDD10\\DDDDDD11\\DDDDDD12\\DDDDDD13\\";
    const struct {
        std::string path;
        int status;
    } cases[] = {
        {down + "FFFFFFFF", 0},                    // 128 characters in full
        {down + "GGGGGGG.G", 2},                   // 129
        {"..\\DDDDDD07\\" + down + "FFFFFFFF", 0}, // ".." taken out: 128
        {".\\" + down + "GGGGGGG.G", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::remove((current + "/QUELOR.CFG").c_str());
        run_request request;
        request.machine.push_back("--drive=C=" + tree.path());
        request.directory = current;
        request.arguments = {"/I" + c.path};
        run_result result = run_quelor(request);
        EXPECT_EQ(result.status, c.status) << result.out;
        if (c.status == 0) {
            EXPECT_EQ(read_file(current + "/QUELOR.CFG"),
                      "TEST " + c.path + " " +
                          std::to_string(file_checksum("fits")) + "\r\n");
        } else {
            EXPECT_NE(result.out.find("Error, cannot read \""),
                      std::string::npos)
                << result.out;
            EXPECT_FALSE(file_present(current + "/QUELOR.CFG"));
        }
    }
}

} // namespace
