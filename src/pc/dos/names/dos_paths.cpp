#include "dos/names/dos_paths.h"

#include "dos/drives/dos_drives.h"
#include "dos/functions/dos_errors.h"
#include "dos/host/host_calls.h"
#include "dos/sources/dos_tree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

struct current_place {
    int drive = 2; // C:
    std::vector<std::string> host;
    std::vector<std::string> dos;
};

current_place &current()
{
    static current_place *place = new current_place;
    return *place;
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    // The kernel names the working directory even where a directory above
    // it denies the look that realpath makes.
    if (path == "." &&
        host_calls().getcwd(resolved, sizeof resolved) != nullptr &&
        resolved[0] == '/') {
        return resolved;
    }
    if (host_calls().realpath(path.c_str(), resolved) == nullptr) {
        return std::string();
    }
    return resolved;
}

// The part of inner below outer, or false when inner is not inside it.
bool path_below(const std::string &outer, const std::string &inner,
                std::string *rest)
{
    if (outer == "/") {
        *rest = inner.substr(1);
        return true;
    }
    if (inner == outer) {
        rest->clear();
        return true;
    }
    if (inner.size() > outer.size() &&
        inner.compare(0, outer.size(), outer) == 0 &&
        inner[outer.size()] == '/') {
        *rest = inner.substr(outer.size() + 1);
        return true;
    }
    return false;
}

// Where the working directory lies inside a drive: that drive and the DOS
// names of the directories down to it; else C: at its root. False with
// *error when it lies inside a drive but DOS cannot reach it from the
// drive's root (a directory on the way that cannot be listed or entered):
// relative paths would otherwise name another directory without a word.
bool find_current_place(const std::array<std::string, DRIVE_COUNT> &roots,
                        std::string *error)
{
    current_place &place = current();
    place = current_place();
    std::string working = real_path(".");
    int best = -1;
    std::string best_rest;
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        std::string rest;
        const std::string &root = roots[static_cast<size_t>(drive)];
        if (root.empty() || working.empty() ||
            !path_below(root, working, &rest)) {
            continue;
        }
        if (best < 0 || root.size() > roots[static_cast<size_t>(best)].size()) {
            best = drive;
            best_rest = rest;
        }
    }
    if (best < 0) {
        return true;
    }
    host_directory walk;
    walk.drive = best;
    size_t start = 0;
    while (start < best_rest.size()) {
        size_t slash = best_rest.find('/', start);
        if (slash == std::string::npos) {
            slash = best_rest.size();
        }
        std::string host = best_rest.substr(start, slash - start);
        start = slash + 1;
        uint32_t id = 0;
        const std::vector<directory_entry> *entries =
            directory_entries(walk, &id);
        const directory_entry *match = nullptr;
        if (entries != nullptr) {
            for (const directory_entry &entry : *entries) {
                if (entry.host == host && entry.directory) {
                    match = &entry;
                }
            }
        }
        int host_error = entries == nullptr ? errno : 0;
        if (match == nullptr ||
            !enter_directory(&walk, host, dos_name_text(match->name),
                             &host_error)) {
            error->assign("the working directory '");
            error->append(working);
            error->append("' lies in drive ");
            error->push_back(static_cast<char>('A' + best));
            error->append(": but cannot be reached from its root");
            if (host_error != 0) {
                error->append(": ");
                error->append(strerror(host_error));
            }
            return false;
        }
    }
    place.drive = best;
    place.host = walk.host;
    place.dos = walk.dos;
    return true;
}

// Splits the text after the drive into its parts; an absolute path starts
// with a separator. False for an empty part between two separators.
bool split_parts(const char *text, bool *absolute,
                 std::vector<std::string> *parts)
{
    *absolute = is_separator(text[0]);
    const char *at = *absolute ? text + 1 : text;
    std::string part;
    for (; *at != '\0'; ++at) {
        if (is_separator(*at)) {
            if (part.empty()) {
                return false;
            }
            parts->push_back(part);
            part.clear();
        } else {
            part += *at;
        }
    }
    parts->push_back(part); // the last part, perhaps empty
    return true;
}

