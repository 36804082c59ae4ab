// The DOS keeps directories open and their tables listed between calls:
// what changes on the host between two lookups or two searches is seen, and
// a directory replaced meanwhile is never used through what was kept.
#include "dos_fixture.h"

#include "dos/dos_testing.h"
#include "pc/dos_stdio.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <utility>

namespace
{

// A name with a number in it ("D" 7 "\\F" -> "D7\\F"), formatted in
// one piece: building it as "D" + std::to_string(n) sets off a false
// -Wrestrict in g++ 12 at -O3.
std::string numbered(const char *prefix, long number, const char *suffix = "")
{
    char text[256];
    std::snprintf(text, sizeof text, "%s%ld%s", prefix, number, suffix);
    return text;
}

using names = std::vector<std::string>;

// Each case runs with the directories watched for changes (local file
// systems) and with every use checked against the host (all others).
class dos_cache : public dos_drive, public ::testing::WithParamInterface<bool>
{
  protected:
    void SetUp() override
    {
        dos_set_change_watching(GetParam());
        dos_drive::SetUp();
    }
    void TearDown() override
    {
        dos_drive::TearDown();
        dos_set_change_watching(true);
    }
};

TEST_P(dos_cache, files_added_removed_and_renamed_between_lookups_are_seen)
{
    // Lower-case names go through the table, upper-case ones by name.
    make_directory("dir");
    write_host("dir/low.exe", "one");
    ASSERT_EQ(file_exists("DIR\\LOW.EXE"), 1);
    ASSERT_EQ(file_exists("DIR\\UP.EXE"), 0);
    write_host("dir/UP.EXE", "one");
    ASSERT_EQ(file_exists("DIR\\UP.EXE"), 1);
    std::filesystem::rename(host("dir/low.exe"), host("dir/moved.exe"));
    std::filesystem::rename(host("dir/UP.EXE"), host("dir/UPPER.EXE"));
    EXPECT_EQ(file_exists("DIR\\LOW.EXE"), 0);
    EXPECT_EQ(file_exists("DIR\\MOVED.EXE"), 1);
    EXPECT_EQ(file_exists("DIR\\UP.EXE"), 0);
    EXPECT_EQ(read_dos("DIR\\UPPER.EXE"), "one");
    std::filesystem::remove(host("dir/moved.exe"));
    write_host("dir/new.exe", "two");
    EXPECT_EQ(file_exists("DIR\\MOVED.EXE"), 0);
    EXPECT_EQ(read_dos("DIR\\NEW.EXE"), "two");
}

TEST_P(dos_cache, files_added_removed_and_renamed_between_searches_are_seen)
{
    make_directory("dir");
    write_host("dir/a.exe", "");
    write_host("dir/b.exe", "");
    EXPECT_EQ(list("DIR\\*.*", 0x10), (names{".", "..", "A.EXE", "B.EXE"}));
    std::filesystem::rename(host("dir/a.exe"), host("dir/c.exe"));
    write_host("dir/d.exe", "");
    std::filesystem::remove(host("dir/b.exe"));
    EXPECT_EQ(list("DIR\\*.*", 0x10), (names{".", "..", "C.EXE", "D.EXE"}));
}

TEST_P(dos_cache, a_file_changed_in_place_shows_its_new_size_and_attributes)
{
    write_host("file.exe", "12");
    search_record record{};
    ASSERT_EQ(search_first("*.*", 0x27, &record), 0);
    uint32_t size = record.size;
    int attribute = record.attribute;
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(attribute, 0x20);
    write_host("file.exe", "12345");
    std::filesystem::permissions(host("file.exe"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_EQ(search_first("*.*", 0x27, &record), 0);
    size = record.size;
    attribute = record.attribute;
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(attribute, 0x21);
}

TEST_P(dos_cache, a_changed_dos_attribute_shows_in_the_next_search)
{
    write_host("file.exe", "");
    if (setxattr(host("file.exe").c_str(), "user.DOSATTRIB", "0x20", 4, 0) !=
            0 &&
        errno == ENOTSUP) {
        GTEST_SKIP() << "the temporary directory takes no user attributes";
    }
    // Old enough that what the search reads is kept with the table.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(list("*.*", 0x10), names{"FILE.EXE"});
    ASSERT_EQ(
        setxattr(host("file.exe").c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0);
    EXPECT_EQ(list("*.*", 0x10), names{});
    EXPECT_EQ(list("*.*", 0x12), names{"FILE.EXE"});
    ASSERT_EQ(removexattr(host("file.exe").c_str(), "user.DOSATTRIB"), 0);
    EXPECT_EQ(list("*.*", 0x10), names{"FILE.EXE"});
}

TEST_P(dos_cache,
       a_directory_replaced_by_a_link_between_lookups_is_not_followed)
{
    make_directory("sub");
    write_host("sub/x.exe", "inside");
    ASSERT_EQ(read_dos("SUB\\X.EXE"), "inside");
    ASSERT_EQ(file_exists("SUB\\X.EXE"), 1);

    // The directory that was kept open moves out of the drive, and a link
    // to it takes its name.
    std::filesystem::rename(host("sub"), outside + "/sub");
    std::filesystem::create_directory_symlink(outside + "/sub", host("sub"));
    // The link stands as an entry that cannot be entered: what lay below
    // it cannot be reached, which is not the same as gone.
    EXPECT_EQ(file_exists("SUB\\X.EXE"), 1);
    EXPECT_EQ(read_dos("SUB\\X.EXE"), "<error 5>");
    EXPECT_EQ(list("SUB\\*.*"), names{});
    EXPECT_EQ(dos_call(0x3C, 0, "SUB\\Y.EXE"), 5);
    EXPECT_FALSE(std::filesystem::exists(outside + "/sub/y.exe"));
    EXPECT_FALSE(std::filesystem::exists(outside + "/sub/Y.EXE"));

    // A real directory in its place is the one used.
    std::filesystem::remove(host("sub"));
    make_directory("sub");
    write_host("sub/x.exe", "new");
    EXPECT_EQ(read_dos("SUB\\X.EXE"), "new");
}

TEST_P(dos_cache, a_search_ends_when_its_directory_moves_out_of_the_drive)
{
    make_directory("sub");
    for (const char *name : {"sub/a", "sub/b", "sub/c"}) {
        write_host(name, "");
    }
    search_record record{};
    ASSERT_EQ(search_first("SUB\\*.*", 0, &record), 0);
    EXPECT_STREQ(record.name, "A");
    std::filesystem::rename(host("sub"), outside + "/sub");
    std::filesystem::create_directory_symlink(outside + "/sub", host("sub"));
    std::ofstream(outside + "/sub/b2") << "";
    EXPECT_EQ(search_next(&record), 3); // ended, and not as a clean end
}

TEST_P(dos_cache, many_directories_outlast_the_kept_descriptors_and_tables)
{
    // More directories than are kept open or listed: each is found, read
    // and searched as if it were the only one.
    constexpr int count = 150;
    for (int i = 0; i < count; ++i) {
        std::string dir = numbered("d", i);
        make_directory(dir);
        write_host(dir + numbered("/f", i, ".exe"), dir);
    }
    std::vector<search_record> records(count);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            std::string dos = numbered("D", i, "\\F") + numbered("", i, ".EXE");
            ASSERT_EQ(read_dos(dos), numbered("d", i)) << dos;
        }
    }
    // Searches under way in all of them at once continue in their own.
    for (int i = 0; i < count; ++i) {
        std::string pattern = numbered("D", i, "\\*.*");
        ASSERT_EQ(search_first(pattern.c_str(), 0x10, &records[i]), 0);
        EXPECT_STREQ(records[i].name, ".");
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(search_next(&records[i]), 0);
        EXPECT_STREQ(records[i].name, "..");
        ASSERT_EQ(search_next(&records[i]), 0);
        EXPECT_EQ(std::string(records[i].name), numbered("F", i, ".EXE"));
        EXPECT_EQ(search_next(&records[i]), 0x12);
    }
}

TEST_P(dos_cache, directories_of_one_name_under_many_parents_are_each_their_own)
{
    // The DOS finds a directory by its parent and its name: the same name
    // in a hundred parents (and below each of them) names a hundred
    // directories, also once two parents have traded places.
    constexpr int count = 100;
    for (int i = 0; i < count; ++i) {
        make_directory(numbered("p", i));
        make_directory(numbered("p", i, "/same"));
        make_directory(numbered("p", i, "/same/same"));
        write_host(numbered("p", i, "/same/same/f.exe"), numbered("p", i));
    }
    auto expect_each = [&](int swapped_a, int swapped_b) {
        for (int i = 0; i < count; ++i) {
            int holder = i == swapped_a   ? swapped_b
                         : i == swapped_b ? swapped_a
                                          : i;
            std::string dos = numbered("P", i, "\\SAME\\SAME\\F.EXE");
            ASSERT_EQ(read_dos(dos), numbered("p", holder)) << dos;
            EXPECT_EQ(list(numbered("P", i, "\\SAME\\SAME\\*.*"), 0x10),
                      (names{".", "..", "F.EXE"}))
                << dos;
        }
    };
    expect_each(-1, -1);
    std::filesystem::rename(host("p3"), host("moving"));
    std::filesystem::rename(host("p70"), host("p3"));
    std::filesystem::rename(host("moving"), host("p70"));
    expect_each(3, 70);
}

// The size of a DOS file as a search reports it, or -1.
long searched_size(const char *path)
{
    search_record record{};
    if (search_first(path, 0x27, &record) != 0) {
        return -1;
    }
    uint32_t size = record.size;
    return static_cast<long>(size);
}

// The DOS's own writes in a directory and other processes' changes there
// are both seen while it holds a file open for writing and after it closed
// it, at the root and below, with one or two such files open.
TEST_P(dos_cache, changes_where_the_dos_writes_are_seen_while_it_writes)
{
    make_directory("dir");
    for (const std::string prefix : {"", "DIR\\"}) {
        SCOPED_TRACE(prefix);
        std::string host_prefix = prefix.empty() ? "" : "dir/";
        write_host(host_prefix + "other.exe", "1");
        std::string log = prefix + "LOG.TXT";
        std::string second = prefix + "SECOND.TXT";
        ASSERT_EQ(searched_size((prefix + "OTHER.EXE").c_str()), 1);
        FILE *file = dos_fopen(log.c_str(), "a");
        ASSERT_NE(file, nullptr);
        FILE *other = dos_fopen(second.c_str(), "a");
        ASSERT_NE(other, nullptr);
        std::fputs("abc\n", file);
        ASSERT_EQ(std::fflush(file), 0);
        EXPECT_EQ(searched_size(log.c_str()), 5);
        write_host(host_prefix + "other.exe", "123");
        write_host(host_prefix + "new.exe", "");
        EXPECT_EQ(searched_size((prefix + "OTHER.EXE").c_str()), 3);
        EXPECT_EQ(searched_size((prefix + "NEW.EXE").c_str()), 0);
        ASSERT_EQ(std::fclose(other), 0);
        std::fputs("de\n", file);
        ASSERT_EQ(std::fflush(file), 0);
        EXPECT_EQ(searched_size(log.c_str()), 9);
        std::filesystem::remove(host(host_prefix + "new.exe"));
        EXPECT_EQ(searched_size((prefix + "NEW.EXE").c_str()), -1);
        ASSERT_EQ(std::fclose(file), 0);
        write_host(host_prefix + "other.exe", "12345");
        std::filesystem::rename(host(host_prefix + "LOG.TXT"),
                                host(host_prefix + "moved.txt"));
        EXPECT_EQ(searched_size((prefix + "OTHER.EXE").c_str()), 5);
        EXPECT_EQ(searched_size(log.c_str()), -1);
        EXPECT_EQ(searched_size((prefix + "MOVED.TXT").c_str()), 9);
        std::filesystem::remove(host(host_prefix + "moved.txt"));
        std::filesystem::remove(host(host_prefix + "SECOND.TXT"));
    }
}

TEST_P(dos_cache, a_directory_replaced_while_the_dos_writes_in_it_is_seen)
{
    make_directory("work");
    FILE *file = dos_fopen("WORK\\LOG.TXT", "a");
    ASSERT_NE(file, nullptr);
    std::fputs("abc\n", file);
    ASSERT_EQ(std::fflush(file), 0);
    EXPECT_EQ(list("WORK\\*.*", 0x10), (names{".", "..", "LOG.TXT"}));
    std::filesystem::rename(host("work"), host("old"));
    make_directory("work");
    write_host("work/new.exe", "");
    EXPECT_EQ(list("WORK\\*.*", 0x10), (names{".", "..", "NEW.EXE"}));
    EXPECT_EQ(searched_size("OLD\\LOG.TXT"), 5);
    std::fputs("de\n", file);
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(searched_size("OLD\\LOG.TXT"), 9);
    EXPECT_EQ(searched_size("WORK\\LOG.TXT"), -1);
    write_host("work/two.exe", "");
    EXPECT_EQ(list("WORK\\*.*", 0x10),
              (names{".", "..", "NEW.EXE", "TWO.EXE"}));
}

// A path through the same directories as the last one takes the last walk
// again: a directory on the way replaced by another between two opens is
// never walked through, at any depth, also where the DOS writes in
// directories above (whose changes only a look at them shows).
TEST_P(dos_cache, a_directory_above_replaced_between_two_opens_is_seen)
{
    const std::vector<std::string> levels = {"a", "a/b", "a/b/c", "a/b/c/d"};
    const std::vector<std::vector<std::string>> logs_in = {
        {}, {"A\\"}, {"A\\B\\"}, {"A\\", "A\\B\\"}};
    for (const std::vector<std::string> &log_dirs : logs_in) {
        std::vector<FILE *> logs;
        make_directory("a/b");
        for (const std::string &dir : log_dirs) {
            logs.push_back(dos_fopen((dir + "LOG.TXT").c_str(), "a"));
            ASSERT_NE(logs.back(), nullptr);
        }
        for (size_t level = 0; level < levels.size(); ++level) {
            SCOPED_TRACE(levels[level] + " replaced, logs " +
                         std::to_string(log_dirs.size()));
            std::filesystem::create_directories(host(levels.back()));
            write_host("a/b/c/d/f.exe", "old");
            write_host("a/b/c/d/g.exe", "old");
            for (FILE *log : logs) {
                std::fputs("x\n", log);
                ASSERT_EQ(std::fflush(log), 0);
            }
            for (int round = 0; round < 2; ++round) {
                ASSERT_EQ(read_dos("A\\B\\C\\D\\F.EXE"), "old");
                ASSERT_EQ(read_dos("A\\B\\C\\D\\G.EXE"), "old");
            }
            // The directory at this level goes whole, and another of the
            // same name, with the same names below it, takes its place.
            std::filesystem::rename(host(levels[level]), outside + "/gone");
            std::filesystem::create_directories(host(levels.back()));
            write_host("a/b/c/d/f.exe", "new");
            write_host("a/b/c/d/g.exe", "new");
            EXPECT_EQ(read_dos("A\\B\\C\\D\\F.EXE"), "new");
            EXPECT_EQ(read_dos("A\\B\\C\\D\\G.EXE"), "new");
            std::filesystem::remove_all(outside + "/gone");
            std::filesystem::remove(host("a/b/c/d/f.exe"));
            std::filesystem::remove(host("a/b/c/d/g.exe"));
        }
        for (FILE *log : logs) {
            ASSERT_EQ(std::fclose(log), 0);
        }
        std::filesystem::remove_all(host("a"));
    }
}

// The files read ahead (and the descriptors kept of them) never stand in
// for what a name stands for at the open: a file replaced, rewritten or
// swapped for a FIFO after the DOS read it ahead is read as it is now.
TEST_P(dos_cache, files_changed_after_they_were_read_ahead_are_read_as_they_are)
{
    make_directory("dir");
    for (char name = 'a'; name <= 'h'; ++name) {
        write_host(std::string("dir/") + name + ".exe",
                   std::string("old ") + name);
    }
    // An open for reading teaches the DOS the kind; a search goes through
    // the directory, so the others are read ahead.
    ASSERT_EQ(read_dos("DIR\\A.EXE"), "old a");
    ASSERT_EQ(list("DIR\\*.*", 0x10).size(), 10u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write_host("dir/new.tmp", "new b");
    std::filesystem::rename(host("dir/new.tmp"), host("dir/b.exe"));
    write_host("dir/c.exe", "new c, longer");
    std::filesystem::remove(host("dir/d.exe"));
    ASSERT_EQ(mkfifo(host("dir/d.exe").c_str(), 0644), 0);
    std::filesystem::remove(host("dir/e.exe"));
    EXPECT_EQ(read_dos("DIR\\B.EXE"), "new b");
    EXPECT_EQ(read_dos("DIR\\C.EXE"), "new c, longer");
    EXPECT_EQ(read_dos("DIR\\D.EXE"), "<error 5>");
    EXPECT_EQ(read_dos("DIR\\E.EXE"), "<error 2>");
    EXPECT_EQ(read_dos("DIR\\F.EXE"), "old f");
    // Unchanged since they were read ahead: as they were, every time (the
    // FIFO, a system entry, is not listed for 10h).
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(list("DIR\\*.*", 0x10).size(), 8u);
        EXPECT_EQ(read_dos("DIR\\G.EXE"), "old g");
        EXPECT_EQ(read_dos("DIR\\H.EXE"), "old h");
    }
}

// Writes bytes over the start of the file, in place: the same inode, the
// same size.
void rewrite_in_place(const std::string &path, const std::string &bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the open handle reads from where its pointer is, to the end.
std::string read_rest(uint16_t handle)
{
    std::string bytes;
    unsigned char chunk[7]; // less than a file: several reads
    uint16_t got = 0;
    while (file_read(handle, sizeof chunk, chunk, &got) == 0 && got > 0) {
        bytes.append(reinterpret_cast<char *>(chunk), got);
    }
    return bytes;
}

// The first bytes of the files opened ahead, read by the threads too, stand
// for a file only while it is as it was when they were read: a file
// rewritten in place after the program opened it, or before, through a
// link in a directory the DOS never looked at (which no watch of the
// file's directory reports), is read as it is; a move of the file pointer
// reads from where it points.
TEST_P(dos_cache, files_rewritten_after_their_bytes_were_read_ahead_read_anew)
{
    make_directory("dir");
    make_directory("other");
    for (char name = 'a'; name <= 'h'; ++name) {
        write_host(std::string("dir/") + name + ".exe",
                   std::string("old ") + name + " and more bytes");
    }
    std::filesystem::create_hard_link(host("dir/c.exe"), host("other/c.lnk"));
    // Longer than what is read ahead of a file.
    std::string long_bytes;
    for (int i = 0; long_bytes.size() < 70001; ++i) {
        long_bytes += numbered(" ", i);
    }
    write_host("dir/g.exe", long_bytes);
    // Old enough that what is read of them could be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(read_dos("DIR\\A.EXE"), "old a and more bytes");
    ASSERT_EQ(list("DIR\\*.*", 0x10).size(), 10u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Through the link first: the watch of DIR reports nothing of it.
    rewrite_in_place(host("other/c.lnk"), "NEW");
    EXPECT_EQ(read_dos("DIR\\C.EXE"), "NEW c and more bytes");

    uint16_t handle = 0;
    ASSERT_EQ(file_open("DIR\\D.EXE", 0, &handle), 0);
    unsigned char first[4] = {};
    uint16_t got = 0;
    ASSERT_EQ(file_read(handle, 4, first, &got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(first), got), "old ");
    uint32_t position = 0;
    ASSERT_EQ(file_seek(handle, 1, -2, &position), 0);
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(read_rest(handle), "d d and more bytes");
    file_close(handle);

    // Unchanged: as they were, read in pieces to their end.
    EXPECT_EQ(read_dos("DIR\\E.EXE"), "old e and more bytes");
    ASSERT_EQ(file_open("DIR\\G.EXE", 0, &handle), 0);
    EXPECT_TRUE(read_rest(handle) == long_bytes);
    file_close(handle);
    ASSERT_EQ(file_open("DIR\\F.EXE", 0, &handle), 0);
    EXPECT_EQ(read_rest(handle), "old f and more bytes");
    EXPECT_EQ(read_rest(handle), "");
    file_close(handle);

    // Last, as it moves DIR's epoch on: rewritten once the program opened it.
    ASSERT_EQ(file_open("DIR\\B.EXE", 0, &handle), 0);
    rewrite_in_place(host("dir/b.exe"), "NEW");
    EXPECT_EQ(read_rest(handle), "NEW b and more bytes");
    file_close(handle);
}

// The size and attribute of the one entry a search with mask finds, or
// {-1, -1}.
std::pair<long, int> searched_entry(const char *path, uint16_t mask)
{
    search_record record{};
    if (search_first(path, mask, &record) != 0) {
        return {-1, -1};
    }
    uint32_t size = record.size;
    return {static_cast<long>(size), record.attribute};
}

// Looked up one by one by their names, as a check of a baseline does: what
// the files opened ahead showed of themselves (their size, their
// attribute) never stands in for what they are once they changed after.
TEST_P(dos_cache,
       files_changed_after_they_were_opened_ahead_are_found_as_they_are)
{
    make_directory("dir");
    bool attributes = true;
    for (char name = 'a'; name <= 'h'; ++name) {
        std::string file = std::string("dir/") + name + ".exe";
        write_host(file, std::string("old ") + name);
        // E's attribute comes from its permissions alone.
        if (name != 'e' &&
            setxattr(host(file).c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0) {
            attributes = false;
        }
    }
    // Old enough that what is read of them could be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An open for reading teaches the DOS the kind; the next lookups open
    // the files after them ahead.
    ASSERT_EQ(searched_entry("DIR\\A.EXE", 0x27), std::make_pair(5L, 0x20));
    ASSERT_EQ(read_dos("DIR\\A.EXE"), "old a");
    ASSERT_EQ(searched_entry("DIR\\B.EXE", 0x27), std::make_pair(5L, 0x20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write_host("dir/c.exe", "new c, longer");
    if (attributes) {
        ASSERT_EQ(
            setxattr(host("dir/d.exe").c_str(), "user.DOSATTRIB", "0x22", 4, 0),
            0);
    }
    std::filesystem::permissions(host("dir/e.exe"),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    write_host("dir/new.tmp", "new f, longer still");
    std::filesystem::rename(host("dir/new.tmp"), host("dir/f.exe"));
    EXPECT_EQ(searched_entry("DIR\\C.EXE", 0x27), std::make_pair(13L, 0x20));
    if (attributes) {
        EXPECT_EQ(searched_entry("DIR\\D.EXE", 0x21), std::make_pair(-1L, -1));
        EXPECT_EQ(searched_entry("DIR\\D.EXE", 0x27), std::make_pair(5L, 0x22));
    }
    EXPECT_EQ(searched_entry("DIR\\E.EXE", 0x27), std::make_pair(5L, 0x21));
    EXPECT_EQ(searched_entry("DIR\\F.EXE", 0x27), std::make_pair(19L, 0x20));
    EXPECT_EQ(read_dos("DIR\\F.EXE"), "new f, longer still");
    EXPECT_EQ(searched_entry("DIR\\G.EXE", 0x27), std::make_pair(5L, 0x20));
    EXPECT_EQ(read_dos("DIR\\G.EXE"), "old g");
}

// The DOS time word of the one entry a search finds, or -1.
long searched_time(const char *path, uint16_t mask)
{
    search_record record{};
    if (search_first(path, mask, &record) != 0) {
        return -1;
    }
    return record.write_time;
}

// A search of a directory hands its subdirectories (and theirs) to be
// listed ahead: each one changed in another way before the DOS steps into
// it, or searches the directory above again, is seen as it is now, whether
// the directory above stays as it was or not.
// Files of every size opened ahead at once share the memory for their
// first bytes, a piece or more each: every one reads as it is.
TEST_P(dos_cache, files_of_every_size_read_ahead_together_read_as_they_are)
{
    make_directory("mix");
    std::vector<std::string> contents;
    for (int i = 0; i < 48; ++i) {
        size_t size = static_cast<size_t>(i * 7919 % 70000);
        std::string bytes(size, '\0');
        for (size_t at = 0; at < size; ++at) {
            bytes[at] =
                static_cast<char>((at * 31 + static_cast<size_t>(i)) % 251);
        }
        write_host(numbered("mix/f", i) + ".exe", bytes);
        contents.push_back(std::move(bytes));
    }
    // Old enough that what is read of them could be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(read_dos("MIX\\F0.EXE"), contents[0]); // learns the kind
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(list("MIX\\*.*", 0x10).size(), 50u);
        for (int i = 0; i < 48; ++i) {
            EXPECT_TRUE(read_dos(numbered("MIX\\F", i) + ".EXE") ==
                        contents[static_cast<size_t>(i)])
                << pass << " " << i;
        }
    }
}

TEST_P(dos_cache, subdirectories_changed_after_they_were_listed_ahead_are_seen)
{
    constexpr int count = 9;
    for (int i = 0; i < count; ++i) {
        make_directory(numbered("d", i));
        write_host(numbered("d", i, "/old.exe"), "old");
        make_directory(numbered("d", i, "/sub"));
        write_host(numbered("d", i, "/sub/deep.exe"), "deep");
    }
    bool attributes =
        setxattr(host("d0").c_str(), "user.DOSATTRIB", "0x10", 4, 0) == 0;
    auto listed_ahead = [&] {
        // Old enough that what the threads look at is kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(list("*.*", 0x10).size(), static_cast<size_t>(count));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    for (int round = 0; round < 2; ++round) {
        // Changes within them, the directory above unchanged.
        listed_ahead();
        write_host("d0/new.exe", "new");
        std::filesystem::remove(host("d1/old.exe"));
        std::filesystem::rename(host("d5/sub"),
                                outside + numbered("/sub-", round));
        write_host("d6/sub/deep.exe", "deeper");
        write_host("d8/sub/more.exe", "more");

        EXPECT_EQ(list("D0\\*.*", 0x10),
                  (names{".", "..", "NEW.EXE", "OLD.EXE", "SUB"}));
        EXPECT_EQ(list("D1\\*.*", 0x10), (names{".", "..", "SUB"}));
        EXPECT_EQ(list("D5\\SUB\\*.*", 0x10), names{});
        EXPECT_EQ(list("D5\\*.*", 0x10), (names{".", "..", "OLD.EXE"}));
        EXPECT_EQ(read_dos("D6\\SUB\\DEEP.EXE"), "deeper");
        EXPECT_EQ(list("D8\\SUB\\*.*", 0x10),
                  (names{".", "..", "DEEP.EXE", "MORE.EXE"}));

        // Their own attributes and times changed.
        listed_ahead();
        if (attributes) {
            ASSERT_EQ(
                setxattr(host("d3").c_str(), "user.DOSATTRIB", "0x12", 4, 0),
                0);
        }
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000L + round, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, host("d4").c_str(), times, 0), 0);
        EXPECT_EQ(list("*.*", 0x10).size(),
                  static_cast<size_t>(attributes ? count - 1 : count));
        if (attributes) {
            EXPECT_EQ(attribute_of("D3", 0x16), 0x12);
            ASSERT_EQ(
                setxattr(host("d3").c_str(), "user.DOSATTRIB", "0x10", 4, 0),
                0);
        }
        struct stat d4 = {};
        ASSERT_EQ(stat(host("d4").c_str(), &d4), 0);
        tm local{};
        ASSERT_NE(localtime_r(&d4.st_mtime, &local), nullptr);
        EXPECT_EQ(searched_time("D4", 0x10),
                  local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);

        // Replaced: by another directory, and by a file.
        listed_ahead();
        std::filesystem::rename(host("d2"), outside + numbered("/d2-", round));
        make_directory("d2");
        write_host("d2/other.exe", "other");
        std::filesystem::rename(host("d7"), outside + numbered("/d7-", round));
        write_host("d7", "a file now");
        EXPECT_EQ(list("D2\\*.*", 0x10), (names{".", "..", "OTHER.EXE"}));
        EXPECT_EQ(attribute_of("D7", 0x16), 0x20);
        EXPECT_EQ(list("D7\\*.*", 0x10), names{});

        // Back as they were for the next round.
        std::filesystem::remove(host("d0/new.exe"));
        write_host("d1/old.exe", "old");
        make_directory("d5/sub");
        std::filesystem::remove(host("d7"));
        make_directory("d7");
        make_directory("d7/sub");
        write_host("d7/old.exe", "old");
        std::filesystem::remove(host("d8/sub/more.exe"));
    }
}

// What the DOS keeps open (directories, files read ahead, files it is done
// with and closes later, subdirectories listed ahead) stays within a share
// of the descriptors the process may open: a walk through many files and
// directories under a low limit reads every one of them.
TEST_P(dos_cache, a_walk_stays_within_the_descriptors_it_may_open)
{
    constexpr int directories = 40;
    constexpr int files = 20;
    for (int d = 0; d < directories; ++d) {
        make_directory(numbered("d", d));
        make_directory(numbered("d", d, "/sub"));
        for (int f = 0; f < files; ++f) {
            write_host(numbered("d", d, "/") + numbered("f", f, ".exe"),
                       numbered("d", d) + numbered(" f", f));
        }
    }
    // The root and every directory listed and every file read, twice, as
    // a check of a tree does.
    auto walk_everything = [&] {
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(list("*.*", 0x10).size(),
                      static_cast<size_t>(directories));
            for (int d = 0; d < directories; ++d) {
                std::string dir = numbered("D", d);
                ASSERT_EQ(list(dir + "\\*.*", 0x10).size(),
                          static_cast<size_t>(files + 3))
                    << dir;
                for (int f = 0; f < files; ++f) {
                    std::string path = dir + numbered("\\F", f, ".EXE");
                    ASSERT_EQ(read_dos(path),
                              numbered("d", d) + numbered(" f", f))
                        << path;
                }
            }
        }
    };
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    for (rlim_t limit : {rlim_t{128}, rlim_t{48}}) {
        rlimit low = before;
        low.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        start();
        walk_everything();
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    start();
}

INSTANTIATE_TEST_SUITE_P(watched_and_checked, dos_cache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "watched" : "checked";
                         });

} // namespace
