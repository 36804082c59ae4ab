// Paths near the limit: a real DOS kernel resolves a path relative to the
// current directory into its full form first and refuses it when that
// form is longer than 128 characters, however short the path as given.
// The Linux build's DOS follows it: the same records and the same errors
// as on FreeDOS, from a current directory 65 characters deep.
#include "dosbox_run.h"
#include "freedos_run.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace
{

// C:\DDDDDD01\...\DDDDDD13 (119 characters) holding a file whose full
// path is 128 characters and one whose is 129.
void deep_tree(const std::string &root)
{
    std::string directory = root;
    for (int level = 1; level <= 13; ++level) {
        directory += numbered("/DDDDDD%02d", level);
    }
    make_directory(directory);
    write_file(directory + "/FFFFFFFF", "fits");
    write_file(directory + "/GGGGGGG.G", "one too many");
}

constexpr const char *CURRENT =
    "\\DDDDDD01\\DDDDDD02\\DDDDDD03\\DDDDDD04\\DDDDDD05\\DDDDDD06\\DDDDDD07";
constexpr const char *RELATIVE =
    "DDDDDD08\\DDDDDD09\\DDDDDD10\\DDDDDD11\\DDDDDD12\\DDDDDD13\\";

TEST(LongPaths, full_form_over_the_limit_cannot_be_read_on_both_dos)
{
    std::string why = freedos_unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        const char *name;
        int status;
    } cases[] = {{"FFFFFFFF", 0}, {"GGGGGGG.G", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string argument = std::string("/I") + RELATIVE + c.name;
        temp_dir dos_tree;
        temp_dir linux_tree;
        deep_tree(dos_tree.path());
        deep_tree(linux_tree.path());

        freedos_request dos;
        dos.drive_c = dos_tree.path();
        dos.before = {std::string("cd ") + CURRENT};
        dos.arguments = {argument};
        freedos_result on_dos = run_in_freedos(dos);
        ASSERT_TRUE(on_dos.completed) << on_dos.problem;

        std::string current = linux_tree.path();
        for (int level = 1; level <= 7; ++level) {
            current += numbered("/DDDDDD%02d", level);
        }
        run_request host;
        host.machine.push_back("--drive=C=" + linux_tree.path());
        host.directory = current;
        host.arguments = {argument};
        run_result on_linux = run_quelor(host);

        EXPECT_EQ(on_dos.status, c.status);
        EXPECT_EQ(on_linux.status, c.status);
        expect_same_screen(trimmed_rows(on_dos.rows),
                           transcript_rows(on_linux.out));
        std::string baseline = current.substr(linux_tree.path().size());
        std::string dos_baseline = dos_tree.path() + baseline + "/QUELOR.CFG";
        std::string linux_baseline = current + "/QUELOR.CFG";
        ASSERT_EQ(file_present(dos_baseline), file_present(linux_baseline));
        if (file_present(linux_baseline)) {
            EXPECT_EQ(read_file(dos_baseline), read_file(linux_baseline));
            EXPECT_EQ(read_file(linux_baseline),
                      "TEST " + std::string(RELATIVE) + c.name + " " +
                          std::to_string(file_checksum("fits")) + "\r\n");
        }
    }
}

} // namespace
