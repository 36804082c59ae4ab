/*
 * Gives each test a DOS whose C: is a new temporary directory, and reaches that tree from two
 * sides. One set of helpers goes through the host's file system, the other through the DOS
 * services, so a test can change a file on one side and look at it from the other. Both depend on
 * root, which SetUp fills before it installs the DOS. Environment variables can tighten the
 * process's limits first, so the same tests run under harsher conditions.
 */
#include "dos_fixture.h"

#include "dos/dos.h"
#include "dos/dos_testing.h"
#include "pc/bus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Suites run again under the limits users have (set by the test
// command through the environment): few descriptors, SIGIO blocked in
// the mask the process inherited, few inotify watches.
static void apply_test_limits()
{
    if (const char *descriptors = std::getenv("QUELOR_DOS_DESCRIPTORS")) {
        // The current limits are read first so that the hard limit is kept and only the soft one
        // changes.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::strtoul(descriptors, nullptr, 10);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (std::getenv("QUELOR_DOS_SIGIO_BLOCKED") != nullptr) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGIO);
        // Adds SIGIO to the calling thread's mask; threads started later inherit it, so this has
        // to come before the DOS is installed.
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    }
    if (const char *watches = std::getenv("QUELOR_DOS_WATCHES")) {
        dos_set_watch_limit(std::atoi(watches));
    }
}

void dos_drive::SetUp()
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/quelor_dos_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string base = pattern;
    root = base + "/drive";
    outside = base + "/outside";
    std::filesystem::create_directory(root);
    std::filesystem::create_directory(outside);
    // The whole suite runs a second time with no directory watched, as on
    // file systems that may change elsewhere.
    if (std::getenv("QUELOR_DOS_UNWATCHED") != nullptr) {
        dos_set_change_watching(false);
    }
    apply_test_limits();
    start();
}

void dos_drive::TearDown()
{
    dos_set_program_file("");
    std::error_code ignored;
    // Removing root's parent takes the drive and the outside directory together. The error code
    // keeps a failed removal from throwing.
    std::filesystem::remove_all(std::filesystem::path(root).parent_path(),
                                ignored);
}

machine_options dos_drive::options() const
{
    machine_options chosen;
    // Drives are indexed from A: at 0, so 2 is C:.
    chosen.drives[2] = root;
    return chosen;
}

void dos_drive::start(const std::vector<std::string> &faults)
{
    machine_options chosen = options();
    chosen.faults = faults;
    ASSERT_TRUE(dos_install(chosen));
}

std::string dos_drive::host(const std::string &relative) const
{
    return root + "/" + relative;
}

void dos_drive::write_host(const std::string &relative,
                           const std::string &bytes)
{
    std::ofstream file(host(relative), std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        // Under a low limit the DOS may hold every descriptor there is:
        // it gives them back, as it does for its own opens.
        dos_give_back_descriptors();
        // A successful open clears the stream's error state, so the first failure doesn't spoil
        // the check below.
        file.open(host(relative), std::ios::binary | std::ios::trunc);
    }
    // errno is saved here because later calls may overwrite it before the message is built.
    int open_error = file.is_open() ? 0 : errno;
    file << bytes;
    ASSERT_TRUE(file.good()) << relative << ": " << std::strerror(open_error);
}

std::string dos_drive::read_host(const std::string &relative) const
{
    // A missing file reads as an empty string, just like an empty one; host_exists tells them
    // apart.
    std::ifstream file(host(relative), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void dos_drive::make_directory(const std::string &relative)
{
    // create_directories returns false when nothing was made, so naming an existing directory
    // fails the test.
    ASSERT_TRUE(std::filesystem::create_directories(host(relative)))
        << relative;
}

bool dos_drive::host_exists(const std::string &relative) const
{
    struct stat status = {};
    // lstat doesn't follow links, so a dangling link counts as existing.
    return lstat(host(relative).c_str(), &status) == 0;
}

std::vector<std::string> dos_drive::list(const std::string &pattern,
                                         uint16_t mask)
{
    std::vector<std::string> names;
    search_record record{};
    int result = search_first(pattern.c_str(), mask, &record);
    // The bound ends a search that would never finish. Any nonzero result stops the loop, so an
    // empty list can also mean that the search failed.
    while (result == 0 && names.size() < 100000) {
        names.emplace_back(record.name);
        result = search_next(&record);
    }
    return names;
}

int dos_drive::attribute_of(const std::string &path, uint16_t mask)
{
    search_record record{};
    if (search_first(path.c_str(), mask, &record) != 0) {
        return -1;
    }
    return record.attribute;
}

std::string dos_drive::read_dos(const std::string &path)
{
    uint16_t handle = 0;
    int result = file_open(path.c_str(), 0, &handle);
    if (result != 0) {
        return "<error " + std::to_string(result) + ">";
    }
    std::string bytes;
    unsigned char chunk[4096];
    uint16_t got = 0;
    // Only a count of 0 or an error ends the loop, not a short read: 5000 bytes may come as 4096,
    // 904 and then 0.
    while ((result = file_read(handle, sizeof chunk, chunk, &got)) == 0 &&
           got > 0) {
        bytes.append(reinterpret_cast<char *>(chunk), got);
    }
    // Closed before the result is looked at, so a failed read doesn't leak the handle; the bytes
    // read so far are then dropped for the error text.
    file_close(handle);
    if (result != 0) {
        return "<error " + std::to_string(result) + ">";
    }
    return bytes;
}

void point_at_block(register_block *in, const void *block, uint32_t size,
                    bool writable)
{
    far_address address = memory_block_address(block, size, writable);
    in->ds = address.segment;
    // DX is passed as two halves: offset 0x1234 becomes DH 0x12 and DL 0x34.
    in->dh = static_cast<uint16_t>(address.offset >> 8);
    in->dl = static_cast<uint16_t>(address.offset & 0xFF);
}

int dos_call(uint8_t function, uint8_t al, const char *path, uint16_t cx,
             uint16_t *ax)
{
    register_block in{};
    register_block out{};
    in.ah = function;
    in.al = al;
    in.ch = static_cast<uint16_t>(cx >> 8);
    in.cl = static_cast<uint16_t>(cx & 0xFF);
    if (path != nullptr) {
        // The size includes the terminating zero, so "CON" needs 4 bytes. With a null path DS:DX
        // stays zero.
        point_at_block(&in, path, static_cast<uint32_t>(std::strlen(path) + 1),
                       false);
    }
    int result = interrupt_call(0x21, &in, &out);
    // AX is handed back whatever the result, so a test can read the error code of a failed call.
    if (ax != nullptr) {
        *ax = static_cast<uint16_t>(out.ah << 8 | out.al);
    }
    return result;
}
