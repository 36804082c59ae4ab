// The cached directory source against the plain one, which lists, stats and
// reads every attribute anew for every call: over random trees changed at
// random between calls and in the middle of searches and reads, every
// answer the program could see (search entries with their attributes,
// sizes, times and dates, lookups, opens and the bytes read, errors) is
// the same through both. Runs for a bounded number of rounds and seconds;
// the seed of a failing round is in its message.
#include "dos_fixture.h"

#include "dos/dos_testing.h"
#include "dos/names/dos_names.h"

#include <fstream>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class dos_differential : public dos_drive
{
  protected:
    void SetUp() override
    {
        dos_drive::SetUp();
        write_file(outside + "/target", "outside the drive");
    }
    void TearDown() override
    {
        dos_use_plain_directories(false);
        dos_drive::TearDown();
    }

    // Host names that show as themselves, in other cases, as aliases, or
    // collide once made DOS names.
    std::string random_name()
    {
        static const char *const stems[] = {
            "a",         "B",         "game",  "GAME",     "tool",
            "Long Name", "long name", ".hide", "data.bin", "x.y.z",
            "readme",    "README",    "prog9", "Prog 9",   "Program 18"};
        static const char *const extensions[] = {"",     ".exe", ".EXE",
                                                 ".com", ".txt", ".html"};
        std::string name = stems[pick(std::size(stems))];
        name += extensions[pick(std::size(extensions))];
        return name;
    }

    size_t pick(size_t count)
    {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random);
    }

    // Every directory of the tree (relative, "" for the root). Paths are
    // taken apart lexically and nothing is followed: the tree holds links.
    std::vector<std::string> directories()
    {
        std::vector<std::string> found{""};
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(root, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (fs::is_directory(it->symlink_status(ignored))) {
                found.push_back(it->path().lexically_relative(root).string());
            }
        }
        return found;
    }

    std::vector<std::string> entries_of(const std::string &directory)
    {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto &entry :
             fs::directory_iterator(host(directory), ignored)) {
            found.push_back(entry.path().lexically_relative(root).string());
        }
        return found;
    }

    bool is_plain_file(const std::string &relative)
    {
        std::error_code ignored;
        return fs::is_regular_file(fs::symlink_status(host(relative), ignored));
    }

    // Whether the test's user may write relative now: a change of an
    // earlier round may have taken the write bit of it or of its directory,
    // which only root passes by.
    bool may_write(const std::string &relative)
    {
        std::string path = host(relative);
        std::string directory = fs::path(path).parent_path().string();
        if (access(directory.c_str(), W_OK | X_OK) != 0) {
            return false;
        }
        struct stat status {
        };
        return lstat(path.c_str(), &status) != 0 ||
               access(path.c_str(), W_OK) == 0;
    }

    std::string join(const std::string &directory, const std::string &name)
    {
        return directory.empty() ? name : directory + "/" + name;
    }

    // One random change of the tree (never of anything outside it).
    void change()
    {
        std::vector<std::string> dirs = directories();
        std::string directory = dirs[pick(dirs.size())];
        std::vector<std::string> present = entries_of(directory);
        std::string some = present.empty() ? join(directory, random_name())
                                           : present[pick(present.size())];
        std::string fresh = join(directory, random_name());
        ASSERT_EQ(some.find(".."), std::string::npos) << some;
        ASSERT_EQ(fresh.find(".."), std::string::npos) << fresh;
        std::error_code ignored;
        size_t kind = pick(12);
        if (std::getenv("QUELOR_DIFFERENTIAL_TRACE") != nullptr) {
            std::fprintf(stderr, "round %d change %zu: %s -> %s\n", round, kind,
                         some.c_str(), fresh.c_str());
        }
        switch (kind) {
        case 0:
        case 1:
            if ((!fs::exists(fs::symlink_status(host(fresh), ignored)) ||
                 is_plain_file(fresh)) &&
                may_write(fresh)) {
                write_host(fresh, std::string(pick(40), 'q'));
            }
            break;
        case 2:
            if (dirs.size() < 12) {
                fs::create_directory(host(fresh), ignored);
            }
            break;
        case 3:
            fs::remove_all(host(some), ignored);
            break;
        case 4:
            fs::rename(host(some), host(fresh), ignored);
            break;
        case 5: {
            // A directory and a file trade their name's meaning.
            fs::remove_all(host(some), ignored);
            if (fs::exists(fs::symlink_status(host(some), ignored))) {
                break; // not removed (too few descriptors): no change
            }
            if (pick(2) == 0) {
                fs::create_directory(host(some), ignored);
            } else if (may_write(some)) {
                write_host(some, "replaced");
            }
            break;
        }
        case 6:
            fchmodat(AT_FDCWD, host(some).c_str(), pick(2) == 0 ? 0444 : 0644,
                     AT_SYMLINK_NOFOLLOW);
            break;
        case 7: {
            static const char *const values[] = {"0x21", "0x22", "0x24",
                                                 "0x20", "junk", "0x10"};
            const char *value = values[pick(std::size(values))];
            lsetxattr(host(some).c_str(), "user.DOSATTRIB", value,
                      std::char_traits<char>::length(value), 0);
            break;
        }
        case 8:
            lremovexattr(host(some).c_str(), "user.DOSATTRIB");
            break;
        case 9:
            if (is_plain_file(some) && may_write(some)) {
                write_host(some, std::string(pick(100), 'w'));
            }
            break;
        case 10:
            fs::remove_all(host(some), ignored);
            if (pick(2) == 0) {
                mkfifo(host(some).c_str(), 0600);
            } else {
                symlink((outside + "/target").c_str(), host(some).c_str());
            }
            break;
        case 11: {
            // Times DOS dates cannot hold as well: before 1970, and past
            // 2106, where 32 bits of seconds would wrap.
            static constexpr long SECONDS_FROM[] = {1000000000L, -160000000L,
                                                    4354000000L};
            long from = SECONDS_FROM[pick(3)];
            timespec times[2] = {{from + static_cast<long>(pick(1000)),
                                  static_cast<long>(pick(1000000000))},
                                 {from + static_cast<long>(pick(1000)),
                                  static_cast<long>(pick(1000000000))}};
            utimensat(AT_FDCWD, host(some).c_str(), times, AT_SYMLINK_NOFOLLOW);
            break;
        }
        }
    }

    static void write_file(const std::string &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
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

    // A DOS path of the tree as DOS names it (taken from a listing), or a
    // made-up one.
    std::string some_dos_path()
    {
        std::vector<std::string> found = list("*.*", 0x37);
        std::string path;
        if (!found.empty() && pick(4) != 0) {
            path = found[pick(found.size())];
            if (path == "." || path == "..") {
                path = "NOSUCH.EXE";
            }
            std::vector<std::string> inner = list(path + "\\*.*", 0x37);
            if (inner.size() > 2 && pick(2) == 0) {
                path += "\\" + inner[2 + pick(inner.size() - 2)];
            }
        } else if (pick(2) == 0) {
            // A host name's wider alias, which it answers to shown or not.
            std::vector<std::string> present = entries_of("");
            path = present.empty() ? "NOSUCH.EXE"
                                   : dos_name_text(dos_wide_alias(
                                         fs::path(present[pick(present.size())])
                                             .filename()
                                             .string()));
        } else {
            path = "NOSUCH.EXE";
        }
        return path;
    }

    // Runs query under the cached source, then the plain one, and compares.
    template <typename query> void both(const std::string &what, query ask)
    {
        dos_use_plain_directories(false);
        std::string cached = ask();
        dos_use_plain_directories(true);
        std::string plain = ask();
        dos_use_plain_directories(false);
        ASSERT_EQ(cached, plain)
            << what << " (seed " << seed << ", round " << round << ")";
        ++compared;
    }

    std::string whole_search(const std::string &pattern, uint16_t mask)
    {
        std::string answers;
        search_record record{};
        int result = search_first(pattern.c_str(), mask, &record);
        answers += entry_text(result, record) + "\n";
        for (int steps = 0; result == 0 && steps < 200; ++steps) {
            result = search_next(&record);
            answers += entry_text(result, record) + "\n";
        }
        return answers;
    }

    void queries()
    {
        static const char *const patterns[] = {"*.*",  "*.EXE", "*",
                                               "G*.*", "?.*",   "*.COM"};
        static const uint16_t masks[] = {0x10, 0x20, 0x27, 0x37, 0x00, 0x16};
        std::string path = some_dos_path();
        const char *pattern = patterns[pick(std::size(patterns))];
        uint16_t mask = masks[pick(std::size(masks))];
        both("search *.*", [&] { return whole_search(pattern, mask); });
        both("search in " + path,
             [&] { return whole_search(path + "\\" + pattern, mask); });
        both("exists " + path,
             [&] { return std::to_string(file_exists(path.c_str())); });
        both("search " + path, [&] { return whole_search(path, mask); });
        both("read " + path, [&] { return read_dos(path); });
    }

    // Two searches, one through each source, stepped side by side while
    // the tree changes between their steps.
    void interleaved_search()
    {
        std::string path = pick(2) == 0 ? "*.*" : some_dos_path() + "\\*.*";
        search_record cached{};
        search_record plain{};
        dos_use_plain_directories(false);
        int cached_result = search_first(path.c_str(), 0x37, &cached);
        dos_use_plain_directories(true);
        int plain_result = search_first(path.c_str(), 0x37, &plain);
        for (int steps = 0; steps < 100; ++steps) {
            ASSERT_EQ(entry_text(cached_result, cached),
                      entry_text(plain_result, plain))
                << "search " << path << " step " << steps << " (seed " << seed
                << ", round " << round << ")";
            ++compared;
            if (cached_result != 0) {
                break;
            }
            if (pick(3) == 0) {
                change();
            }
            dos_use_plain_directories(false);
            cached_result = search_next(&cached);
            dos_use_plain_directories(true);
            plain_result = search_next(&plain);
        }
        dos_use_plain_directories(false);
    }

    // Two opens of one file, read side by side while the tree changes.
    void interleaved_read()
    {
        std::string path = some_dos_path();
        uint16_t cached = 0;
        uint16_t plain = 0;
        dos_use_plain_directories(false);
        int cached_result = file_open(path.c_str(), 0, &cached);
        dos_use_plain_directories(true);
        int plain_result = file_open(path.c_str(), 0, &plain);
        dos_use_plain_directories(false);
        ASSERT_EQ(cached_result, plain_result)
            << "open " << path << " (seed " << seed << ")";
        ++compared;
        if (cached_result != 0) {
            return;
        }
        for (int steps = 0; steps < 20; ++steps) {
            change();
            unsigned char a[8] = {};
            unsigned char b[8] = {};
            uint16_t got_a = 0;
            uint16_t got_b = 0;
            ASSERT_EQ(file_read(cached, 8, a, &got_a),
                      file_read(plain, 8, b, &got_b));
            ASSERT_EQ(std::string(a, a + got_a), std::string(b, b + got_b));
            ++compared;
            if (got_a == 0) {
                break;
            }
        }
        file_close(cached);
        file_close(plain);
    }

    std::mt19937_64 random;
    uint64_t seed = 0;
    int round = 0;
    long compared = 0;
};

TEST_F(dos_differential, every_answer_is_the_same_through_both_sources)
{
    seed = static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    if (const char *given = std::getenv("QUELOR_DIFFERENTIAL_SEED")) {
        seed = std::strtoull(given, nullptr, 10);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    for (round = 0; round < 15000 && std::chrono::steady_clock::now() < until;
         ++round) {
        random.seed(seed + static_cast<uint64_t>(round));
        if (round % 50 == 0) {
            // A fresh tree now and then.
            std::error_code ignored;
            for (const auto &entry : fs::directory_iterator(root, ignored)) {
                fs::remove_all(entry.path(), ignored);
            }
        }
        int changes = static_cast<int>(pick(4));
        for (int i = 0; i < changes; ++i) {
            change();
        }
        switch (pick(5)) {
        case 0:
            interleaved_search();
            break;
        case 1:
            interleaved_read();
            break;
        default:
            queries();
            break;
        }
        if (HasFatalFailure()) {
            return;
        }
    }
    RecordProperty("rounds", round);
    RecordProperty("answers_compared", static_cast<int>(compared));
    EXPECT_GT(compared, 0);
}

} // namespace
