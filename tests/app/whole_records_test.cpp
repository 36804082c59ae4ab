// Records land whole: a record that does not fit leaves the baseline file
// as it was, an unfinished last line is ended before a record follows it,
// and runs at the same time never lose or splice a record.
#include "harness.h"
#include "screen_text.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <vector>

namespace
{

std::string record(const std::string &path, uint32_t value)
{
    return "TEST " + path + " " + std::to_string(value) + "\r\n";
}

run_result run_in(const std::string &directory,
                  std::vector<std::string> arguments,
                  std::vector<std::string> machine = {},
                  const std::string &keys = "")
{
    run_request request;
    request.directory = directory;
    request.arguments = std::move(arguments);
    request.machine.insert(request.machine.end(), machine.begin(),
                           machine.end());
    request.input = keys;
    return run_quelor(request);
}

// Every line of the file is whole (ends in CR LF and is a record of the
// form the writers make); the records in file order.
std::vector<std::string> whole_records(const std::string &bytes)
{
    std::vector<std::string> records;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without its end";
        if (end == std::string::npos) {
            break;
        }
        std::string line = bytes.substr(at, end - at);
        EXPECT_EQ(line.rfind("TEST ", 0), 0u) << line;
        EXPECT_EQ(line.find("TEST", 4), std::string::npos)
            << "two records in one line: " << line;
        records.push_back(line);
        at = end + 2;
    }
    return records;
}

// --fault=full: the drive takes part of a record and reports the shorter
// count.
TEST(WholeRecords, RecordThatDoesNotFitLeavesTheFileAsItWas)
{
    temp_dir dir;
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    write_file(dir / "QUELOR.CFG", "; kept\r\n");
    run_result result = run_in(dir.path(), {"/IA.EXE"}, {"--fault=full:C=10"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(has_line(window_lines(result.out),
                         "Error, cannot write to QUELOR.CFG."))
        << result.out;
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "; kept\r\n");

    // The next record stands on a line of its own and is read.
    ASSERT_EQ(run_in(dir.path(), {"/IB.EXE"}).status, 0);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "; kept\r\n" + record("B.EXE", file_checksum("bravo")));
    result = run_in(dir.path(), {"/C"});
    EXPECT_TRUE(has_line(window_lines(result.out), "Analyzed 1 Files."));
    EXPECT_EQ(result.status, 0);
}

TEST(WholeRecords, DriveAnalysisStopsWithWholeRecordsOnly)
{
    temp_dir dir;
    write_file(dir / "F1.COM", "one");
    write_file(dir / "F2.COM", "two");
    write_file(dir / "F3.COM", "three");
    // A drive with room for the first record and part of the second, or a
    // write that fails outright.
    const std::vector<std::string> faults[] = {
        {"full:C=10"}, {"full:C=20"}, {"full:C=25"},
        {"full:C=30"}, {"full:C=50"}, {"write:C:\\QUELOR.CFG=5"},
    };
    for (const std::vector<std::string> &hooks : faults) {
        std::string room = hooks[0] + " x" + std::to_string(hooks.size());
        std::vector<std::string> machine;
        for (const std::string &hook : hooks) {
            machine.push_back("--fault=" + hook);
        }
        std::remove((dir / "QUELOR.CFG").c_str());
        run_result result = run_in(dir.path(), {"/AC"}, machine);
        EXPECT_EQ(result.status, 2) << room;
        std::string bytes = read_file(dir / "QUELOR.CFG");
        std::vector<std::string> records = whole_records(bytes);
        EXPECT_LE(records.size(), 1u) << room;
        // No file is ever reported altered by what was left.
        result = run_in(dir.path(), {"/C"}, {}, "i");
        EXPECT_TRUE(has_line(window_lines(result.out),
                             "Found 0 Infected or Altered Files."))
            << room << "\n"
            << result.out;
        EXPECT_EQ(result.status, 0) << room;
    }
}

// A last line without its line end is ended before the record.
TEST(WholeRecords, UnfinishedLastLineIsEndedFirst)
{
    temp_dir dir;
    write_file(dir / "A.EXE", "alpha");
    uint32_t value = file_checksum("alpha");
    struct row {
        const char *before;
        const char *after;
    };
    const row rows[] = {
        {"TEST X.EXE 1", "TEST X.EXE 1\r\n"},
        {"; edited by hand\r", "; edited by hand\r\n"},
        {"TEST X.EXE 1\x1A", "TEST X.EXE 1\r\n"},
        {"TEST X.EXE 1\n", "TEST X.EXE 1\n"},
        {"TEST X.EXE 1\r\n", "TEST X.EXE 1\r\n"},
        {"", ""},
    };
    for (const row &r : rows) {
        write_file(dir / "QUELOR.CFG", r.before);
        ASSERT_EQ(run_in(dir.path(), {"/IA.EXE"}).status, 0);
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
                  std::string(r.after) + record("A.EXE", value))
            << r.before;
        // /A ends it the same way.
        write_file(dir / "QUELOR.CFG", r.before);
        ASSERT_EQ(run_in(dir.path(), {"/A"}).status, 0);
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
                  std::string(r.after) + record("A.EXE", value))
            << r.before;
    }
    write_file(dir / "QUELOR.CFG", "TEST A.EXE 1");
    ASSERT_EQ(run_in(dir.path(), {"/IA.EXE"}).status, 0);
    run_result result = run_in(dir.path(), {"/C"}, {}, "i");
    EXPECT_TRUE(has_line(window_lines(result.out), "Analyzed 2 Files."))
        << result.out;
}