// The last walk to a directory that held a path's last part: the next
// path through the same directories (a check or an open of one file after
// another, a search of the next directory) takes it again as far as both
// name the same directories and every table it was answered from down to
// there still holds at the same epoch, and walks on from there.
struct last_walk {
    bool kept = false;
    int drive = -1;
    bool absolute = false;
    std::vector<std::string> parts; // the directories named, as named
    size_t base = 0; // the levels of the current directory it began in
    host_directory directory;
    std::vector<uint32_t> stamp; // of directory: see walk_stamp
};

last_walk &walked()
{
    static last_walk *instance = new last_walk;
    return *instance;
}

// The directory the last walk led through at levels, into *walk, where
// every table above it still stands as it was; false otherwise.
bool walk_again(const last_walk &last, size_t levels, host_directory *walk)
{
    size_t total = last.directory.levels.size();
    if (levels == 0 || levels > total || last.stamp.size() != 2 * total) {
        return false;
    }
    static std::vector<uint32_t> stamp; // reused: a path per open and search
    // The stamp names the directories above, the nearest first: the one
    // at levels (short of the last), and behind it those above it.
    size_t above = 2 * (total - levels);
    host_directory part;
    part.drive = last.directory.drive;
    part.host.assign(last.directory.host.begin(),
                     last.directory.host.begin() + levels);
    part.dos.assign(last.directory.dos.begin(),
                    last.directory.dos.begin() + levels);
    part.levels.assign(last.directory.levels.begin(),
                       last.directory.levels.begin() + levels);
    part.known_id =
        levels == total ? last.directory.known_id : last.stamp[above - 2];
    if (!walk_stamp(part, &stamp) ||
        !std::equal(stamp.begin(), stamp.end(), last.stamp.begin() + above,
                    last.stamp.end())) {
        return false;
    }
    *walk = std::move(part);
    return true;
}

// Only the kernel's own calls: a fault hook waits for the very calls a
// walk makes.
bool walks_may_be_kept()
{
    return !host_calls_replaced();
}

// The length of the path's full form, as a real DOS builds it from the
// current directory before it looks for anything: the directories with a
// backslash each must fit DOS_FULL_PATH_LIMIT ("path not found"), and with
// the last part too ("file not found").
uint16_t check_full_length(int drive, bool absolute,
                           const std::vector<std::string> &parts)
{
    std::vector<size_t> lengths;
    const current_place &place = current();
    if (!absolute && drive == place.drive) {
        for (const std::string &name : place.dos) {
            lengths.push_back(name.size());
        }
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == ".") {
            continue;
        }
        if (parts[i] == "..") {
            if (!lengths.empty()) {
                lengths.pop_back();
            }
            continue;
        }
        lengths.push_back(parts[i].size());
    }
    size_t full = 3; // "C:\"
    for (size_t length : lengths) {
        full += length + 1;
    }
    if (full > DOS_FULL_PATH_LIMIT) {
        return DOS_PATH_NOT_FOUND;
    }
    if (full + parts.back().size() > DOS_FULL_PATH_LIMIT) {
        return DOS_FILE_NOT_FOUND;
    }
    return 0;
}

} // namespace

bool drives_install(const machine_options &options, std::string *error)
{
    walked() = last_walk();
    std::array<std::string, DRIVE_COUNT> roots;
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        static const std::string working_directory(".");
        const std::string &mapped = options.drives[static_cast<size_t>(drive)];
        const std::string &directory =
            drive == 2 && mapped.empty() ? working_directory : mapped;
        if (directory.empty()) {
            continue;
        }
        int fd = host_calls().openat(
            AT_FDCWD, directory.c_str(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK, 0);
        if (fd < 0) {
            char letter[2] = {static_cast<char>('A' + drive), '\0'};
            error->assign("--drive ");
            error->append(letter);
            error->append(": cannot open '");
            error->append(directory);
            error->append("': ");
            error->append(strerror(errno));
            return false;
        }
        drives_set_root(drive, fd);
        roots[static_cast<size_t>(drive)] = real_path(directory);
    }
    return find_current_place(roots, error);
}

