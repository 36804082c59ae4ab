// FAT16 hard disks for the tests of QUELOR.EXE on a DOS: a raw image with
// one partition, filled from a host directory and read back after the run,
// with mtools. The same image serves FreeDOS under QEMU and DOSBox's
// imgmount.
#pragma once

#include <string>
#include <vector>

// The disk's geometry as the PC's BIOS reports it for a disk this small:
// the partition table and the boot sector must agree with it, or the DOS
// reaches the disk's last cylinders at the wrong sectors.
constexpr int FAT_DISK_HEADS = 16;
constexpr int FAT_DISK_SECTORS = 63;
constexpr long FAT_DISK_PARTITION_START = FAT_DISK_SECTORS; // in sectors
// The hidden file that fills a disk made with little room left.
constexpr const char *FAT_DISK_FILLER = "FILLER.$$$";

struct fat_disk_options {
    int cylinders = 40;     // 40: about 20 MB, 512-byte clusters
    long free_bytes = -1;   // left free by a hidden filler; -1: all of it
    bool boot_only = false; // no files at all, not even the filler
};

// Empty when mtools is at hand, else why not.
std::string fat_tools_unavailable();

// A program run to its end with its output gathered: its exit status, or
// -1 when it could not be started or ended by a signal.
int run_tool(const std::vector<std::string> &words, std::string *output);

// Makes image from tree: every directory and file, each directory's
// entries created in the order the Linux build's DOS lists them (so that
// /A walks both the same way). Empty, or what went wrong.
std::string make_fat_disk(const std::string &image, const std::string &tree,
                          const fat_disk_options &options);

// The free bytes the disk reports, or -1.
long fat_disk_free_bytes(const std::string &image);

// Empties tree and puts the disk's files into it (the filler left out).
// Empty, or what went wrong.
std::string read_fat_disk(const std::string &image, const std::string &tree);

// The bytes of one file on the disk (a DOS path such as QUELOR.CFG), or
// false when it is not there.
bool read_fat_file(const std::string &image, const std::string &dos_path,
                   std::string *bytes);
