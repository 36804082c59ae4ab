// DOS names: the 8.3 form, the aliases under which host names that are no
// DOS names appear, and the matching of search patterns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A name as DOS keeps it: 8 characters of name and 3 of extension, upper
// case, padded with spaces. "." and ".." stand as themselves, padded.
using fcb_name = std::array<char, 11>;

bool is_dos_name_character(unsigned char c);

// A component typed in a path ("name.ext", any case, a trailing dot
// allowed); false when it is no valid 8.3 name. "." and ".." are no names.
bool parse_dos_name(std::string_view text, fcb_name *name);

// A search pattern: "*" fills the rest of its field with "?", "?" stays.
// "." and ".." match the directory's own entries.
bool parse_dos_pattern(std::string_view text, fcb_name *pattern);

// "?" matches one character or the padding.
bool dos_pattern_matches(const fcb_name &pattern, const fcb_name &name);
bool dos_pattern_has_wildcards(const fcb_name &pattern);

// "NAME.EXT", or "NAME" without an extension.
std::string dos_name_text(const fcb_name &name);

// Directory order: "." and ".." first, then by name and extension.
bool dos_name_less(const fcb_name &left, const fcb_name &right);

fcb_name dos_dot_name(bool parent);

// True when the host name is a valid DOS name in some case (1-8
// characters, optionally a dot and 1-3 characters); its upper-case form.
bool host_name_as_dos_name(std::string_view host, fcb_name *name);

// The name a host name shows under when no other host name answers to it:
// its upper-case form when it is a valid DOS name, else its alias. Each
// depends on the host name alone.
fcb_name dos_own_name(std::string_view host);
// Up to 2 valid characters of the name, "~", 5 hash characters, up to 3 of
// the last extension: "Long File Name.exe" is "LO~M8W46.EXE".
fcb_name dos_alias(std::string_view host);
// The wider alias, from other bits of the same hash: 1 character, "~", 6
// hash characters: "L~Q1WKPA.EXE". Every host name answers to it, shown or
// not, so a record made under it stays good as other names come and go.
fcb_name dos_wide_alias(std::string_view host);
// Whether a name has the form of a wider alias (so a lookup that misses
// must ask whether some host name answers to it).
bool dos_name_may_be_wide_alias(const fcb_name &name);

// A name shown in a directory, and the host name behind it. An ambiguous
// name is one that more than one host name answers to (case twins, or two
// names whose aliases collide): it is never resolved to any of them, and
// host is the first of them in byte order.
struct dos_name_choice {
    fcb_name name;
    size_t host;
    bool ambiguous;
    fcb_name wide; // the wider alias of the host name
};

// The names of one directory's host names, which must come sorted in byte
// order and without duplicates; each name once. A host name shows under
// its own name when no other host name answers to that; else the name
// shows as ambiguous and the host name under its wider alias (or, should
// that be shared too, not at all). Depends on the set of names alone.
std::vector<dos_name_choice>
assign_dos_names(const std::vector<std::string> &hosts);
