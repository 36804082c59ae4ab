// Nothing resolves outside a drive, hangs or overruns: "..", symbolic
// links, special files, odd names, long paths and bad memory.
#include "dos/dos.h"
#include "dos/dos_testing.h"
#include "dos_fixture.h"
#include "pc/bus.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// Fixture that gives each x.txt its own text, so what a read returns tells which file was reached:
// "inside" at the drive's root, "deep" in sub/deep, "outside" in the directory beyond the drive.
class dos_escape : public dos_drive
{
  protected:
    void SetUp() override
    {
        dos_drive::SetUp();
        write_host("x.txt", "inside");
        std::ofstream(outside + "/x.txt") << "outside";
        std::ofstream(outside + "/secret.txt") << "secret";
        make_directory("sub/deep");
        write_host("sub/deep/x.txt", "deep");
        char resolved[PATH_MAX];
        // expect_inside compares paths as text, so the root has to be in its resolved form too. A
        // temporary directory that is itself reached through a link would otherwise never match.
        ASSERT_NE(realpath(root.c_str(), resolved), nullptr);
        real_root = resolved;
    }

    // Checks where a DOS path leads on the host without opening it. A path that does not resolve
    // passes, since it leads nowhere; one that does must give the root or a directory below it,
    // and a name that is a single component. The "/" added to the root keeps a sibling whose name
    // merely begins like the root's from counting as inside.
    void expect_inside(const std::string &path)
    {
        std::string directory, name;
        if (dos_resolve_host_path(path.c_str(), &directory, &name) == 0) {
            EXPECT_TRUE(directory == real_root ||
                        directory.rfind(real_root + "/", 0) == 0)
                << path << " -> " << directory;
            EXPECT_EQ(name.find('/'), std::string::npos) << path;
            EXPECT_NE(name, "..");
        }
    }

    std::string real_root;
};

TEST_F(dos_escape, dot_dot_in_every_position_stays_inside)
{
    // A ".." at the root stays at the root. "SUB\DEEP\..\..\..\..\X.TXT" goes two down and four
    // up, and the two steps too many change nothing, so every row ends at the root's x.txt.
    const char *paths[] = {"..\\X.TXT",
                           "..\\..\\..\\..\\X.TXT",
                           "C:\\..\\X.TXT",
                           "C:..\\..\\X.TXT",
                           "C:/../../x.txt",
                           "SUB\\..\\..\\..\\X.TXT",
                           "SUB\\DEEP\\..\\..\\..\\..\\X.TXT",
                           "\\..\\SUB\\..\\..\\X.TXT",
                           ".\\..\\.\\..\\X.TXT"};
    for (const char *path : paths) {
        EXPECT_EQ(read_dos(path), "inside") << path;
        expect_inside(path);
    }
    EXPECT_EQ(read_dos("SUB\\DEEP\\..\\DEEP\\X.TXT"), "deep");
    // The ".." is dropped at the root, so OUTSIDE is looked for inside the drive, where there is
    // none: error 3, path not found.
    EXPECT_EQ(read_dos("..\\OUTSIDE\\X.TXT"), "<error 3>");
    EXPECT_EQ(read_dos("C:\\..\\OUTSIDE\\SECRET.TXT"), "<error 3>");
    // Three dots are not taken as a way up.
    EXPECT_EQ(read_dos("...\\X.TXT"), "<error 3>");
}

