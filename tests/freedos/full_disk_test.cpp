// A full disk on a real DOS (FreeDOS) and on DOSBox's own FAT code (a disk
// image): every record lands whole, or the run says "Error, cannot write
// to QUELOR.CFG." and ends with status 2, every earlier record intact and
// the room the disk had used.
#include "dos_cases.h"
#include "dosbox_run.h"
#include "fat_disk.h"
#include "freedos_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{

enum class dos_kind { freedos, dosbox_image };

struct disk_run {
    bool completed = false;
    std::string problem;
    int status = -1;
    std::vector<std::string> rows;
    long free_after = -1;
};

disk_run run_on(dos_kind kind, const std::string &tree,
                const fat_disk_options &disk,
                const std::vector<std::string> &arguments)
{
    disk_run run;
    if (kind == dos_kind::freedos) {
        freedos_request request;
        request.drive_c = tree;
        request.disk = disk;
        request.arguments = arguments;
        freedos_result result = run_in_freedos(request);
        run.completed = result.completed;
        run.problem = result.problem;
        run.status = result.status;
        run.rows = trimmed_rows(result.rows);
        run.free_after = result.free_bytes;
        return run;
    }
    temp_dir work;
    std::string image = work / "c.img";
    run.problem = make_fat_disk(image, tree, disk);
    if (!run.problem.empty()) {
        return run;
    }
    dos_run_request request;
    request.drive_c_image = image;
    request.image_cylinders = disk.cylinders;
    request.arguments = arguments;
    dos_run_result result = run_in_dosbox(request);
    run.completed = result.completed;
    run.problem = result.problem;
    run.status = result.status;
    run.rows = trimmed_rows(result.rows);
    run.free_after = fat_disk_free_bytes(image);
    std::string problem = read_fat_disk(image, tree);
    if (!problem.empty()) {
        run.completed = false;
        run.problem = problem;
    }
    return run;
}

class FullDisk : public ::testing::TestWithParam<dos_kind>
{
  protected:
    void SetUp() override
    {
        std::string why = GetParam() == dos_kind::freedos
                              ? freedos_unavailable()
                              : dosbox_unavailable();
        if (why.empty()) {
            why = fat_tools_unavailable();
        }
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    // count programs PROG1.EXE... in tree; their records by line.
    std::map<std::string, std::string> programs(const std::string &tree,
                                                int count)
    {
        std::map<std::string, std::string> records;
        for (int i = 1; i <= count; ++i) {
            std::string name = numbered("PROG%d.EXE", i);
            std::string bytes =
                pattern_bytes(100 + static_cast<size_t>(i), 7u + i);
            write_file(tree + "/" + name, bytes);
            std::string line = record("C:\\" + name, bytes);
            records[line.substr(0, line.size() - 2)] = line;
        }
        return records;
    }
};

bool has_row(const std::vector<std::string> &rows, const std::string &text)
{
    return std::find(rows.begin(), rows.end(), text) != rows.end();
}

// What a block taken back leaves where the DOS did not cut the file: a
// comment of blanks, which the reader passes over.
bool blank_comment(const std::string &line)
{
    return !line.empty() && line[0] == ';' &&
           line.find_first_not_of(' ', 1) == std::string::npos;
}

// The lines of bytes: each must end in CR LF and be one of the records
// (or such a comment, the last one without its line end); gives how many
// records there were.
size_t expect_whole_records(const std::string &bytes,
                            const std::map<std::string, std::string> &records)
{
    size_t count = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            EXPECT_TRUE(blank_comment(bytes.substr(at)))
                << "a cut line at the end: " << bytes.substr(at);
            break;
        }
        std::string line = bytes.substr(at, end - at);
        if (!blank_comment(line)) {
            EXPECT_EQ(records.count(line), 1u)
                << "not a whole record: " << line;
            ++count;
        }
        at = end + 2;
    }
    return count;
}

constexpr long CLUSTER = 512;

TEST_P(FullDisk, new_baseline_keeps_every_record_that_fitted)
{
    temp_dir tree;
    auto records = programs(tree.path(), 300);
    fat_disk_options disk;
    disk.free_bytes = 8192;
    disk_run run = run_on(GetParam(), tree.path(), disk, {"/AC"});
    ASSERT_TRUE(run.completed) << run.problem;
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has_row(run.rows, "Error, cannot write to QUELOR.CFG."));
    std::string baseline = read_file(tree / "QUELOR.CFG");
    size_t count = expect_whole_records(baseline, records);
    // About 32 bytes a record: the records filled what the disk had.
    EXPECT_GT(count, 200u);
    EXPECT_LT(count, 300u);
    EXPECT_LE(run.free_after, CLUSTER) << count << " records";
}

TEST_P(FullDisk, existing_baseline_stays_and_the_room_is_used)
{
    temp_dir tree;
    auto records = programs(tree.path(), 300);
    std::string old;
    for (int i = 1; i <= 40; ++i) {
        old += numbered("TEST C:\\OLD%d.EXE 12345\r\n", i);
    }
    write_file(tree / "QUELOR.CFG", old);
    fat_disk_options disk;
    disk.free_bytes = 4096;
    disk_run run = run_on(GetParam(), tree.path(), disk, {"/AC"});
    ASSERT_TRUE(run.completed) << run.problem;
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has_row(run.rows, "Error, cannot write to QUELOR.CFG."));
    std::string baseline = read_file(tree / "QUELOR.CFG");
    ASSERT_EQ(baseline.substr(0, old.size()), old);
    size_t count = expect_whole_records(baseline.substr(old.size()), records);
    EXPECT_GT(count, 100u);
    EXPECT_LE(run.free_after, CLUSTER) << count << " records";
}

TEST_P(FullDisk, no_room_at_all_gives_the_error_and_no_part_of_a_record)
{
    const struct {
        const char *before; // nullptr: no baseline file
        std::vector<std::string> arguments;
    } cases[] = {
        {nullptr, {"/AC"}},
        {"TEST C:\\OLD.EXE 1\r\n", {"/AC"}},
        // The line end that the first record needs does not fit either.
        {"TEST C:\\OLD.EXE 1", {"/IC:\\PROG1.EXE"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.before ? c.before : " (none)"));
        temp_dir tree;
        programs(tree.path(), 3);
        // A file of one whole cluster, so that nothing fits behind it.
        std::string before;
        if (c.before != nullptr) {
            std::string text = c.before;
            before =
                std::string(CLUSTER - text.size() - 2, ';') + "\r\n" + text;
            write_file(tree / "QUELOR.CFG", before);
        }
        fat_disk_options disk;
        disk.free_bytes = 0;
        disk_run run = run_on(GetParam(), tree.path(), disk, c.arguments);
        ASSERT_TRUE(run.completed) << run.problem;
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(has_row(run.rows, "Error, cannot write to QUELOR.CFG."))
            << join_lines(run.rows);
        if (c.before == nullptr) {
            EXPECT_EQ(read_file(tree / "QUELOR.CFG"), "");
        } else {
            EXPECT_EQ(read_file(tree / "QUELOR.CFG"), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(On, FullDisk,
                         ::testing::Values(dos_kind::freedos,
                                           dos_kind::dosbox_image),
                         [](const auto &info) {
                             return std::string(info.param == dos_kind::freedos
                                                    ? "FreeDOS"
                                                    : "DOSBox_FAT_image");
                         });

} // namespace
