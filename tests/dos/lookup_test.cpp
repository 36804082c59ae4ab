// Lookups by DOS name, the error codes, handles, attributes, writing,
// truncation and deletion.
#include "dos/dos.h"
#include "dos/names/dos_attributes.h"
#include "dos_fixture.h"
#include "pc/bus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// A name with a number in it ("D" 7 "\\F" -> "D7\\F"), formatted in
// one piece: building it as "D" + std::to_string(n) sets off a false
// -Wrestrict in g++ 12 at -O3.
std::string numbered(const char *prefix, long number, const char *suffix = "")
{
    // snprintf cuts a longer name to 255 characters instead of running over the buffer.
    char text[256];
    std::snprintf(text, sizeof text, "%s%ld%s", prefix, number, suffix);
    return text;
}

using dos_lookup = dos_drive;

// Stores the text as the file's attribute, without its terminating NUL. A failed ASSERT here
// leaves only this helper: the test is marked failed but runs on with the attribute unset.
void set_dos_attribute(const std::string &path, const char *text)
{
    ASSERT_EQ(
        setxattr(path.c_str(), "user.DOSATTRIB", text, std::strlen(text), 0), 0)
        << path;
}

TEST_F(dos_lookup, paths_find_files_in_any_case_and_with_either_separator)
{
    make_directory("sub/deeper");
    write_host("readme.txt", "root file");
    write_host("sub/deeper/File.Dat", "deep file");
    // Absolute, drive-relative and plain names all meet at the root, because the drive's current
    // directory is its root in this fixture.
    const char *root_paths[] = {
        "C:\\README.TXT",     "c:\\readme.txt",
        "C:/README.TXT",      "README.TXT",
        "\\README.TXT",       "C:README.TXT",
        ".\\README.TXT",      "SUB\\..\\README.TXT",
        "C:\\..\\README.TXT", "C:\\SUB\\DEEPER\\..\\..\\README.TXT"};
    for (const char *path : root_paths) {
        EXPECT_EQ(read_dos(path), "root file") << path;
    }
    const char *deep_paths[] = {"C:\\SUB\\DEEPER\\FILE.DAT",
                                "sub/deeper/file.dat",
                                "C:\\SUB\\.\\DEEPER\\FILE.DAT"};
    for (const char *path : deep_paths) {
        EXPECT_EQ(read_dos(path), "deep file") << path;
    }
}

TEST_F(dos_lookup, errors_are_dos_errors)
{
    make_directory("sub");
    write_host("file.txt", "x");
    // 3 characters for "C:\", ten times 7 for "SUB\..\" and 8 for the name make 81, one more than
    // a path may have. The steps cancel out, so only the length can be what refuses it.
    std::string long_path = "C:\\";
    for (int i = 0; i < 10; ++i) {
        long_path += "SUB\\..\\";
    }
    long_path += "FILE.TXT";
    ASSERT_EQ(long_path.size(), 81u);
    // The first 66 characters are "C:\" and nine of the rounds; ".\.\.\" adds 6 and the name 8,
    // which gives 80. This longest path still opens the file.
    std::string longest = long_path.substr(0, 3 + 63) + ".\\.\\.\\FILE.TXT";
    ASSERT_EQ(longest.size(), 80u);
    EXPECT_EQ(read_dos(longest), "x");
    struct row {
        std::string path;
        int mode;
        int error;
    };
    // The place of the trouble decides the code: a last component that is missing or malformed
    // gives 2, the same in a directory on the way gives 3. So "A+B.TXT" is 2 but "A+B\FILE.TXT" is
    // 3, and an empty component is 2 at the end of "C:\SUB\" and 3 in the middle of
    // "C:\\FILE.TXT".
    const row rows[] = {
        {"C:\\MISSING.TXT", 0, 2},
        {"C:\\NODIR\\FILE.TXT", 0, 3},
        {"C:\\FILE.TXT\\X", 0, 3}, // a file is no directory
        {"Q:\\FILE.TXT", 0, 0x0F}, // a letter that names no drive
        {"1:\\FILE.TXT", 0, 3},
        {long_path, 0, 3},
        {"C:\\A+B.TXT", 0, 2},
        {"C:\\A+B\\FILE.TXT", 0, 3},
        {"C:\\*.TXT", 0, 2},
        {"C:\\FILE\x1b.TXT", 0, 2},
        {"C:\\LONGFILENAME.TXT", 0, 2},
        {"C:\\SUB\\", 0, 2},
        {"C:\\\\FILE.TXT", 0, 3},
        {"C:\\SUB", 0, 5}, // a directory
        {"C:\\SUB\\..", 0, 5},
        {"C:\\FILE.TXT", 3, 0x0C},
        {"", 0, 2},
    };
    for (const row &r : rows) {
        uint16_t handle = 0;
        EXPECT_EQ(file_open(r.path.c_str(), r.mode, &handle), r.error)
            << r.path;
    }
    uint16_t handle = 0;
    // Modes 4 and -1 answer -1, which is no DOS error code, while mode 3 in the table above gets
    // the DOS code 0x0C.
    EXPECT_EQ(file_open("C:\\FILE.TXT", 4, &handle), -1);
    EXPECT_EQ(file_open("C:\\FILE.TXT", -1, &handle), -1);
}

