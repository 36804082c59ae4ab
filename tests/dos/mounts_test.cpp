// What the change watch cannot see: a mount placed over a file or a
// directory between two calls (no watch reports it), and a drive on a
// user-space file system (FUSE), which caches what it reports of
// changes made behind it. Through both, the cached source answers as the
// plain one. These run only in a private mount namespace (the test
// command makes one with unshare where it can, and says so where not):
// nothing here mounts anything where the machine would see it.
#include "dos_fixture.h"

#include "dos/dos.h"
#include "dos/dos_testing.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

bool in_private_namespace()
{
    return std::getenv("QUELOR_PRIVATE_MOUNTS") != nullptr;
}

class dos_mounts : public dos_drive
{
  protected:
    void SetUp() override
    {
        if (!in_private_namespace()) {
            GTEST_SKIP() << "needs a private mount namespace (run by the "
                            "test command under unshare)";
        }
        dos_drive::SetUp();
    }
    void TearDown() override
    {
        dos_use_plain_directories(false);
        for (const std::string &target : mounted) {
            umount2(target.c_str(), MNT_DETACH);
        }
        if (fuse_daemon > 0) {
            kill(fuse_daemon, SIGTERM);
            waitpid(fuse_daemon, nullptr, 0);
        }
        if (in_private_namespace()) {
            dos_drive::TearDown();
        }
    }

    void bind(const std::string &from, const std::string &over)
    {
        ASSERT_EQ(mount(from.c_str(), over.c_str(), nullptr, MS_BIND, nullptr),
                  0)
            << over;
        mounted.push_back(over);
    }

    void unbind()
    {
        for (const std::string &target : mounted) {
            ASSERT_EQ(umount2(target.c_str(), MNT_DETACH), 0) << target;
        }
        mounted.clear();
    }

    static std::string entry_text(int result, const search_record &record)
    {
        char text[96];
        if (result != 0) {
            std::snprintf(text, sizeof text, "<%d>", result);
            return text;
        }
        std::snprintf(text, sizeof text, "%s %02x %u %04x %04x", record.name,
                      record.attribute, record.size, record.write_time,
                      record.write_date);
        return text;
    }

    std::string whole_search(const std::string &pattern)
    {
        std::string answers;
        search_record record{};
        int result = search_first(pattern.c_str(), 0x37, &record);
        answers += entry_text(result, record) + "\n";
        for (int steps = 0; result == 0 && steps < 100; ++steps) {
            result = search_next(&record);
            answers += entry_text(result, record) + "\n";
        }
        return answers;
    }

    // The answers to a search of directory and a read of each path,
    // through the cached source and then the plain one.
    void same_answers(const std::string &directory,
                      const std::vector<std::string> &paths, const char *when)
    {
        std::string answers[2];
        for (int plain = 0; plain < 2; ++plain) {
            dos_use_plain_directories(plain == 1);
            answers[plain] = whole_search(directory + "\\*.*");
            for (const std::string &path : paths) {
                answers[plain] += path + " " + read_dos(path) + "\n";
            }
        }
        dos_use_plain_directories(false);
        EXPECT_EQ(answers[0], answers[1]) << when;
    }

    std::vector<std::string> mounted;
    pid_t fuse_daemon = -1;
};

// A file that the read-ahead may hold open, and a directory the DOS has
// looked into, each covered by a mount at a prompt and uncovered again.
TEST_F(dos_mounts, a_mount_placed_between_calls_is_seen)
{
    make_directory("GAMES");
    make_directory("TOOLS");
    make_directory("OTHER");
    for (char letter = 'A'; letter <= 'H'; ++letter) {
        write_host(std::string("GAMES/") + letter + ".EXE",
                   std::string("game ") + letter);
    }
    write_host("TOOLS/T.EXE", "tool");
    write_host("OTHER/A.EXE", "another file, longer than the game");
    write_host("OTHER/T.EXE", "another tool");
    // As a check goes: a program read, the directory searched (the files
    // after it read ahead), the next program read.
    std::vector<std::string> paths = {"GAMES\\A.EXE", "GAMES\\B.EXE",
                                      "GAMES\\C.EXE", "TOOLS\\T.EXE"};
    same_answers("GAMES", paths, "before any mount");
    same_answers("TOOLS", paths, "before any mount");
    bind(host("OTHER/A.EXE"), host("GAMES/C.EXE"));
    bind(host("OTHER"), host("TOOLS"));
    same_answers("GAMES", paths, "a file covered by a mount");
    same_answers("TOOLS", paths, "a directory covered by a mount");
    unbind();
    same_answers("GAMES", paths, "the mounts gone");
    same_answers("TOOLS", paths, "the mounts gone");
}

// A FUSE mirror of a directory (bindfs): a change made in the directory
// behind it is seen at once, as a listing of the mirror shows it.
TEST_F(dos_mounts, a_change_behind_a_fuse_drive_is_seen_at_once)
{
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0 ||
        access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "bindfs or /dev/fuse is missing";
    }
    std::string backing = outside + "/backing";
    std::string mirror = outside + "/mirror";
    fs::create_directories(backing + "/SUB");
    fs::create_directories(mirror);
    std::ofstream(backing + "/GAME.EXE") << "game";
    std::ofstream(backing + "/SUB/TOOL.EXE") << "tool";
    fuse_daemon = fork();
    if (fuse_daemon == 0) {
        execlp("bindfs", "bindfs", "-f", backing.c_str(), mirror.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    struct statfs system {
    };
    for (int tries = 0; tries < 200; ++tries) {
        if (statfs(mirror.c_str(), &system) == 0 &&
            system.f_type == 0x65735546) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(system.f_type, 0x65735546) << "bindfs did not mount";
    mounted.push_back(mirror);
    machine_options chosen = options();
    chosen.drives[3] = mirror; // D:
    ASSERT_TRUE(dos_install(chosen));
    std::vector<std::string> paths = {"D:\\GAME.EXE", "D:\\SUB\\TOOL.EXE"};
    // As a check goes: the directories looked into through the cached
    // source, a change behind the mirror at a prompt, then the same
    // questions again, and only then through the plain source (whose
    // listing makes the kernel ask the mirror for fresh times).
    auto around = [&](const char *when, const std::function<void()> &change) {
        dos_use_plain_directories(false);
        whole_search("D:\\*.*");
        whole_search("D:\\SUB\\*.*");
        for (const std::string &path : paths) {
            read_dos(path);
        }
        change();
        same_answers("D:", paths, when);
        same_answers("D:\\SUB", paths, when);
    };
    around("as mounted", [] {});
    around("a case twin made behind the mirror",
           [&] { std::ofstream(backing + "/game.exe") << "a twin"; });
    around("a file grown behind the mirror", [&] {
        std::ofstream(backing + "/SUB/TOOL.EXE", std::ios::app) << " grown";
    });
    around("a directory replaced behind the mirror", [&] {
        fs::remove(backing + "/game.exe");
        fs::create_directories(backing + "/NEW");
        std::ofstream(backing + "/NEW/TOOL.EXE") << "a new tool";
        fs::remove_all(backing + "/SUB");
        fs::rename(backing + "/NEW", backing + "/SUB");
    });
}

} // namespace
