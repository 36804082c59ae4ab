// The character devices DOS knows by name, get free space (36h) and the
// device information of a handle (IOCTL 4400h), through the program's DOS
// services.
#include "dos_fixture.h"

#include <cstring>

namespace
{

using dos_devices = dos_drive;

// Drives are asked for in two ways here: by letter through drive_exists, and by number in DL
// through the interrupt, where 1 is A: and 0 the current drive.
TEST_F(dos_devices, only_drives_that_exist_answer_get_free_space)
{
    EXPECT_EQ(drive_exists('C'), 1);
    EXPECT_EQ(drive_exists('Z'), 1);
    // '@' and '[' are the neighbours of 'A' and 'Z', so both ends of the letter range are tried.
    // Lower-case 'c' is refused even though C: exists.
    for (char letter : {'A', 'B', 'Q', 'Y', '1', ':', '@', '[', 'c'}) {
        EXPECT_EQ(drive_exists(letter), 0) << letter;
    }
    // The counts themselves: 64 sectors of 512 bytes to a cluster.
    register_block in{};
    register_block out{};
    in.ah = DOS_GET_FREE_SPACE;
    in.dl = 3;
    ASSERT_EQ(interrupt_call(DOS_INTERRUPT, &in, &out), 0);
    EXPECT_EQ(out.ah << 8 | out.al, 64);
    EXPECT_EQ(out.ch << 8 | out.cl, 512);
    // BX is the free clusters and DX all clusters, so only their order is checked, not their
    // values.
    EXPECT_LE(out.bh << 8 | out.bl, out.dh << 8 | out.dl);
    in.dl = 0; // the current drive, C:
    ASSERT_EQ(interrupt_call(DOS_INTERRUPT, &in, &out), 0);
    EXPECT_EQ(out.ah << 8 | out.al, 64);
    // An absent drive is reported only by AX = FFFFh while the call itself still returns 0, so a
    // caller has to look at AX.
    in.dl = 17;                                             // Q:
    EXPECT_EQ(interrupt_call(DOS_INTERRUPT, &in, &out), 0); // no carry
    EXPECT_EQ(out.ah << 8 | out.al, 0xFFFF);
}

TEST_F(dos_devices, device_names_open_devices_in_any_directory)
{
    make_directory("sub");
    write_host("sub/file.exe", "bytes");
    write_host("nul.exe", "a file DOS cannot reach by this name");
    struct row {
        const char *path;
        uint16_t information;
    };
    // Each value has bit 7 set, the mark of a device. The low bits tell some apart: 0x84 has bit 2
    // for NUL, 0xD3 bits 0 and 1 for standard input and output, 0x88 bit 3 for the clock.
    const row rows[] = {
        {"NUL", 0x8084},          {"nul.exe", 0x8084}, {"C:\\SUB\\CON", 0x80D3},
        {"SUB\\CON.TXT", 0x80D3}, {"AUX", 0x80C0},     {"COM4", 0x80C0},
        {"PRN", 0xA8C0},          {"LPT3", 0xA8C0},    {"CLOCK$", 0x8088},
        {"SUB\\..\\NUL", 0x8084},
    };
    for (const row &r : rows) {
        uint16_t handle = 0;
        ASSERT_EQ(file_open(r.path, 0, &handle), 0) << r.path;
        EXPECT_EQ(handle_is_device(handle), 1) << r.path;
        register_block in{};
        register_block out{};
        in.ah = DOS_IOCTL;
        in.bh = handle >> 8;
        in.bl = handle & 0xFF;
        ASSERT_EQ(interrupt_call(DOS_INTERRUPT, &in, &out), 0);
        EXPECT_EQ(out.dh << 8 | out.dl, r.information) << r.path;
        char buffer[16];
        // Starts nonzero so that a read which leaves the count unwritten fails the check for 0.
        uint16_t count = 99;
        EXPECT_EQ(file_read(handle, sizeof buffer, buffer, &count), 0);
        EXPECT_EQ(count, 0) << r.path; // nothing behind it
        EXPECT_EQ(file_close(handle), 0);
    }
    // Not devices: the names in other places of a path, and longer names.
    for (const char *path : {"SUB\\FILE.EXE", "NULL", "CONSOLE.EXE", "COM5"}) {
        uint16_t handle = 0;
        int opened = file_open(path, 0, &handle);
        // Names with no file behind them may fail to open, which is fine; what matters is that a
        // handle, if given, is no device.
        if (opened == 0) {
            EXPECT_EQ(handle_is_device(handle), 0) << path;
            file_close(handle);
        }
    }
    uint16_t handle = 0;
    // The directory and the drive are still checked before a device name: 3 is path not found,
    // 0x0F an invalid drive.
    EXPECT_EQ(file_open("NOSUCH\\NUL", 0, &handle), 3);
    EXPECT_EQ(file_open("Q:\\NUL", 0, &handle), 0x0F);
    EXPECT_EQ(read_host("nul.exe"), "a file DOS cannot reach by this name");
}

TEST_F(dos_devices, a_file_handle_tells_its_drive_and_no_device)
{
    write_host("file.exe", "bytes");
    uint16_t handle = 0;
    ASSERT_EQ(file_open("FILE.EXE", 0, &handle), 0);
    register_block in{};
    register_block out{};
    in.ah = DOS_IOCTL;
    in.bl = handle;
    ASSERT_EQ(interrupt_call(DOS_INTERRUPT, &in, &out), 0);
    // Drives count from 0 here, so C: is 2, while get free space takes 3 for it.
    EXPECT_EQ(out.dh << 8 | out.dl, 2); // C:, bit 7 clear
    EXPECT_EQ(handle_is_device(handle), 0);
    file_close(handle);
    EXPECT_EQ(handle_is_device(handle), 0); // closed: DOS cannot tell
    EXPECT_EQ(handle_is_device(0), 1);      // the standard input, CON
    in.al = 1;                              // set device information
    EXPECT_EQ(interrupt_call(DOS_INTERRUPT, &in, &out), 1);
}

TEST_F(dos_devices, searches_find_a_device_by_its_name_alone)
{
    write_host("nul.exe", "");
    for (const char *pattern : {"NUL", "NUL.EXE", "C:\\NUL.COM"}) {
        search_record record{};
        // The mask is 0, yet the entry comes back with attribute 0x40: a device needs no mask bit
        // to be found.
        ASSERT_EQ(search_first(pattern, 0, &record), 0) << pattern;
        EXPECT_STREQ(record.name, "NUL");
        EXPECT_EQ(record.attribute, 0x40);
        // 0x12 means no more files, so the search yields a single entry.
        EXPECT_EQ(search_next(&record), 0x12);
        EXPECT_EQ(file_lookup(pattern), 0);
    }
    // A listing shows the host file under its name as usual.
    EXPECT_EQ(list("*.*"), std::vector<std::string>{"NUL.EXE"});
    // A wildcard doesn't match the device, and without an extension it doesn't match NUL.EXE
    // either.
    EXPECT_EQ(list("NU?"), std::vector<std::string>{});
}

TEST_F(dos_devices, devices_are_never_created_or_deleted_as_files)
{
    write_host("con", "a host file named so");
    EXPECT_EQ(file_delete("CON"), -1);
    EXPECT_EQ(read_host("con"), "a host file named so");
    // Creating succeeds because the device is opened, and no host file appears.
    EXPECT_EQ(dos_call(DOS_CREATE_FILE, 0, "PRN.TXT"), 0);
    EXPECT_FALSE(host_exists("PRN.TXT"));
    EXPECT_EQ(read_host("con"), "a host file named so");
}

} // namespace
