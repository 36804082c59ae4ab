#include "dos/names/dos_names.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr size_t NAME_LENGTH = 8;
constexpr size_t EXTENSION_LENGTH = 3;
constexpr char HASH_DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr uint64_t HASH_BASE = 36;
// An alias: 2 characters of the name, "~" and 5 hash characters; a wider
// alias: 1 character, "~" and 6 hash characters from other bits.
constexpr size_t ALIAS_PREFIX_LENGTH = 2;
constexpr int ALIAS_HASH_LENGTH = 5;
constexpr size_t WIDE_PREFIX_LENGTH = 1;
constexpr int WIDE_HASH_LENGTH = 6;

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

// 64-bit FNV-1a of the host name's bytes, then a mixing step (the
// finalizer of splitmix64) so that every bit of the result depends on
// every byte: the hash characters are taken from all 64 bits.
uint64_t name_hash(std::string_view host)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : host) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebull;
    hash ^= hash >> 31;
    return hash;
}

uint64_t hash_space(int hash_length)
{
    uint64_t space = 1;
    for (int i = 0; i < hash_length; ++i) {
        space *= HASH_BASE;
    }
    return space;
}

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

// prefix "~" hash . extension, from the host name's parts: the characters
// before its last dot (leading dots, as in hidden names, start no
// extension) and those after it.
fcb_name make_alias(std::string_view host, size_t prefix_length,
                    int hash_length, uint64_t value)
{
    size_t start = host.find_first_not_of('.');
    std::string_view rest = start == std::string_view::npos
                                ? std::string_view()
                                : host.substr(start);
    size_t dot = rest.rfind('.');
    std::string_view base = rest.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos
                                     ? std::string_view()
                                     : rest.substr(dot + 1);
    std::string prefix = valid_characters(base, prefix_length);
    std::string kept_extension = valid_characters(extension, EXTENSION_LENGTH);

    fcb_name name = blank_name();
    size_t at = 0;
    for (; at < prefix.size(); ++at) {
        name[at] = prefix[at];
    }
    name[at++] = '~';
    for (int i = hash_length - 1; i >= 0; --i) {
        name[at + static_cast<size_t>(i)] = HASH_DIGITS[value % HASH_BASE];
        value /= HASH_BASE;
    }
    for (size_t i = 0; i < kept_extension.size(); ++i) {
        name[NAME_LENGTH + i] = kept_extension[i];
    }
    return name;
}

} // namespace

bool is_dos_name_character(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9')) {
        return true;
    }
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
    if (dot != std::string_view::npos && dot + 1 == host.size()) {
        return false; // "NAME." is no name a directory holds
    }
    return parse_dos_name(host, name);
}

fcb_name dos_alias(std::string_view host)
{
    uint64_t hash = name_hash(host);
    return make_alias(host, ALIAS_PREFIX_LENGTH, ALIAS_HASH_LENGTH,
                      hash % hash_space(ALIAS_HASH_LENGTH));
}

fcb_name dos_wide_alias(std::string_view host)
{
    uint64_t hash = name_hash(host) / hash_space(ALIAS_HASH_LENGTH);
    return make_alias(host, WIDE_PREFIX_LENGTH, WIDE_HASH_LENGTH,
                      hash % hash_space(WIDE_HASH_LENGTH));
}

fcb_name dos_own_name(std::string_view host)
{
    fcb_name name;
    if (host_name_as_dos_name(host, &name)) {
        return name;
    }
    return dos_alias(host);
}

bool dos_name_may_be_wide_alias(const fcb_name &name)
{
    // "~" behind at most one character, then 6 characters to the field's
    // end or its padding.
    for (size_t i = 0; i <= WIDE_PREFIX_LENGTH; ++i) {
        size_t end = i + 1 + static_cast<size_t>(WIDE_HASH_LENGTH);
        if (name[i] == '~' && name[end - 1] != ' ' &&
            (end == NAME_LENGTH || name[end] == ' ')) {
            return true;
        }
    }
    return false;
}

std::vector<dos_name_choice>
assign_dos_names(const std::vector<std::string> &hosts)
{
    std::vector<fcb_name> own(hosts.size());
    std::vector<fcb_name> wide(hosts.size());
    // Every name each host name answers to (its own and its wider alias),
    // sorted by name; of one name, the host name that claimed it first
    // comes first. One sorted array rather than a map: a directory is
    // named at every listing.
    struct claim {
        fcb_name name;
        size_t host;
        bool shown = false; // as ambiguous, on the first claim of a name
    };
    std::vector<claim> claims;
    claims.reserve(hosts.size() * 2);
    for (size_t i = 0; i < hosts.size(); ++i) {
        own[i] = dos_own_name(hosts[i]);
        wide[i] = dos_wide_alias(hosts[i]);
        claims.push_back({own[i], i});
        if (wide[i] != own[i]) {
            claims.push_back({wide[i], i});
        }
    }
    std::stable_sort(
        claims.begin(), claims.end(),
        [](const claim &a, const claim &b) { return a.name < b.name; });
    // The first claim of name and how many there are.
    auto claims_of = [&](const fcb_name &name, size_t *count) {
        auto first =
            std::lower_bound(claims.begin(), claims.end(), name,
                             [](const claim &c, const fcb_name &wanted) {
                                 return c.name < wanted;
                             });
        auto last = first;
        while (last != claims.end() && last->name == name) {
            ++last;
        }
        *count = static_cast<size_t>(last - first);
        return first;
    };
    std::vector<dos_name_choice> shown;
    shown.reserve(hosts.size());
    auto show = [&](const fcb_name &name, size_t host) {
        size_t count = 0;
        auto first = claims_of(name, &count);
        if (count == 1) {
            shown.push_back({name, host, false, wide[host]});
            return true;
        }
        if (!first->shown) {
            first->shown = true;
            shown.push_back({name, first->host, true, wide[first->host]});
        }
        return false;
    };
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!show(own[i], i)) {
            show(wide[i], i);
        }
    }
    return shown;
}
