// The cached directory source against the plain one on a deep tree of
// 2,000 directories, walked as /A walks it (every directory searched,
// every program file read) and changed between walks as a user or
// another process would: every answer is the same. The test command also
// runs this suite under the limits users have (few descriptors, no
// threads, few inotify watches, SIGIO blocked): a limit changes the
// speed, never an answer. The seed is printed; QUELOR_LIMITS_SEED gives
// one.
#include "dos_fixture.h"

#include "dos/dos_testing.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class dos_deep_tree : public dos_drive
{
  protected:
    void TearDown() override
    {
        dos_set_snapshot_delay(0);
        dos_use_plain_directories(false);
        dos_drive::TearDown();
    }

    size_t pick(size_t count)
    {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random);
    }

    // 2,000 directories, each made under a randomly chosen earlier one
    // (so most lie several levels deep), with a program and a text file
    // in each and a long name now and then.
    void make_tree(size_t count)
    {
        // Under the lowest limits a walk of seven levels (each held open
        // on the way, by either source) takes every descriptor there is.
        const char *limit = std::getenv("QUELOR_DOS_DESCRIPTORS");
        long most_depth = limit != nullptr && std::atol(limit) < 20 ? 2 : 6;
        directories = {""};
        for (size_t i = 0; i < count; ++i) {
            const std::string &parent = directories[pick(directories.size())];
            if (std::count(parent.begin(), parent.end(), '/') >= most_depth) {
                continue; // paths stay within what DOS may name
            }
            char name[32];
            std::snprintf(name, sizeof name,
                          pick(8) == 0 ? "Long Dir %zu" : "D%zu", i);
            std::string path = parent.empty() ? name : parent + "/" + name;
            fs::create_directory(host(path));
            directories.push_back(path);
            write_host(path + "/P" + std::to_string(i % 97) + ".EXE",
                       "program " + path);
            write_host(path + "/readme.txt", "text");
        }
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

    // Every answer of a walk of the tree from directory down, as /A
    // walks it: a search of every directory (system and hidden entries
    // too), then each program file read.
    void walk(const std::string &directory, std::string *answers)
    {
        std::string prefix = directory.empty() ? "" : directory + "\\";
        search_record record{};
        std::vector<std::string> subdirectories;
        std::vector<std::string> programs;
        int result = search_first((prefix + "*.*").c_str(), 0x16, &record);
        for (int steps = 0; steps < 500; ++steps) {
            *answers += entry_text(result, record) + "\n";
            if (result != 0) {
                break;
            }
            std::string name = record.name;
            if ((record.attribute & 0x10) != 0 && name != "." && name != "..") {
                subdirectories.push_back(prefix + name);
            } else if (name.size() > 4 &&
                       name.compare(name.size() - 4, 4, ".EXE") == 0) {
                programs.push_back(prefix + name);
            }
            result = search_next(&record);
        }
        for (const std::string &program : programs) {
            *answers += program + " " + read_dos(program) + "\n";
            walked_programs.push_back(program);
        }
        for (const std::string &below : subdirectories) {
            walk(below, answers);
        }
    }

    // A walk through the cached source, then one through the plain one.
    void walks_agree(const char *when)
    {
        dos_use_plain_directories(false);
        std::string cached;
        walk("", &cached);
        dos_use_plain_directories(true);
        walked_programs.clear(); // those of the plain walk are checked
        std::string plain;
        walk("", &plain);
        dos_use_plain_directories(false);
        ASSERT_GT(plain.size(), directories.size() * 20) << when;
        first_difference(when, cached, plain);
    }

    // Every program file the walks found looked up and read by its path
    // alone, as /C checks a baseline, right after a new start: each
    // directory on the way is looked into once.
    void checks_agree(const char *when)
    {
        std::vector<std::string> programs;
        programs.swap(walked_programs);
        start();
        dos_use_plain_directories(false);
        std::string cached;
        for (const std::string &program : programs) {
            cached += program + " " + read_dos(program) + "\n";
        }
        dos_use_plain_directories(true);
        std::string plain;
        for (const std::string &program : programs) {
            plain += program + " " + read_dos(program) + "\n";
        }
        dos_use_plain_directories(false);
        first_difference(when, cached, plain);
    }

    void first_difference(const char *when, const std::string &cached,
                          const std::string &plain)
    {
        if (cached != plain) {
            // The first line that differs, not two walks of 2,000 lines.
            size_t at = 0;
            while (at < cached.size() && at < plain.size() &&
                   cached[at] == plain[at]) {
                ++at;
            }
            size_t line = plain.rfind('\n', at);
            line = line == std::string::npos ? 0 : line + 1;
            FAIL() << when << " (seed " << seed << "): cached "
                   << cached.substr(line, at - line + 60) << "\nplain "
                   << plain.substr(line, at - line + 60);
        }
    }

    // The directories as they stand now (lexically: nothing followed).
    void refresh_directories()
    {
        directories = {""};
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(root, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (fs::is_directory(it->symlink_status(ignored))) {
                directories.push_back(
                    it->path().lexically_relative(root).string());
            }
        }
    }

    // Changes a user or another process makes between runs: ten files
    // altered, a directory replaced whole, one renamed away, a case twin
    // and a new file.
    void change_tree()
    {
        refresh_directories();
        std::error_code ignored;
        for (int i = 0; i < 10; ++i) {
            const std::string &at =
                directories[1 + pick(directories.size() - 1)];
            for (const auto &entry :
                 fs::directory_iterator(host(at), ignored)) {
                if (entry.path().extension() == ".EXE") {
                    std::ofstream(entry.path(), std::ios::app) << "altered";
                }
            }
        }
        std::string replaced = directories[1 + pick(directories.size() - 1)];
        fs::remove_all(host(replaced + ".new"), ignored);
        fs::create_directory(host(replaced + ".new"));
        write_host(replaced + ".new/P1.EXE", "a replacement");
        fs::remove_all(host(replaced), ignored);
        fs::rename(host(replaced + ".new"), host(replaced));
        std::string moved = directories[1 + pick(directories.size() - 1)];
        fs::rename(host(moved), host(moved + "x"), ignored);
        refresh_directories();
        std::string twin = directories[1 + pick(directories.size() - 1)];
        write_host(twin + "/README.TXT", "a twin");
        write_host(directories[pick(directories.size())] + "/NEW.EXE", "new");
    }

    std::mt19937_64 random;
    uint64_t seed = 0;
    std::vector<std::string> directories;
    std::vector<std::string> walked_programs;
};