// A link shows as a system entry that is never followed, opened or
// deleted: a name that now stands for one is not taken for absent.
TEST_F(dos_escape,
       symbolic_links_are_never_followed_and_stand_as_system_entries)
{
    // Links of each kind: to directories outside the drive and inside it, to files on both sides,
    // and to nothing. INLINK and same.txt show that a link is refused even where its target lies
    // inside the drive.
    std::filesystem::create_directory_symlink(outside, host("OUT"));
    std::filesystem::create_directory_symlink(outside, host("away"));
    std::filesystem::create_directory_symlink(host("sub"), host("INLINK"));
    std::filesystem::create_symlink(outside + "/secret.txt",
                                    host("SECRET.TXT"));
    std::filesystem::create_symlink(host("x.txt"), host("same.txt"));
    std::filesystem::create_symlink("/nonexistent", host("DANGLING.TXT"));
    // The mask 0x30 has the directory and archive bits but not the system bit 0x04, so no link is
    // listed.
    EXPECT_EQ(list("*.*", 0x30), (std::vector<std::string>{"SUB", "X.TXT"}));
    EXPECT_EQ(list("*.*"), (std::vector<std::string>{
                               "AWAY", "DANGLING.TXT", "INLINK", "OUT",
                               "SAME.TXT", "SECRET.TXT", "SUB", "X.TXT"}));
    for (const char *name : {"OUT", "SECRET.TXT", "DANGLING.TXT"}) {
        // The attribute is the system bit alone: OUT leads to a directory, yet has no directory
        // bit that would invite a program to enter it.
        EXPECT_EQ(attribute_of(name), 0x04) << name;
    }
    const char *paths[] = {
        "OUT\\SECRET.TXT", "AWAY\\SECRET.TXT", "INLINK\\DEEP\\X.TXT",
        "SECRET.TXT",      "SAME.TXT",         "DANGLING.TXT"};
    for (const char *path : paths) {
        // Error 5, access denied, also comes back where the link is a directory in the middle of
        // the path, as in OUT\SECRET.TXT.
        EXPECT_EQ(read_dos(path), "<error 5>") << path;
        expect_inside(path);
        EXPECT_EQ(file_exists(path), 1) << path;
    }
    // Creating over a link or deleting it leaves the link and its target
    // alone.
    EXPECT_EQ(dos_call(0x3C, 0, "SECRET.TXT"), 5);
    // A create that followed this link would make /nonexistent on the host, which is looked for
    // below.
    EXPECT_EQ(dos_call(0x3C, 0, "DANGLING.TXT"), 5);
    EXPECT_EQ(dos_call(0x41, 0, "SECRET.TXT"), 5);
    EXPECT_TRUE(std::filesystem::is_symlink(host("SECRET.TXT")));
    std::ifstream secret(outside + "/secret.txt");
    std::string text;
    secret >> text;
    EXPECT_EQ(text, "secret");
    EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
    // A drive whose own directory is reached through a link still works.
    std::filesystem::create_directory_symlink(root, outside + "/drive_link");
    machine_options chosen;
    chosen.drives[3] = outside + "/drive_link";
    ASSERT_TRUE(dos_install(chosen));
    EXPECT_EQ(read_dos("D:\\X.TXT"), "inside");
}