// A really full file system: a small tmpfs of this test's own, in a mount
// namespace that ends with the test's process.
class FullFileSystem : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
        }
        small = std::make_unique<temp_dir>();
        if (mount("tmpfs", small->path().c_str(), "tmpfs", 0,
                  "size=8k,mode=0777") != 0) {
            std::string reason = std::strerror(errno);
            small.reset();
            GTEST_SKIP() << "cannot mount a tmpfs here: " << reason;
        }
    }

    void TearDown() override
    {
        if (small) {
            umount(small->path().c_str());
        }
    }

    // Fills the tmpfs so that QUELOR.CFG (holding text) has room for
    // only a few more bytes in its last page.
    void fill_leaving(const std::string &text)
    {
        write_file(*small / "QUELOR.CFG", text);
        std::string filler(4096, 'x');
        for (int i = 0; i < 8; ++i) {
            std::string path = *small / ("FILL" + std::to_string(i));
            FILE *file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) {
                break;
            }
            size_t put = std::fwrite(filler.data(), 1, filler.size(), file);
            std::fclose(file);
            if (put < filler.size()) {
                break;
            }
        }
    }

    std::unique_ptr<temp_dir> small;
    temp_dir programs;
};

TEST_F(FullFileSystem, RecordThatDoesNotFitLeavesTheFileAsItWas)
{
    write_file(programs / "A.EXE", "alpha");
    write_file(programs / "B.EXE", "bravo");
    // 4090 bytes of whole lines: the record crosses into a page that the
    // full file system does not have.
    std::string text;
    while (text.size() < 4070) {
        text += "; padding padding padding\r\n";
    }
    text += std::string(4088 - text.size(), ';') + "\r\n";
    fill_leaving(text);
    std::string drive = "--drive=D=" + programs.path();
    run_result result = run_in(small->path(), {"/ID:\\A.EXE"}, {drive});
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_EQ(read_file(*small / "QUELOR.CFG"), text);
    result = run_in(small->path(), {"/AD"}, {drive});
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_EQ(read_file(*small / "QUELOR.CFG"), text);
}

// Runs that append at the same time: every record present once, every
// line whole.
void expect_each_once(const std::vector<std::string> &records,
                      const std::vector<std::string> &expected)
{
    std::map<std::string, int> counts;
    for (const std::string &r : records) {
        ++counts[r];
    }
    for (const std::string &e : expected) {
        EXPECT_EQ(counts[e], 1) << e;
    }
    EXPECT_EQ(records.size(), expected.size());
}

TEST(WholeRecords, SingleFileRunsAtOnceEachLeaveTheirRecord)
{
    // Rounds, since a lost record needs two writes to meet.
    for (int runs : {8, 16, 8, 16, 8, 16, 8, 16, 8, 16}) {
        temp_dir dir;
        std::vector<std::string> expected;
        for (int i = 0; i < runs; ++i) {
            // Formatted in one piece ("F" + std::to_string(i) sets off a
            // false -Wrestrict in g++ 12 at -O3).
            char formatted[32];
            std::snprintf(formatted, sizeof formatted, "F%d.EXE", i);
            std::string name = formatted;
            std::string content = "content " + std::to_string(i);
            write_file(dir / name, content);
            expected.push_back("TEST " + name + " " +
                               std::to_string(file_checksum(content)));
        }
        std::vector<std::thread> threads;
        std::vector<run_result> results(static_cast<size_t>(runs));
        for (int i = 0; i < runs; ++i) {
            threads.emplace_back([&, i] {
                results[static_cast<size_t>(i)] =
                    run_in(dir.path(), {"/IF" + std::to_string(i) + ".EXE"});
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        for (const run_result &result : results) {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
        }
        expect_each_once(whole_records(read_file(dir / "QUELOR.CFG")),
                         expected);
    }
}

TEST(WholeRecords, TwoDriveAnalysesAtOnceLoseNothing)
{
    temp_dir dir;
    temp_dir tree;
    std::vector<std::string> expected;
    for (int d = 0; d < 100; ++d) {
        char directory[16];
        std::snprintf(directory, sizeof directory, "D%03d", d);
        make_directory(tree / directory);
        for (int f = 0; f < 100; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.EXE", f);
            std::string content = std::string(directory) + name;
            write_file(tree / (std::string(directory) + "/" + name), content);
            expected.push_back("TEST D:\\" + std::string(directory) + "\\" +
                               name + " " +
                               std::to_string(file_checksum(content)));
        }
    }
    int statuses[2] = {-1, -1};
    std::thread first([&] {
        statuses[0] =
            run_in(dir.path(), {"/AD"}, {"--drive=D=" + tree.path()}).status;
    });
    std::thread second([&] {
        statuses[1] =
            run_in(dir.path(), {"/AD"}, {"--drive=D=" + tree.path()}).status;
    });
    first.join();
    second.join();
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    std::vector<std::string> records =
        whole_records(read_file(dir / "QUELOR.CFG"));
    std::map<std::string, int> counts;
    for (const std::string &r : records) {
        ++counts[r];
    }
    for (const std::string &e : expected) {
        EXPECT_EQ(counts[e], 2) << e;
    }
    EXPECT_EQ(records.size(), 2 * expected.size());
}

} // namespace