TEST_F(dos_deep_tree, walks_give_the_plain_answers_under_every_limit)
{
    seed = static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    if (const char *given = std::getenv("QUELOR_LIMITS_SEED")) {
        seed = std::strtoull(given, nullptr, 10);
    }
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    random.seed(seed);
    make_tree(2000);
    walks_agree("the tree as made");
    ASSERT_FALSE(HasFatalFailure());
    walks_agree("the tree walked again");
    ASSERT_FALSE(HasFatalFailure());
    checks_agree("every program checked by its path");
    ASSERT_FALSE(HasFatalFailure());
    for (int round = 0; round < 2; ++round) {
        change_tree();
        walks_agree("the tree changed");
        ASSERT_FALSE(HasFatalFailure());
        walked_programs.clear();
        walks_agree("the changed tree walked again");
        ASSERT_FALSE(HasFatalFailure());
        checks_agree("the changed tree checked by path");
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Where the program gives up waiting for a snapshot a thread is at (a
// thread kept from running, a cold disk), what that thread makes, and what
// it goes on to make below it, gives its room back. Held, that room stayed
// taken for the rest of the walk: the threads took nothing more ahead, and
// the program listed every directory itself (a cold /A took twice as
// long). The answers stay the plain source's.
TEST_F(dos_deep_tree, snapshots_given_up_on_give_their_room_back)
{
    random.seed(seed = 1);
    make_tree(300);
    dos_set_snapshot_delay(3000); // longer than the program waits for one
    walks_agree("with threads slower than the program waits");
    ASSERT_FALSE(HasFatalFailure());
    dos_set_snapshot_delay(0);
    EXPECT_EQ(dos_snapshots_waiting(), 0u);
}

// A find-next that must walk its directory's path again (the plain source
// always does) and finds no descriptor for it answers 4: a shortage says
// nothing of the directory, which 3 would call gone. Once descriptors are
// free again, the search goes on where it stood.
TEST_F(dos_deep_tree, a_find_next_out_of_descriptors_answers_4)
{
    fs::create_directories(host("A/B/C"));
    for (const char *name : {"ONE.EXE", "TWO.EXE", "THREE.EXE"}) {
        write_host(std::string("A/B/C/") + name, "program");
    }
    dos_use_plain_directories(true);
    search_record record{};
    ASSERT_EQ(search_first("A\\B\\C\\*.EXE", 0, &record), 0);
    // Every descriptor taken, under a limit of 64 for the while.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        taken.push_back(fd);
    }
    int result = search_next(&record);
    for (int fd : taken) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(search_next(&record), 0);
}

// Directories deeper than any DOS path reaches (from C:\ at its root, a
// path into one would be longer than 80 characters) are never snapshot
// ahead: no program could take them, and held, they took the room of the
// directories a walk does enter.
TEST_F(dos_deep_tree, directories_no_path_reaches_are_not_snapshot_ahead)
{
    std::string chain;
    for (int level = 0; level < 8; ++level) { // "LEVEL000\...": 71 characters
        char name[16];
        std::snprintf(name, sizeof name, "%sLEVEL00%d", level == 0 ? "" : "/",
                      level);
        chain.append(name);
        fs::create_directory(host(chain));
        write_host(chain + "/P.EXE", "program");
    }
    for (int i = 0; i < 40; ++i) { // each 80 characters and more
        std::string below = chain + "/BEYOND" + std::to_string(i);
        fs::create_directories(host(below + "/DEEPER/DEEPEST"));
        write_host(below + "/P.EXE", "out of reach");
    }
    walks_agree("a tree that reaches past the paths DOS takes");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dos_snapshots_waiting(), 0u);
}

} // namespace

namespace
{

class dos_few_watches : public dos_drive
{
  protected:
    void TearDown() override
    {
        dos_set_watch_limit(0);
        dos_drive::TearDown();
    }
};

// The drive's root gets the only watch there is and its subdirectory
// none: a search in the subdirectory ends once the subdirectory has
// moved away, as it does through the plain source (its path no longer
// leads to it), though the drive is watched.
TEST_F(dos_few_watches, a_search_where_no_watch_could_be_set_ends_when_it_moves)
{
    dos_set_watch_limit(1);
    start();
    make_directory("SUB");
    write_host("SUB/A.EXE", "a");
    write_host("SUB/B.EXE", "b");
    int answers[2] = {};
    for (bool plain : {false, true}) {
        dos_use_plain_directories(plain);
        std::error_code ignored;
        fs::rename(host("MOVED"), host("SUB"), ignored);
        search_record record{};
        ASSERT_EQ(search_first("SUB\\*.*", 0x37, &record), 0) << plain;
        EXPECT_STREQ(record.name, ".");
        fs::rename(host("SUB"), host("MOVED"));
        answers[plain ? 1 : 0] = search_next(&record);
    }
    dos_use_plain_directories(false);
    EXPECT_NE(answers[1], 0); // the search does not go on
    EXPECT_EQ(answers[0], answers[1]);
}

} // namespace
