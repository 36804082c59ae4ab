/*
 * Builds a raw hard disk image from a host directory tree and reads it back, leaving the FAT work
 * to the mtools programs. make_fat_disk writes the partition table, formats the partition, places
 * the tree and may then fill the rest; read_fat_disk and read_fat_file copy files out again. Each
 * mtools command goes through run_tool, a fork and exec with the output gathered through a pipe.
 * The image file holds the state between calls, so the free room has to be asked for before
 * read_fat_disk, which deletes the filler from the image. Functions that return a string report
 * success as an empty one.
 */
#include "fat_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr long SECTOR = 512;
// How many names one mcopy or mmd takes at a time.
constexpr size_t NAMES_PER_CALL = 200;

// mtools takes "image@@offset" with the offset in bytes: 63 sectors of 512 bytes give
// "c.img@@32256". Without it the tools would take the partition table for the boot sector.
std::string partition_at(const std::string &image)
{
    return image + "@@" + std::to_string(FAT_DISK_PARTITION_START * SECTOR);
}

// The key by which the Linux build's DOS sorts a directory: the name's
// eight characters, then the extension's three, each padded with blanks.
std::string dos_order_key(const std::string &name)
{
    // "HELLO.COM" becomes "HELLO   COM" and a name without a dot gets a blank extension. The
    // padding makes a short name sort before a longer one that begins with it, whatever the
    // extensions are.
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension =
        dot == std::string::npos ? "" : name.substr(dot + 1);
    base.resize(8, ' ');
    extension.resize(3, ' ');
    return base + extension;
}

// Low byte first, as the PC stores numbers: 0x1234 becomes 34 12. The string must already reach
// past at + 1, for nothing here makes it grow.
void put_le16(std::string &bytes, size_t at, unsigned value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void put_le32(std::string &bytes, size_t at, unsigned long value)
{
    put_le16(bytes, at, static_cast<unsigned>(value & 0xFFFF));
    put_le16(bytes, at + 2, static_cast<unsigned>(value >> 16 & 0xFFFF));
}

// Cylinder, head and sector of a partition table entry.
void put_chs(std::string &bytes, size_t at, long cylinder, int head, int sector)
{
    bytes[at] = static_cast<char>(head);
    // The cylinder has ten bits, so 1023 is the highest that fits: bits 8 and 9 share this byte
    // with the six-bit sector. Cylinder 300 (0x12C) with sector 63 gives 0x7F here and 0x2C in the
    // next byte.
    bytes[at + 1] = static_cast<char>((cylinder >> 2 & 0xC0) | (sector & 0x3F));
    bytes[at + 2] = static_cast<char>(cylinder & 0xFF);
}

// A master boot record with one FAT16 partition (type 6) from the second
// track to the disk's end, its cylinders, heads and sectors those of the
// BIOS's geometry.
std::string partition_table(int cylinders)
{
    // With 40 cylinders this is 40 * 16 * 63 = 40320 sectors, which leaves 40257 for the partition
    // after the first track.
    long total =
        static_cast<long>(cylinders) * FAT_DISK_HEADS * FAT_DISK_SECTORS;
    std::string sector(SECTOR, '\0');
    constexpr size_t ENTRY = 446;
    put_chs(sector, ENTRY + 1, 0, 1, 1);
    sector[ENTRY + 4] = 6;
    put_chs(sector, ENTRY + 5, cylinders - 1, FAT_DISK_HEADS - 1,
            FAT_DISK_SECTORS);
    put_le32(sector, ENTRY + 8,
             static_cast<unsigned long>(FAT_DISK_PARTITION_START));
    put_le32(sector, ENTRY + 12,
             static_cast<unsigned long>(total - FAT_DISK_PARTITION_START));
    // The BIOS and DOS accept the sector as a partition table only with this signature in its last
    // two bytes.
    sector[510] = static_cast<char>(0x55);
    sector[511] = static_cast<char>(0xAA);
    return sector;
}

// Runs one command and turns its exit status into a message: empty for success, else the command
// line with what it printed. Output of a successful command is dropped.
std::string mtools(const std::vector<std::string> &words)
{
    std::string output;
    int status = run_tool(words, &output);
    if (status != 0) {
        std::string command;
        for (const std::string &word : words) {
            command += word + " ";
        }
        return command + "failed: " + output;
    }
    return "";
}

// Repeats the command words for each slice of names, so that no command line grows too long: 450
// names make calls of 200, 200 and 50. The target goes last, as mcopy wants it; mmd has none and
// passes an empty one. The first failure ends the run, with the earlier slices already on the
// disk.
std::string run_in_batches(std::vector<std::string> words,
                           const std::vector<std::string> &names,
                           const std::string &target)
{
    for (size_t from = 0; from < names.size(); from += NAMES_PER_CALL) {
        std::vector<std::string> call = words;
        size_t to = std::min(names.size(), from + NAMES_PER_CALL);
        call.insert(call.end(), names.begin() + static_cast<long>(from),
                    names.begin() + static_cast<long>(to));
        if (!target.empty()) {
            call.push_back(target);
        }
        std::string problem = mtools(call);
        if (!problem.empty()) {
            return problem;
        }
    }
    return "";
}

// Creates the entries of one host directory in dos_directory (ending in
// "/"), in the DOS's order, then fills the directories among them.
std::string place_directory(const std::string &partition, const fs::path &host,
                            const std::string &dos_directory)
{
    std::vector<fs::directory_entry> entries;
    for (const auto &entry : fs::directory_iterator(host)) {
        entries.push_back(entry);
    }
    // The host lists a directory in no particular order, so the entries are sorted before anything
    // is created.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry &a, const fs::directory_entry &b) {
                  return dos_order_key(a.path().filename().string()) <
                         dos_order_key(b.path().filename().string());
              });
    // Runs of files go in one mcopy, runs of directories in one mmd; the
    // entries so stand in the directory in this order.
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::vector<fs::path> to_fill;
    // At most one of the two lists holds names when this is called, because the loop below flushes
    // at each change from files to directories or back. A.COM, B.COM, SUB, Z.COM so become one
    // mcopy, one mmd and one more mcopy.
    auto flush = [&]() -> std::string {
        std::string problem;
        if (!files.empty()) {
            problem = run_in_batches({"mcopy", "-n", "-i", partition}, files,
                                     "::" + dos_directory);
            files.clear();
        }
        if (problem.empty() && !directories.empty()) {
            problem = run_in_batches({"mmd", "-i", partition}, directories, "");
            directories.clear();
        }
        return problem;
    };
    for (const auto &entry : entries) {
        std::string name = entry.path().filename().string();
        std::string problem;
        if (entry.is_directory()) {
            if (!files.empty()) {
                problem = flush();
            }
            directories.push_back("::" + dos_directory + name);
            to_fill.push_back(entry.path());
        } else {
            if (!directories.empty()) {
                problem = flush();
            }
            files.push_back(entry.path().string());
        }
        if (!problem.empty()) {
            return problem;
        }
    }
    // The last run is still waiting here. It must be on the disk before the recursion, which
    // copies into directories that mmd has to have made.
    std::string problem = flush();
    for (const fs::path &directory : to_fill) {
        if (!problem.empty()) {
            return problem;
        }
        problem = place_directory(partition, directory,
                                  dos_directory +
                                      directory.filename().string() + "/");
    }
    return problem;
}

} // namespace