int current_drive()
{
    return current().drive;
}

void forget_last_walk()
{
    walked() = last_walk();
}

size_t longest_enterable_path(int drive)
{
    const current_place &place = current();
    if (drive != place.drive) {
        return DOS_PATH_LIMIT - 4; // "D:" before, "\F" after
    }
    if (place.dos.empty()) {
        return DOS_PATH_LIMIT - 2; // "\F" after
    }
    return DOS_FULL_PATH_LIMIT - 4; // "D:\" before, "\" after
}

uint16_t resolve_parent(const char *path, host_directory *directory,
                        std::string *last)
{
    size_t length = std::strlen(path);
    if (length > DOS_PATH_LIMIT) {
        return DOS_PATH_NOT_FOUND;
    }
    int drive = current_drive();
    const char *rest = path;
    if (length >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        if (letter < 'A' || letter > 'Z') {
            return DOS_PATH_NOT_FOUND;
        }
        drive = letter - 'A';
        rest = path + 2;
    }
    const drive_kind *kind = drive_kind_of(drive);
    if (kind == nullptr) {
        return DOS_INVALID_DRIVE;
    }
    bool absolute = false;
    std::vector<std::string> parts;
    if (!split_parts(rest, &absolute, &parts)) {
        return DOS_PATH_NOT_FOUND;
    }

    if (uint16_t error = check_full_length(drive, absolute, parts)) {
        return error;
    }
    const current_place &place = current();
    size_t base = !absolute && drive == place.drive ? place.host.size() : 0;
    size_t named = parts.size() - 1; // the directories, the last part aside
    bool plain_steps =
        std::none_of(parts.begin(), parts.end(), [](const std::string &part) {
            return part == "." || part == "..";
        });
    last_walk &last_walked = walked();
    host_directory walk;
    walk.drive = drive;
    // As far as the path names the directories the last walk named, the
    // walk is taken again.
    size_t same = 0;
    bool again = false;
    if (last_walked.kept && last_walked.drive == drive &&
        last_walked.absolute == absolute && last_walked.base == base &&
        walks_may_be_kept()) {
        while (same < named && same < last_walked.parts.size() &&
               parts[same] == last_walked.parts[same]) {
            ++same;
        }
        again = walk_again(last_walked, base + same, &walk);
    }
    if (again && same == named && same == last_walked.parts.size()) {
        *directory = std::move(walk);
        *last = parts.back();
        return 0; // the very directory of the last walk
    }
    // Not taken again whole: what it holds open goes now, not at the next
    // walk.
    last_walked = last_walk();
    if (!again) {
        same = 0;
        if (base > 0) {
            for (size_t i = 0; i < place.host.size(); ++i) {
                int host_error = 0;
                if (!enter_directory(&walk, place.host[i], place.dos[i],
                                     &host_error)) {
                    return DOS_PATH_NOT_FOUND;
                }
            }
        }
    }
    for (size_t i = same; i < named; ++i) {
        const std::string &part = parts[i];
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            leave_directory(&walk); // at the root it stays there
            continue;
        }
        if (uint16_t error = kind->enter(&walk, part)) {
            return error;
        }
    }
    static std::vector<uint32_t> stamp;
    if (plain_steps && walk.levels.size() == base + named &&
        walks_may_be_kept() && walk_stamp(walk, &stamp)) {
        last_walked.kept = true;
        last_walked.drive = drive;
        last_walked.absolute = absolute;
        last_walked.base = base;
        last_walked.parts.assign(parts.begin(), parts.end() - 1);
        last_walked.directory = walk;
        last_walked.stamp = stamp;
    }
    *directory = std::move(walk);
    *last = parts.back();
    return 0;
}