TEST_F(dos_lookup, every_other_function_is_an_invalid_function)
{
    // Some of these are calls a real DOS has, such as 0x30 (get version) and 0x56 (rename). They
    // answer 1 here like the numbers no DOS knows.
    for (int function :
         {0x00, 0x09, 0x30, 0x43, 0x47, 0x4B, 0x56, 0x5A, 0x6C, 0xFF}) {
        EXPECT_EQ(dos_call(static_cast<uint8_t>(function), 0, nullptr), 1)
            << function;
    }
}

TEST_F(dos_lookup, handles_start_at_five_and_twenty_may_be_open)
{
    write_host("file.txt", "x");
    std::vector<uint16_t> handles;
    for (int i = 0; i < 20; ++i) {
        uint16_t handle = 0;
        ASSERT_EQ(file_open("FILE.TXT", 0, &handle), 0) << i;
        handles.push_back(handle);
    }
    // DOS keeps handles 0 to 4 for the standard devices, so twenty files take 5 to 24.
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 24);
    uint16_t handle = 0;
    EXPECT_EQ(file_open("FILE.TXT", 0, &handle), 4);
    // With no handle free a create has to fail before it touches the disk; otherwise an empty file
    // would stay behind that no program holds.
    EXPECT_EQ(dos_call(0x3C, 0, "C:\\NEW.TXT"), 4);
    EXPECT_FALSE(host_exists("NEW.TXT"));
    EXPECT_EQ(file_close(handles[7]), 0);
    EXPECT_EQ(file_open("FILE.TXT", 0, &handle), 0);
    // The one freed handle, 12, is given out again. The list therefore still names exactly the
    // open handles, and the loop below closes each once.
    EXPECT_EQ(handle, handles[7]);
    for (uint16_t open : handles) {
        EXPECT_EQ(file_close(open), 0);
    }
    EXPECT_EQ(file_close(handles[0]), 6);
    // The standard handles, the first number past the last handle, and the largest value are all
    // refused with 6, invalid handle.
    for (uint16_t invalid : {0, 1, 2, 3, 4, 25, 0xFFFF}) {
        uint16_t got = 0;
        unsigned char byte = 0;
        EXPECT_EQ(file_close(invalid), 6);
        EXPECT_EQ(file_read(invalid, 1, &byte, &got), 6);
    }
    // A new start of the DOS closes what was open.
    ASSERT_EQ(file_open("FILE.TXT", 0, &handle), 0);
    start();
    // The number was valid before the start, so 6 shows that the handle table was emptied.
    EXPECT_EQ(file_close(handle), 6);
}

