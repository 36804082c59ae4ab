/*
 * Reads the DOS attribute bits stored in an entry's extended attribute and merges them with those
 * derived from its stat data and name. A raw read yields text, which the parser turns into 0 to
 * 255, or -1 for no usable value; attributes_from takes that number as it is. What failed reads
 * teach about devices and the kernel is kept in one shared state, which later reads consult and
 * attributes_reset clears.
 */
#include "dos/names/dos_attributes.h"

#include "dos/host/host_calls.h"
#include "dos/names/dos_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace
{

struct attribute_state {
    std::vector<dev_t> devices_without_xattrs;
    bool getxattrat_missing = false;
};

// Allocated at first use and never deleted, so it stays usable while other static objects are
// destroyed at exit.
attribute_state &state()
{
    static attribute_state *instance = new attribute_state;
    return *instance;
}

int from_text(const char *text, long length)
{
    // Stops -1 before the cast, which would turn it into a huge size_t.
    if (length <= 0) {
        return -1;
    }
    return parse_dos_attribute_text(text, static_cast<size_t>(length));
}

} // namespace

int read_open_file_attribute(int fd)
{
    char text[64];
    return from_text(text, host_calls().fgetxattr(fd, DOS_ATTRIBUTE_XATTR, text,
                                                  sizeof text));
}

long read_attribute_text(const host_call_table &calls, int directory_fd,
                         const std::string &host, bool through_proc, char *text,
                         size_t size)
{
    if (!through_proc) {
        return calls.getxattrat(directory_fd, host.c_str(), DOS_ATTRIBUTE_XATTR,
                                text, size);
    }
    char path[64 + 256];
    int written = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s",
                                directory_fd, host.c_str());
    // snprintf returns the length it wanted, so a result of sizeof path or more means the path was
    // cut and could name another entry.
    if (written <= 0 || static_cast<size_t>(written) >= sizeof path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return calls.lgetxattr(path, DOS_ATTRIBUTE_XATTR, text, size);
}

// getxattrat where the kernel has it, else through the directory's
// descriptor in /proc.
int read_entry_attribute(int directory_fd, const std::string &host,
                         dev_t device, bool remember)
{
    attribute_state &known = state();
    const std::vector<dev_t> &without = known.devices_without_xattrs;
    // Without remember, the list is neither consulted here nor added to below.
    if (remember &&
        std::find(without.begin(), without.end(), device) != without.end()) {
        return -1;
    }
    char text[64];
    if (!known.getxattrat_missing) {
        long length = read_attribute_text(host_calls(), directory_fd, host,
                                          false, text, sizeof text);
        if (length > 0) {
            return from_text(text, length);
        }
        if (remember && length < 0 && errno == EOPNOTSUPP) {
            known.devices_without_xattrs.push_back(device);
        }
        // Length is tested first because errno means nothing after a read that succeeded with an
        // empty value. Only ENOSYS goes on to /proc.
        if (length == 0 || errno != ENOSYS) {
            return -1;
        }
        known.getxattrat_missing = true;
    }
    return from_text(text, read_attribute_text(host_calls(), directory_fd, host,
                                               true, text, sizeof text));
}

bool attributes_possible(dev_t device)
{
    const std::vector<dev_t> &without = state().devices_without_xattrs;
    return std::find(without.begin(), without.end(), device) == without.end();
}

bool attributes_through_proc()
{
    return state().getxattrat_missing;
}

void attribute_read_failed(dev_t device, int error)
{
    attribute_state &known = state();
    // The check keeps a device from being listed twice.
    if (error == EOPNOTSUPP && attributes_possible(device)) {
        known.devices_without_xattrs.push_back(device);
    } else if (error == ENOSYS) {
        known.getxattrat_missing = true;
    }
}

uint8_t attributes_from(const std::string &host, const struct stat &status,
                        int from_xattr)
{
    uint8_t attribute = 0;
    if (S_ISDIR(status.st_mode)) {
        attribute = DOS_ATTRIBUTE_DIRECTORY;
    } else {
        attribute = DOS_ATTRIBUTE_ARCHIVE;
        if ((status.st_mode & S_IWUSR) == 0) {
            attribute |= DOS_ATTRIBUTE_READ_ONLY;
        }
    }
    if (!host.empty() && host[0] == '.' && host != "." && host != "..") {
        attribute |= DOS_ATTRIBUTE_HIDDEN;
    }
    // A stored value replaces the derived bits, even clearing them: a writable file ".x" derives
    // 22h, but a stored 20h leaves it 20h, no longer hidden. The directory bit comes from stat
    // alone.
    if (from_xattr >= 0) {
        attribute = static_cast<uint8_t>(
            (attribute & DOS_ATTRIBUTE_DIRECTORY) |
            (from_xattr & (DOS_ATTRIBUTE_READ_ONLY | DOS_ATTRIBUTE_HIDDEN |
                           DOS_ATTRIBUTE_SYSTEM | DOS_ATTRIBUTE_ARCHIVE)));
    }
    return attribute;
}

int parse_dos_attribute_text(const char *text, size_t length)
{
    size_t at = 0;
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        at = 2;
    }
    unsigned value = 0;
    size_t digits = 0;
    // Eight hex digits fill 32 bits, so value cannot overflow; further digits are ignored.
    for (; at < length && digits < 8; ++at, ++digits) {
        char c = text[at];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        value = value * 16 + digit;
    }
    // Empty text, a bare "0x" or a leading non-hex character ends here.
    if (digits == 0) {
        return -1;
    }
    // Only the low byte counts: "0x123" gives 23h.
    return static_cast<int>(value & 0xFF);
}

void attributes_reset()
{
    state() = attribute_state();
}