std::string fat_tools_unavailable()
{
    std::string output;
    // A program that cannot be found also ends up here, since run_tool's child then exits with
    // 127.
    if (run_tool({"mcopy", "-V"}, &output) != 0) {
        return "mtools is not installed (tools/install_deps.sh installs it)";
    }
    return "";
}

// Standard output and standard error share one pipe, so messages stay among the other output. The
// text is appended to output, not put in place of what it held.
int run_tool(const std::vector<std::string> &words, std::string *output)
{
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        // A tool that asks a question reads an end of file instead of waiting for the keyboard.
        int null_input = open("/dev/null", O_RDONLY);
        if (null_input >= 0) {
            dup2(null_input, 0);
        }
        // mtools: no check of the disk's geometry, no settings of the user.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("MTOOLSRC", "/dev/null", 1);
        std::vector<char *> argv;
        // argv points into these strings, so the copy has to live until execvp.
        std::vector<std::string> copy = words;
        for (std::string &word : copy) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit leaves the parent's buffered output, which fork
        // duplicated, unwritten.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the output.
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return -1;
    }
    char buffer[4096];
    // The pipe is emptied before waitpid: a child with more output than the pipe holds would
    // otherwise block, and both would wait for ever.
    for (;;) {
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output->append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_fat_disk(const std::string &image, const std::string &tree,
                          const fat_disk_options &options)
{
    long total = static_cast<long>(options.cylinders) * FAT_DISK_HEADS *
                 FAT_DISK_SECTORS;
    {
        FILE *file = std::fopen(image.c_str(), "wb");
        if (file == nullptr) {
            return "cannot create " + image;
        }
        std::string mbr = partition_table(options.cylinders);
        // ftruncate stretches the file with zeros to its full size, 20643840 bytes for 40
        // cylinders. The table may still be in the stdio buffer then, and fclose writes it at the
        // start, so its result counts too.
        bool written =
            std::fwrite(mbr.data(), 1, mbr.size(), file) == mbr.size() &&
            ftruncate(fileno(file), total * SECTOR) == 0;
        if (std::fclose(file) != 0 || !written) {
            return "cannot write " + image;
        }
    }
    std::string partition = partition_at(image);
    // The partition's length and the sectors before it (-H) must match the partition table's
    // entry, hence the same constants.
    std::string problem = mtools(
        {"mformat", "-i", partition, "-T",
         std::to_string(total - FAT_DISK_PARTITION_START), "-h",
         std::to_string(FAT_DISK_HEADS), "-s", std::to_string(FAT_DISK_SECTORS),
         "-H", std::to_string(FAT_DISK_PARTITION_START), "::"});
    if (!problem.empty() || options.boot_only) {
        return problem;
    }
    if (!tree.empty()) {
        problem = place_directory(partition, tree, "/");
        if (!problem.empty()) {
            return problem;
        }
    }
    if (options.free_bytes >= 0) {
        long free_now = fat_disk_free_bytes(image);
        // A failed count is -1 and ends here too, since free_bytes is at least 0.
        if (free_now < options.free_bytes) {
            return "the disk has less room than the filler should leave";
        }
        std::string filler = image + ".filler";
        {
            FILE *file = std::fopen(filler.c_str(), "wb");
            // The filler takes all but the room wanted: 5000000 free and 100000 to leave make it
            // 4900000 bytes. Files occupy whole clusters, so with 512-byte clusters a wish for
            // 1000 leaves 512.
            bool sized =
                file != nullptr &&
                ftruncate(fileno(file), free_now - options.free_bytes) == 0;
            if (file == nullptr || std::fclose(file) != 0 || !sized) {
                return "cannot make the filler";
            }
        }
        problem = mtools({"mcopy", "-i", partition, filler,
                          std::string("::/") + FAT_DISK_FILLER});
        std::remove(filler.c_str());
        if (problem.empty()) {
            problem = mtools({"mattrib", "-i", partition, "+h", "+s",
                              std::string("::/") + FAT_DISK_FILLER});
        }
    }
    return problem;
}

long fat_disk_free_bytes(const std::string &image)
{
    std::string output;
    if (run_tool({"mdir", "-a", "-i", partition_at(image), "::/"}, &output) !=
        0) {
        // An empty root gives "No files" and a failure, with the count.
        if (output.find("bytes free") == std::string::npos) {
            return -1;
        }
    }
    // Only the digits between the start of this line and the words count, so a number printed in
    // groups, "12 345 678 bytes free", is read as 12345678.
    size_t at = output.rfind("bytes free");
    if (at == std::string::npos) {
        return -1;
    }
    size_t line = output.rfind('\n', at);
    std::string digits;
    for (size_t i = line == std::string::npos ? 0 : line + 1; i < at; ++i) {
        if (output[i] >= '0' && output[i] <= '9') {
            digits += output[i];
        }
    }
    return digits.empty() ? -1 : std::atol(digits.c_str());
}

std::string read_fat_disk(const std::string &image, const std::string &tree)
{
    std::string partition = partition_at(image);
    std::string ignored;
    std::string filler = std::string("::/") + FAT_DISK_FILLER;
    // mattrib succeeds only when there is a filler, so a disk made without one passes here without
    // an error.
    if (run_tool({"mattrib", "-i", partition, "-h", "-s", filler}, &ignored) ==
        0) {
        run_tool({"mdel", "-i", partition, filler}, &ignored);
    }
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(tree, error)) {
        fs::remove_all(entry.path(), error);
    }
    std::string listing;
    // An empty disk is found out first, as mcopy would fail on a pattern that matches nothing.
    run_tool({"mdir", "-a", "-b", "-i", partition, "::/"}, &listing);
    if (listing.find_first_not_of(" \r\n") == std::string::npos) {
        return ""; // nothing on the disk
    }
    std::string output;
    if (run_tool({"mcopy", "-s", "-n", "-i", partition, "::/*", tree + "/"},
                 &output) != 0) {
        return "reading the disk back failed: " + output;
    }
    return "";
}

bool read_fat_file(const std::string &image, const std::string &dos_path,
                   std::string *bytes)
{
    std::string copy = image + ".read";
    // A copy left from an earlier call must not pass for this file. When the function returns
    // false, bytes keeps what it held.
    std::remove(copy.c_str());
    std::string output;
    if (run_tool(
            {"mcopy", "-n", "-i", partition_at(image), "::/" + dos_path, copy},
            &output) != 0) {
        return false;
    }
    FILE *file = std::fopen(copy.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bytes->clear();
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->append(buffer, got);
    }
    std::fclose(file);
    std::remove(copy.c_str());
    return true;
}