TEST_F(dos_lookup, access_modes_and_the_file_pointer)
{
    write_host("data.bin", "0123456789");
    uint16_t reader = 0;
    uint16_t writer = 0;
    ASSERT_EQ(file_open("DATA.BIN", 0, &reader), 0);
    ASSERT_EQ(file_open("DATA.BIN", 1, &writer), 0);
    unsigned char buffer[16] = {};
    uint16_t count = 0;
    // Each handle keeps the mode it was opened with: the writing one may not read, and the reading
    // one may not write, although the file itself allows both.
    EXPECT_EQ(file_read(writer, 4, buffer, &count), 5);
    register_block in{};
    register_block out{};
    in.ah = 0x40;
    in.bl = static_cast<uint16_t>(reader);
    in.cl = 1;
    point_at_block(&in, buffer, 1, false);
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 5);

    uint32_t position = 0;
    // Method 0 counts from the start, 1 from the pointer and 2 from the end. The pointer goes to
    // 4, then by 2 to 6; the read of 16 finds the four bytes left and stops at 10; -3 from the end
    // gives 7.
    EXPECT_EQ(file_seek(reader, 0, 4, &position), 0);
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(file_seek(reader, 1, 2, &position), 0);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(file_read(reader, 16, buffer, &count), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), count), "6789");
    EXPECT_EQ(file_seek(reader, 2, -3, &position), 0);
    EXPECT_EQ(position, 7u);
    // 7 - 100 would lie before the start of the file and is refused with 1. Method 3 gets the same
    // code, while method 4 answers -1, as an open mode of 4 does.
    EXPECT_EQ(file_seek(reader, 1, -100, &position), 1);
    EXPECT_EQ(file_seek(reader, 3, 0, &position), 1);
    EXPECT_EQ(file_seek(reader, 4, 0, &position), -1);
    // Reading nothing succeeds with a count of 0; unlike a write of nothing, it has no effect on
    // the file.
    EXPECT_EQ(file_read(reader, 0, buffer, &count), 0);
    EXPECT_EQ(count, 0);
    file_close(reader);
    file_close(writer);
}

TEST_F(dos_lookup, a_write_of_nothing_ends_the_file_at_the_pointer)
{
    write_host("data.bin", "0123456789");
    uint16_t handle = 0;
    ASSERT_EQ(file_open("DATA.BIN", 2, &handle), 0);
    uint32_t position = 0;
    ASSERT_EQ(file_seek(handle, 0, 4, &position), 0);
    register_block in{};
    register_block out{};
    const char text[] = "AB";
    in.ah = 0x40;
    in.bl = handle;
    in.cl = 2;
    point_at_block(&in, text, 2, false);
    ASSERT_EQ(interrupt_call(0x21, &in, &out), 0);
    // The pointer was at 4, so two bytes replace "45" and leave it at 6, with the file as long as
    // before.
    EXPECT_EQ(out.al, 2);
    EXPECT_EQ(read_host("data.bin"), "0123AB6789");
    // The handle and the block stay from the write before; only the count changes. The file is cut
    // at the pointer, 6, so "6789" goes.
    in.cl = 0;
    ASSERT_EQ(interrupt_call(0x21, &in, &out), 0);
    EXPECT_EQ(read_host("data.bin"), "0123AB");
    file_close(handle);
}

TEST_F(dos_lookup, create_makes_upper_case_names_and_truncates)
{
    make_directory("sub");
    uint16_t handle = 0;
    ASSERT_EQ(dos_call(0x3C, 0, "c:\\sub\\new.cfg", 0, &handle), 0);
    EXPECT_EQ(file_close(handle), 0);
    // Only the new name is put in upper case; the directory is found under the host's own
    // spelling.
    EXPECT_TRUE(host_exists("sub/NEW.CFG"));
    write_host("old.txt", "old contents");
    ASSERT_EQ(dos_call(0x3C, 0, "OLD.TXT", 0, &handle), 0);
    file_close(handle);
    EXPECT_EQ(read_host("old.txt"), "");
    // The existing file was found in any case and emptied under its own name. A second file in
    // upper case beside it would leave two host files for one DOS name.
    EXPECT_FALSE(host_exists("OLD.TXT"));
    EXPECT_EQ(dos_call(0x3C, 0, "C:\\SUB"), 5);
    EXPECT_EQ(dos_call(0x3C, 0, "C:\\NODIR\\X.TXT"), 3);
}

