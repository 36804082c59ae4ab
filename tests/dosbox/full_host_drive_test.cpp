// A full file system under a DOSBox host drive: DOSBox reports a write as
// done in full and fails only when it flushes later; QUELOR.EXE asks DOSBox
// where the file ends after each record (which makes it flush), so the
// run stops with "Error, cannot write to QUELOR.CFG." and status 2 and the
// file holds whole records only. A small tmpfs of this test's own, in a
// mount namespace that ends with the test's process (root only).
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace
{

TEST(DosFullHostDrive, whole_records_or_the_error)
{
    std::string why = dosbox_unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    }
    temp_dir small;
    if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=12k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    temp_dir programs;
    std::vector<std::string> records;
    for (int i = 1; i <= 400; ++i) {
        std::string name = numbered("PROG%d.EXE", i);
        std::string bytes(100 + static_cast<size_t>(i), static_cast<char>(i));
        write_file(programs / name, bytes);
        records.push_back("TEST E:\\" + name + " " +
                          std::to_string(file_checksum(bytes)));
    }
    dos_run_request request;
    request.drive_c = small.path();
    request.drive_e = programs.path();
    request.arguments = {"/AE"};
    dos_run_result result = run_in_dosbox(request);
    std::string baseline = read_file(small / "QUELOR.CFG");
    umount(small.path().c_str());
    ASSERT_TRUE(result.completed) << result.problem;
    EXPECT_EQ(result.status, 2);
    std::vector<std::string> rows = trimmed_rows(result.rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        "Error, cannot write to QUELOR.CFG."),
              rows.end());
    size_t at = 0;
    size_t count = 0;
    while (at < baseline.size()) {
        size_t end = baseline.find("\r\n", at);
        ASSERT_NE(end, std::string::npos)
            << "a cut line at the end: " << baseline.substr(at);
        std::string line = baseline.substr(at, end - at);
        EXPECT_NE(std::find(records.begin(), records.end(), line),
                  records.end())
            << line;
        ++count;
        at = end + 2;
    }
    // About 32 bytes a record in 8 KiB or more.
    EXPECT_GT(count, 200u);
}

} // namespace