TEST_F(dos_escape, special_files_stand_as_system_entries_and_are_never_opened)
{
    ASSERT_EQ(mkfifo(host("PIPE").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(host("sub/FIFO.TXT").c_str(), 0666), 0);
    // Making a device node commonly needs privileges, so a failure here only leaves the device out
    // of the checks.
    bool devices =
        mknod(host("NULL.DEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    EXPECT_EQ(list("*.*", 0x30), (std::vector<std::string>{"SUB", "X.TXT"}));
    EXPECT_EQ(list("SUB\\*.*", 0x20), (std::vector<std::string>{}));
    // The mask has the system bit but not 0x10, so the pipe is listed without any directory
    // entries.
    EXPECT_EQ(list("SUB\\*.*", 0x04), (std::vector<std::string>{"FIFO.TXT"}));
    EXPECT_EQ(attribute_of("PIPE"), 0x04);
    std::vector<const char *> paths = {"PIPE", "SUB\\FIFO.TXT"};
    if (devices) {
        paths.push_back("NULL.DEV");
    }
    for (const char *path : paths) {
        // Opening a pipe for reading normally blocks until a writer comes, so an implementation
        // that opened it first and looked at its type later would hang here.
        EXPECT_EQ(read_dos(path), "<error 5>") << path;
        EXPECT_EQ(file_exists(path), 1) << path;
        uint16_t handle = 0;
        EXPECT_NE(file_open(path, 1, &handle), 0) << path;
        EXPECT_EQ(dos_call(0x3C, 0, path), 5) << path;
        EXPECT_EQ(dos_call(0x41, 0, path), 5) << path;
    }
    // lstat looks at the entry itself. It must still be a pipe after the create and the delete
    // above were refused.
    struct stat status = {};
    ASSERT_EQ(lstat(host("PIPE").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    if (devices) {
        ASSERT_EQ(lstat(host("NULL.DEV").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
}

TEST_F(dos_escape, names_with_control_characters_show_as_plain_aliases)
{
    write_host("evil\x1b[2J\x07.txt", "escape");
    write_host("line\nbreak", "newline");
    write_host("tab\there", "tab");
    std::vector<std::string> listed = list("*.*");
    // The three files made here, with SUB and X.TXT from SetUp.
    ASSERT_EQ(listed.size(), 5u);
    for (const std::string &name : listed) {
        for (unsigned char c : name) {
            EXPECT_TRUE(c > 0x20 && c < 0x7F) << name;
        }
        // Eight characters, a dot and three more are the longest a DOS name can be.
        EXPECT_LE(name.size(), 12u);
    }
    // Mask 0 leaves out the directory SUB, and every name that remains must open the file it was
    // listed for.
    for (const std::string &name : list("*.*", 0)) {
        std::string got = read_dos(name);
        EXPECT_NE(got.rfind("<error", 0), 0u) << name << ": " << got;
    }
    // The alias is the only DOS name such a file has; a name holding the raw control character
    // finds nothing.
    EXPECT_EQ(read_dos("EVIL\x1b.TXT"), "<error 2>");
}

TEST_F(dos_escape, paths_and_buffers_beyond_their_blocks_are_refused)
{
    // A path without its NUL inside its block.
    char unterminated[8] = {'X', '.', 'T', 'X', 'T', 'A', 'A', 'A'};
    register_block in{};
    register_block out{};
    in.ah = 0x3D;
    // The block is given as exactly eight bytes, all of them letters or a dot, so a scan for the
    // end of the path has to stop at the block's end and answer 3.
    point_at_block(&in, unterminated, sizeof unterminated, false);
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 3);
    std::string very_long(5000, 'A');
    EXPECT_EQ(dos_call(0x3D, 0, very_long.c_str()), 3);
    // A read larger than its buffer's block, a write from outside one.
    uint16_t handle = 0;
    // Opened for reading and writing, so the refusals below come from the blocks and not from the
    // access mode.
    ASSERT_EQ(file_open("X.TXT", 2, &handle), 0);
    unsigned char small[4] = {};
    in = register_block{};
    in.ah = 0x3F;
    in.bl = handle;
    in.ch = 1; // 256 bytes
    point_at_block(&in, small, sizeof small, true);
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 5);
    // The count is still 256 from the read above, against a block of four bytes.
    in.ah = 0x40;
    point_at_block(&in, small, sizeof small, false);
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 5);
    // Two bytes fit the block of four, so only its being read-only is left to refuse the read.
    in.ch = 0;
    in.cl = 2;
    point_at_block(&in, small, sizeof small, false); // read-only
    in.ah = 0x3F;
    EXPECT_EQ(interrupt_call(0x21, &in, &out), 5);
    file_close(handle);
    // None of the refused calls may have changed the file, the write included.
    EXPECT_EQ(read_host("x.txt"), "inside");
    // A transfer area that cannot hold a record ends the search.
    in = register_block{};
    in.ah = 0x1A;
    point_at_block(&in, small, sizeof small, true);
    ASSERT_EQ(interrupt_call(0x21, &in, &out), 0);
    // Setting the four-byte area was accepted; it is the search that finds no room for its record
    // and answers 0x12, no more files, although the drive has entries that match.
    EXPECT_EQ(dos_call(0x4E, 0, "*.*", 0x37), 0x12);
}

} // namespace