TEST_F(dos_lookup, create_new_makes_only_a_file_that_is_missing)
{
    uint16_t handle = 0;
    // Function 0x5B creates like 0x3C, but answers 0x50 where the file exists instead of emptying
    // it.
    ASSERT_EQ(dos_call(0x5B, 0, "FRESH.CFG", 0, &handle), 0);
    EXPECT_EQ(file_close(handle), 0);
    EXPECT_TRUE(host_exists("FRESH.CFG"));
    write_host("kept.cfg", "kept");
    EXPECT_EQ(dos_call(0x5B, 0, "KEPT.CFG"), 0x50);
    EXPECT_EQ(read_host("kept.cfg"), "kept");
    EXPECT_EQ(dos_call(0x5B, 0, "C:\\NODIR\\X.TXT"), 3);
    // Drive Z takes no new files, so the answer is 5, access denied, and not 3 for a missing path.
    EXPECT_EQ(dos_call(0x5B, 0, "Z:\\NEW.TXT"), 5);
}

// A handle set to the end and not moved since writes at the file's true
// end, whatever was appended meanwhile; one moved elsewhere writes where
// it stands.
TEST_F(dos_lookup, a_handle_at_the_end_appends_at_the_true_end)
{
    write_host("log.txt", "start\n");
    uint16_t first = 0;
    uint16_t second = 0;
    ASSERT_EQ(file_open("LOG.TXT", 2, &first), 0);
    ASSERT_EQ(file_open("LOG.TXT", 2, &second), 0);
    uint32_t position = 0;
    ASSERT_EQ(file_seek(first, 2, 0, &position), 0);
    ASSERT_EQ(file_seek(second, 2, 0, &position), 0);
    EXPECT_EQ(position, 6u);
    // Writes a text through the raw interrupt and returns only its error code; the host file's
    // contents, compared afterwards, show where the bytes went.
    auto write = [](uint16_t handle, const char *text) {
        register_block in{};
        register_block out{};
        in.ah = 0x40;
        in.bl = static_cast<uint16_t>(handle);
        in.cl = static_cast<uint16_t>(std::strlen(text));
        point_at_block(&in, text, static_cast<uint32_t>(std::strlen(text)),
                       false);
        return interrupt_call(0x21, &in, &out);
    };
    ASSERT_EQ(write(first, "one\n"), 0);
    // Both handles were set to 6 by their seeks. The first write moved the end to 10, and this one
    // must go there rather than to the 6 its own seek gave.
    ASSERT_EQ(write(second, "two\n"), 0); // not over "one"
    ASSERT_EQ(write(first, "three\n"), 0);
    EXPECT_EQ(read_host("log.txt"), "start\none\ntwo\nthree\n");
    // A look at the pointer keeps the handle at the end.
    ASSERT_EQ(file_seek(second, 1, 0, &position), 0);
    // The second handle stands at 14, where its own write ended, although the file has grown to 20
    // bytes since. The seek by 0 reports 14 without fixing the handle there, so "four" still lands
    // at 20.
    EXPECT_EQ(position, 14u);
    ASSERT_EQ(write(second, "four\n"), 0);
    EXPECT_EQ(read_host("log.txt"), "start\none\ntwo\nthree\nfour\n");
    // Moved, it writes where it stands.
    ASSERT_EQ(file_seek(first, 0, 0, &position), 0);
    // Five letters over the five of "start"; the line end after them stays, and nothing is
    // appended.
    ASSERT_EQ(write(first, "START"), 0);
    EXPECT_EQ(read_host("log.txt"), "START\none\ntwo\nthree\nfour\n");
    file_close(first);
    file_close(second);
}

