/*
 * Converts typed names, patterns and host names to the padded 11-character DOS form and back, and
 * assigns DOS names to a whole directory. Host names that fit 8.3 are upper-cased and kept; the
 * others get an alias made of their first valid characters, a tilde and a piece of a hash.
 * assign_dos_names places the fitting names first and the aliases after them, both in the order
 * given, so the same sorted list leads to the same names. A parse that fails leaves the caller's
 * result untouched.
 */
#include "dos/dos_names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace
{

constexpr size_t NAME_LENGTH = 8;
constexpr size_t EXTENSION_LENGTH = 3;
constexpr char HASH_DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr uint64_t HASH_BASE = 36;
// An alias carries 2 hash characters; where a directory has used up every
// value of a prefix, it takes more characters and a shorter prefix.
constexpr int FIRST_HASH_LENGTH = 2;
// 7 hash characters and the tilde fill the 8 of the name, which leaves no prefix at all.
constexpr int LAST_HASH_LENGTH = 7;
// 5 characters, the tilde and 2 hash characters make exactly 8.
constexpr size_t ALIAS_PREFIX_LENGTH = 5;

// Changes ASCII letters only, whatever the locale.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

fcb_name blank_name()
{
    fcb_name name;
    name.fill(' ');
    return name;
}

// One field (name or extension) of a typed name or pattern.
bool parse_field(std::string_view text, char *field, size_t length,
                 bool wildcards)
{
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (wildcards && c == '*') {
            while (used < length) {
                field[used++] = '?';
            }
            return true; // DOS ignores what follows a star in its field
        }
        bool allowed = (wildcards && c == '?') ||
                       is_dos_name_character(static_cast<unsigned char>(c));
        // A name that is too long is refused, not cut: a ninth character in the base or a fourth
        // in the extension fails.
        if (!allowed || used == length) {
            return false;
        }
        field[used++] = upper(c);
    }
    return true;
}

bool parse_component(std::string_view text, fcb_name *name, bool wildcards)
{
    if (text == "." || text == "..") {
        if (!wildcards) {
            return false;
        }
        *name = dos_dot_name(text.size() == 2);
        return true;
    }
    // Splits at the first dot. "NAME." passes with a blank extension, while ".X" fails for its
    // empty base and "A.B.C" for its second dot.
    size_t dot = text.find('.');
    std::string_view base = text.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos
                                     ? std::string_view()
                                     : text.substr(dot + 1);
    if (base.empty() || extension.find('.') != std::string_view::npos) {
        return false;
    }
    fcb_name parsed = blank_name();
    if (!parse_field(base, parsed.data(), NAME_LENGTH, wildcards) ||
        !parse_field(extension, parsed.data() + NAME_LENGTH, EXTENSION_LENGTH,
                     wildcards)) {
        return false;
    }
    *name = parsed;
    return true;
}

uint64_t name_hash(std::string_view host)
{
    // Taken over the exact bytes of the host name, with case and characters that DOS does not
    // allow, so names that share a prefix usually still differ here. Any change to it changes the
    // aliases shown.
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a, 64 bits
    for (char c : host) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// 36 to the power of the length: 1296 for 2 characters, 78364164096 for 7, which needs more than
// 32 bits.
uint64_t hash_space(int hash_length)
{
    uint64_t space = 1;
    for (int i = 0; i < hash_length; ++i) {
        space *= HASH_BASE;
    }
    return space;
}

// The valid characters of a host name that go into its alias.
struct alias_parts {
    std::string prefix;
    std::string extension;
    uint64_t hash;
};

std::string valid_characters(std::string_view text, size_t limit)
{
    std::string kept;
    for (char c : text) {
        if (kept.size() == limit) {
            break;
        }
        if (is_dos_name_character(static_cast<unsigned char>(c))) {
            kept += upper(c);
        }
    }
    return kept;
}

alias_parts split_for_alias(std::string_view host)
{
    // Leading dots (hidden names) start no extension.
    size_t start = host.find_first_not_of('.');
    std::string_view rest = start == std::string_view::npos
                                ? std::string_view()
                                : host.substr(start);
    // Here the last dot counts: "a.b.txt" gives AB and TXT. ".bashrc" has lost its leading dot by
    // now and gives BASHR with no extension. A name without any valid character gets an empty
    // prefix, and its alias begins with the tilde.
    size_t dot = rest.rfind('.');
    std::string_view base = rest.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos
                                     ? std::string_view()
                                     : rest.substr(dot + 1);
    return {valid_characters(base, ALIAS_PREFIX_LENGTH),
            valid_characters(extension, EXTENSION_LENGTH), name_hash(host)};
}

// The prefix shrinks as the hash part grows: 5 characters beside 2 of hash, 4 beside 3. The value
// is written from its last digit backwards with leading zeros, so LONGN, TXT and 37 at length 2
// give LONGN~11.TXT, and 5 gives LONGN~05.TXT.
fcb_name make_alias(const alias_parts &parts, int hash_length, uint64_t value)
{
    fcb_name name = blank_name();
    size_t prefix_length =
        std::min(parts.prefix.size(),
                 NAME_LENGTH - 1 - static_cast<size_t>(hash_length));
    size_t at = 0;
    for (; at < prefix_length; ++at) {
        name[at] = parts.prefix[at];
    }
    name[at++] = '~';
    for (int i = hash_length - 1; i >= 0; --i) {
        name[at + static_cast<size_t>(i)] = HASH_DIGITS[value % HASH_BASE];
        value /= HASH_BASE;
    }
    for (size_t i = 0; i < parts.extension.size(); ++i) {
        name[NAME_LENGTH + i] = parts.extension[i];
    }
    return name;
}

// The standard library has no hash for std::array, so the sets and maps below use strings.
std::string name_key(const fcb_name &name)
{
    return std::string(name.data(), name.size());
}

} // namespace

