// Ctrl-C and Ctrl-Break at the keyboard end QUELOR.EXE through its normal
// exit with status 130, as Ctrl-C does at the emulated PC's terminal: the
// question for an altered file is left unanswered and nothing is deleted.
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

namespace fs = std::filesystem;

TEST(DosBreakKeys, end_the_program_at_the_prompt_with_status_130)
{
    std::string why = dosbox_unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        const char *name;
        const char *keys; // PUTKEYS.COM: "!" is Ctrl-C, "#" Ctrl-Break
    } cases[] = {{"Ctrl-C", "!"}, {"Ctrl-Break", "#"}, {"after a key", "x!"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir tree;
        fs::copy(QUELOR_SAMPLE_DIR, tree.path(), fs::copy_options::recursive);
        std::string hello = read_file(tree / "HELLO.COM");
        std::string baseline = "TEST C:\\HELLO.COM " +
                               std::to_string(file_checksum(hello + "x")) +
                               "\r\n";
        write_file(tree / "QUELOR.CFG", baseline);

        dos_run_request request;
        request.drive_c = tree.path();
        request.arguments = {"/C"};
        request.keys = c.keys;
        dos_run_result result = run_in_dosbox(request);
        ASSERT_TRUE(result.completed) << result.problem;
        EXPECT_EQ(result.status, 130);
        std::vector<std::string> rows = trimmed_rows(result.rows);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(
            rows.back().rfind("(D)elete file, (E)xit QUELOR, or (I)gnore ?", 0),
            0u)
            << rows.back();
        EXPECT_TRUE(file_present(tree / "HELLO.COM"));
        EXPECT_EQ(read_file(tree / "QUELOR.CFG"), baseline);
    }
}

} // namespace