TEST_F(dos_lookup, attributes_follow_the_host_and_user_dosattrib)
{
    write_host("probe", "");
    // Only a file system without user attributes skips the test. Another failure goes on and shows
    // up at the first set_dos_attribute.
    if (setxattr(host("probe").c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0 &&
        errno == ENOTSUP) {
        GTEST_SKIP() << "the temporary directory takes no user attributes";
    }
    // The probe has to go before the listings below, which name every entry they expect.
    std::filesystem::remove(host("probe"));
    make_directory("dir");
    write_host("plain.txt", "");
    write_host("locked.txt", "");
    // No write permission on the host shows as the read-only bit: 0x20 for archive and 0x01 make
    // the 0x21 expected below.
    chmod(host("locked.txt").c_str(), 0444);
    write_host(".hidden", "");
    write_host("flagged.sys", "");
    // 0x27 is read-only 0x01, hidden 0x02, system 0x04 and archive 0x20.
    set_dos_attribute(host("flagged.sys"), "0x27");
    write_host("samba.txt", "");
    set_dos_attribute(host("samba.txt"), "0x1"); // read-only, no archive
    make_directory("hidedir");
    set_dos_attribute(host("hidedir"), "0x12");
    write_host("junk.txt", "");
    set_dos_attribute(host("junk.txt"), "not a number");

    EXPECT_EQ(attribute_of("PLAIN.TXT"), 0x20);
    EXPECT_EQ(attribute_of("LOCKED.TXT"), 0x21);
    EXPECT_EQ(attribute_of("DIR"), 0x10);
    EXPECT_EQ(attribute_of("FLAGGED.SYS"), 0x27);
    // A stored attribute replaces the one derived from the host, so no archive bit is added to the
    // 0x01.
    EXPECT_EQ(attribute_of("SAMBA.TXT"), 0x01);
    EXPECT_EQ(attribute_of("HIDEDIR"), 0x12);
    // Text that is not a number is ignored and the file keeps the usual 0x20.
    EXPECT_EQ(attribute_of("JUNK.TXT"), 0x20);
    // The hidden file's alias is found by listing with the hidden bit. FLAGGED.SYS would come
    // before it in the alphabet, but needs the system bit as well, and HIDEDIR needs the directory
    // bit, so the alias is first.
    std::string hidden = list("*.*", 0x02).front();
    EXPECT_EQ(hidden.rfind("HI~", 0), 0u) << hidden;
    EXPECT_EQ(attribute_of(hidden), 0x22);

    // Hidden, system and directory entries only with their bit in the mask.
    EXPECT_EQ(list("*.*", 0x00),
              (std::vector<std::string>{"JUNK.TXT", "LOCKED.TXT", "PLAIN.TXT",
                                        "SAMBA.TXT"}));
    // The read-only and archive bits in a mask neither add entries nor take them away.
    EXPECT_EQ(list("*.*", 0x21), list("*.*", 0x00));
    EXPECT_EQ(list("*.*", 0x10),
              (std::vector<std::string>{"DIR", "JUNK.TXT", "LOCKED.TXT",
                                        "PLAIN.TXT", "SAMBA.TXT"}));
    // The four plain files and these two make six; the directories stay out, as 0x10 is missing.
    EXPECT_EQ(list("*.*", 0x06).size(), 6u); // + FLAGGED.SYS and the hidden
    // An entry needs each of its special bits in the mask: FLAGGED.SYS is hidden and system, so
    // the hidden bit alone does not find it.
    EXPECT_EQ(attribute_of("FLAGGED.SYS", 0x02), -1);

    EXPECT_EQ(file_exists("PLAIN.TXT"), 1);
    EXPECT_EQ(file_exists("FLAGGED.SYS"), 1);
    EXPECT_EQ(file_exists(hidden.c_str()), 1);
    // file_exists speaks of files only, so a directory that is there still gives 0. Hidden and
    // system files, above, count as existing.
    EXPECT_EQ(file_exists("DIR"), 0);
    EXPECT_EQ(file_exists("MISSING"), 0);
    EXPECT_EQ(file_exists("Q:\\PLAIN.TXT"), 0);

    // Read-only files open for reading only.
    uint16_t handle = 0;
    EXPECT_EQ(file_open("LOCKED.TXT", 1, &handle), 5);
    // samba.txt is writable by its host permissions, so the stored attribute alone has to refuse
    // the open and the create.
    EXPECT_EQ(file_open("SAMBA.TXT", 2, &handle), 5);
    EXPECT_EQ(dos_call(0x3C, 0, "SAMBA.TXT"), 5);
    ASSERT_EQ(file_open("SAMBA.TXT", 0, &handle), 0);
    file_close(handle);
    // Attributes changed on the host show at once.
    chmod(host("plain.txt").c_str(), 0444);
    EXPECT_EQ(attribute_of("PLAIN.TXT"), 0x21);
}

TEST_F(dos_lookup, delete_takes_files_only)
{
    make_directory("dir");
    write_host("gone.txt", "");
    write_host("locked.txt", "");
    chmod(host("locked.txt").c_str(), 0444);
    write_host("Long Name.txt", "");
    EXPECT_EQ(file_delete("GONE.TXT"), 0);
    EXPECT_FALSE(host_exists("gone.txt"));
    EXPECT_EQ(dos_call(0x41, 0, "GONE.TXT"), 2);
    EXPECT_EQ(dos_call(0x41, 0, "NODIR\\X.TXT"), 3);
    EXPECT_EQ(dos_call(0x41, 0, "DIR"), 5);
    // On the host, deleting a file depends on the permissions of its directory and not on its own;
    // the refusal has to come from the DOS read-only attribute.
    EXPECT_EQ(dos_call(0x41, 0, "LOCKED.TXT"), 5);
    // Delete expands no wildcards: the pattern is looked up as a name, found malformed, and no
    // file goes.
    EXPECT_EQ(dos_call(0x41, 0, "*.TXT"), 2);
    EXPECT_EQ(dos_call(0x41, 0, "Z:\\QUELOR.EXE"), 5);
    // file_delete gives -1 where the raw call above gives the DOS code 5.
    EXPECT_EQ(file_delete("LOCKED.TXT"), -1);
    EXPECT_TRUE(host_exists("locked.txt"));
    EXPECT_TRUE(host_exists("dir"));
    // The pattern needs the "~" of an alias, so LOCKED.TXT does not match and the first entry is
    // the long-named file.
    std::string alias = list("LO~*.TXT").front();
    EXPECT_EQ(file_delete(alias.c_str()), 0);
    EXPECT_FALSE(host_exists("Long Name.txt"));
}

TEST_F(dos_lookup, the_working_directory_inside_a_drive_is_current)
{
    make_directory("work/here");
    write_host("work/here/local.txt", "local");
    write_host("top.txt", "top");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The working directory is changed before dos_install so that the DOS starts inside the
    // drive's WORK\HERE.
    ASSERT_EQ(chdir(host("work/here").c_str()), 0);
    machine_options chosen;
    chosen.drives[2] = root;
    bool started = dos_install(chosen);
    // The reads are collected now and checked only after the old directory is back. A failed
    // ASSERT in between would return early and leave the tests that follow in a directory of this
    // drive.
    std::string relative = read_dos("LOCAL.TXT");
    std::string other = read_dos("C:LOCAL.TXT");
    std::string up = read_dos("..\\..\\TOP.TXT");
    std::string absolute = read_dos("\\TOP.TXT");
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(relative, "local");
    EXPECT_EQ(other, "local");
    EXPECT_EQ(up, "top");
    EXPECT_EQ(absolute, "top");
}

TEST_F(dos_lookup, a_working_directory_outside_every_drive_leaves_c_at_root)
{
    write_host("top.txt", "top");
    EXPECT_EQ(read_dos("TOP.TXT"), "top");
    // The current directory is already the root, so ".." has nowhere to go and the same file is
    // read.
    EXPECT_EQ(read_dos("..\\TOP.TXT"), "top");
}

TEST(dos_start, bad_drives_and_fault_hooks_are_refused)
{
    // Each row spoils one part: no argument, no "=", no drive, an error code of 0 or 256 (1 to 255
    // are taken), trailing letters, a blank in the name, an operation without a hook, and for
    // "full" a drive or a size that cannot be used.
    const char *bad_faults[] = {"open",
                                "open:C:\\X.TXT",
                                "open:X.TXT=5",
                                "open:C:\\X.TXT=0",
                                "open:C:\\X.TXT=256",
                                "open:C:\\X.TXT=5x",
                                "open:C:\\A B.TXT=5",
                                "seek:C:\\X.TXT=5",
                                "full:Z=10",
                                "full:C=-1",
                                "full:C=ten",
                                "full:CD=10"};
    for (const char *fault : bad_faults) {
        machine_options chosen;
        chosen.faults = {fault};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(dos_install(chosen)) << fault;
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(fault), std::string::npos) << said;
        // One line of message for one bad option, and it quotes the option as given.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    // Codes may be decimal, hexadecimal with an "h" behind or with "0x" before, and paths may use
    // either case and separator. For "full" a 0 is valid: a drive with no room at all.
    const char *good_faults[] = {"open:C:\\X.TXT=5", "read:c:/dir/x.txt=0Ch",
                                 "write:D:\\X=0x1f", "full:c=0",
                                 "full:Y=123456"};
    for (const char *fault : good_faults) {
        machine_options chosen;
        chosen.faults = {fault};
        EXPECT_TRUE(dos_install(chosen)) << fault;
    }
    machine_options vanished;
    // Index 2 is drive C, so 3 is D, the letter the message has to name.
    vanished.drives[3] = "/nonexistent/quelor/drive";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dos_install(vanished));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--drive D"),
              std::string::npos);
}

