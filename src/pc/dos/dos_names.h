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

// The DOS names of one directory's host names, which must come sorted in
// byte order and without duplicates. Depends on the set of names alone.
std::vector<fcb_name> assign_dos_names(const std::vector<std::string> &hosts);

// The alias of a host name at probe step 0 (what it shows as when nothing
// collides with it).
fcb_name dos_alias_first_choice(std::string_view host);