bool is_dos_name_character(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9')) {
        return true;
    }
    // strchr also finds the terminating zero, so a zero byte must be ruled out first. A space, a
    // dot and bytes above 127 are not valid, and host names with them in a field get an alias.
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool parse_dos_name(std::string_view text, fcb_name *name)
{
    return parse_component(text, name, false);
}

bool parse_dos_pattern(std::string_view text, fcb_name *pattern)
{
    return parse_component(text, pattern, true);
}

bool dos_pattern_matches(const fcb_name &pattern, const fcb_name &name)
{
    // Blanks in the pattern count as characters: "A?" matches A and AB but not ABC, and a blank
    // extension matches only names without one.
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) {
            return false;
        }
    }
    return true;
}

bool dos_pattern_has_wildcards(const fcb_name &pattern)
{
    return std::find(pattern.begin(), pattern.end(), '?') != pattern.end();
}

std::string dos_name_text(const fcb_name &name)
{
    std::string text;
    for (size_t i = 0; i < NAME_LENGTH && name[i] != ' '; ++i) {
        text += name[i];
    }
    // "." and ".." lie in the name field with a blank extension, so they come out as they are.
    if (name[NAME_LENGTH] != ' ') {
        text += '.';
        for (size_t i = NAME_LENGTH; i < name.size() && name[i] != ' '; ++i) {
            text += name[i];
        }
    }
    return text;
}

bool dos_name_less(const fcb_name &left, const fcb_name &right)
{
    // "." and ".." are the only names that begin with a dot.
    bool left_dot = left[0] == '.';
    bool right_dot = right[0] == '.';
    if (left_dot != right_dot) {
        return left_dot;
    }
    // The padding blank is lower than every valid character, so AB comes before ABC, and the
    // extension decides only between equal names.
    return std::memcmp(left.data(), right.data(), left.size()) < 0;
}

fcb_name dos_dot_name(bool parent)
{
    fcb_name name = blank_name();
    name[0] = '.';
    if (parent) {
        name[1] = '.';
    }
    return name;
}

bool host_name_as_dos_name(std::string_view host, fcb_name *name)
{
    size_t dot = host.find('.');
    // The parse would accept this form, since a typed path may end in a dot, and "NAME." would
    // then claim the same DOS name as "NAME".
    if (dot != std::string_view::npos && dot + 1 == host.size()) {
        return false; // "NAME." is no name a directory holds
    }
    return parse_dos_name(host, name);
}

// Must use the same length and remainder as the first probe in assign_dos_names, or the two would
// disagree on an alias without collisions.
fcb_name dos_alias_first_choice(std::string_view host)
{
    alias_parts parts = split_for_alias(host);
    uint64_t space = hash_space(FIRST_HASH_LENGTH);
    return make_alias(parts, FIRST_HASH_LENGTH, parts.hash % space);
}

std::vector<fcb_name> assign_dos_names(const std::vector<std::string> &hosts)
{
    std::vector<fcb_name> names(hosts.size());
    std::vector<size_t> aliased;
    std::unordered_set<std::string> used;
    used.reserve(hosts.size() * 2);
    // Valid names keep their own name; of two that differ only in case, the
    // earlier in byte order.
    for (size_t i = 0; i < hosts.size(); ++i) {
        fcb_name name;
        // insert tests and claims the name in one step. Of README and readme, README comes first
        // and keeps the name; readme goes on to an alias.
        if (host_name_as_dos_name(hosts[i], &name) &&
            used.insert(name_key(name)).second) {
            names[i] = name;
        } else {
            aliased.push_back(i);
        }
    }
    // Aliases in byte order: a later name that collides takes the next hash
    // value. Counting the aliases of each prefix skips a space already full.
    std::unordered_map<std::string, uint64_t> taken_in_space;
    for (size_t index : aliased) {
        alias_parts parts = split_for_alias(hosts[index]);
        bool placed = false;
        for (int length = FIRST_HASH_LENGTH;
             length <= LAST_HASH_LENGTH && !placed; ++length) {
            uint64_t space = hash_space(length);
            // The alias of value 0 stands for the whole space: names with the same shortened
            // prefix, extension and length share one count.
            fcb_name probe = make_alias(parts, length, 0);
            std::string space_key = name_key(probe);
            uint64_t &taken = taken_in_space[space_key];
            // Starts at the name's own hash value and wraps around: in a space of 1296, value 1295
            // is followed by 0. An ordinary name that looks like an alias is not counted in taken,
            // but the set still keeps its value from being used twice.
            for (uint64_t step = 0; step < space && taken < space; ++step) {
                fcb_name name =
                    make_alias(parts, length, (parts.hash + step) % space);
                if (used.insert(name_key(name)).second) {
                    names[index] = name;
                    ++taken;
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                taken = space; // every value is in use: skip it from now on
            }
        }
        if (!placed) {
            // Beyond 36^7 names of one prefix: cannot happen in a directory.
            names[index] = make_alias(parts, LAST_HASH_LENGTH, 0);
        }
    }
    return names;
}