TEST_F(dos_lookup, fault_hooks_fail_the_next_operation_and_fill_drives)
{
    write_host("data.txt", "0123456789");
    // The three operation hooks each fail one call, after which the same call works. "full:C=4" is
    // no one-time error: it leaves the drive room for four bytes.
    start({"open:C:\\DATA.TXT=5", "read:c:\\data.txt=1Eh",
           "write:C:\\DATA.TXT=29", "full:C=4"});
    uint16_t handle = 0;
    EXPECT_EQ(file_open("DATA.TXT", 2, &handle), 5);
    ASSERT_EQ(file_open("DATA.TXT", 2, &handle), 0);
    unsigned char buffer[8] = {};
    uint16_t count = 0;
    EXPECT_EQ(file_read(handle, 4, buffer, &count), 0x1E);
    // The failed read did not move the pointer, so this one starts at 0 and leaves it at 4, where
    // the writes below begin.
    EXPECT_EQ(file_read(handle, 4, buffer, &count), 0);
    EXPECT_EQ(count, 4);
    register_block in{};
    register_block out{};
    const char text[] = "ABCDEF";
    in.ah = 0x40;
    in.bl = handle;
    in.cl = 6;
    point_at_block(&in, text, 6, false);
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 29);
    // The write that failed with 29 used up none of the room. This one asks for six bytes and
    // succeeds with four, so a caller learns of a full drive only by comparing the count; the next
    // write succeeds with 0.
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 0);
    EXPECT_EQ(out.al, 4); // the drive took four bytes, then was full
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 0);
    EXPECT_EQ(out.al, 0);
    file_close(handle);
    // "ABCD" stands over "4567", from where the read ended, and the rest is as it was.
    EXPECT_EQ(read_host("data.txt"), "0123ABCD89");
}

} // namespace

namespace
{

TEST_F(dos_lookup, entries_made_right_after_a_listing_are_seen)
{
    // Lower-case names go through the directory's table; each is made
    // within moments of the last listing, most within its clock tick.
    for (int i = 0; i < 300; ++i) {
        std::string name = numbered("f", i, ".exe");
        write_host(name, "x");
        std::string dos = numbered("F", i, ".EXE");
        ASSERT_EQ(file_exists(dos.c_str()), 1) << dos;
        // A full listing at every fiftieth file renews what is known of the directory, and the
        // next file is made right behind it. The count is i + 1 because numbering starts at 0.
        if (i % 50 == 0) {
            EXPECT_EQ(list("*.*").size(), static_cast<size_t>(i + 1));
        }
    }
    // Removals must be noticed as promptly as additions: an answer kept from the loop above would
    // still find the file.
    for (int i = 0; i < 300; i += 7) {
        std::filesystem::remove(host(numbered("f", i, ".exe")));
        std::string dos = numbered("F", i, ".EXE");
        ASSERT_EQ(file_exists(dos.c_str()), 0) << dos;
    }
}

} // namespace
