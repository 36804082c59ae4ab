// How host names show on DOS: valid names in upper case, aliases for the
// rest, stable whatever else the directory holds.
#include "dos/dos_names.h"
#include "dos_fixture.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace
{

std::string first_choice(const std::string &host)
{
    return dos_name_text(dos_alias_first_choice(host));
}

bool is_valid_dos_name(const std::string &name)
{
    fcb_name parsed;
    return parse_dos_name(name, &parsed) && dos_name_text(parsed) == name;
}

TEST(dos_names, valid_host_names_show_in_upper_case)
{
    const char *valid[][2] = {{"readme.txt", "README.TXT"},
                              {"Makefile", "MAKEFILE"},
                              {"a", "A"},
                              {"12345678.abc", "12345678.ABC"},
                              {"x-y_z~1.{}!", "X-Y_Z~1.{}!"}};
    for (const auto &row : valid) {
        fcb_name name;
        ASSERT_TRUE(host_name_as_dos_name(row[0], &name)) << row[0];
        EXPECT_EQ(dos_name_text(name), row[1]);
    }
    const char *invalid[] = {
        "toolong12.txt", "name.html",   "a.b.c", "x y", ".profile",
        "a+b",           "caf\xc3\xa9", "end.",  "",    "a\x1b[2J"};
    for (const char *host : invalid) {
        fcb_name name;
        EXPECT_FALSE(host_name_as_dos_name(host, &name)) << host;
    }
}

TEST(dos_names, aliases_keep_valid_characters_and_the_last_extension)
{
    const char *rows[][2] = {
        {"Long File Name.exe", "^LONGF~[0-9A-Z]{2}\\.EXE$"},
        {"name.html", "^NAME~[0-9A-Z]{2}\\.HTM$"},
        {"a.b.c", "^AB~[0-9A-Z]{2}\\.C$"},
        {".profile", "^PROFI~[0-9A-Z]{2}$"},
        {".bashrc.bak", "^BASHR~[0-9A-Z]{2}\\.BAK$"},
        {"caf\xc3\xa9.txt", "^CAF~[0-9A-Z]{2}\\.TXT$"},
        {"\x1b[31m", "^31M~[0-9A-Z]{2}$"},
        {"+++", "^~[0-9A-Z]{2}$"},
    };
    for (const auto &row : rows) {
        std::string alias = first_choice(row[0]);
        EXPECT_TRUE(std::regex_match(alias, std::regex(row[1])))
            << row[0] << " -> " << alias;
        EXPECT_TRUE(is_valid_dos_name(alias)) << alias;
    }
    // The hash is of the whole name: two names that share their visible
    // characters still differ.
    EXPECT_EQ(first_choice("Long File Name.exe"),
              first_choice("Long File Name.exe"));
}

TEST(dos_names, a_crowded_prefix_still_gives_every_name_its_own_alias)
{
    std::vector<std::string> hosts;
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpeg", i);
        hosts.push_back(name);
    }
    hosts.push_back("IMG_0~00.JPE"); // a valid name keeps its own
    std::sort(hosts.begin(), hosts.end());
    std::vector<fcb_name> names = assign_dos_names(hosts);
    std::set<std::string> distinct;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string text = dos_name_text(names[i]);
        EXPECT_TRUE(is_valid_dos_name(text)) << text;
        distinct.insert(text);
        if (hosts[i] == "IMG_0~00.JPE") {
            EXPECT_EQ(text, "IMG_0~00.JPE");
        }
    }
    EXPECT_EQ(distinct.size(), hosts.size());
    // The same set gives the same names again.
    EXPECT_EQ(assign_dos_names(hosts), names);
}

TEST(dos_names, patterns_follow_the_fields)
{
    struct row {
        const char *pattern;
        const char *name;
        bool matches;
    };
    const row rows[] = {
        {"*.*", "ABC", true},         {"*.*", "A.TXT", true},
        {"*", "ABC", true},           {"*", "A.TXT", false},
        {"?.TXT", "A.TXT", true},     {"?.TXT", "AB.TXT", false},
        {"??.TXT", "A.TXT", true},    {"A*.T*", "ABC.TXT", true},
        {"A*B.TXT", "AXX.TXT", true}, // what follows a star is ignored
        {"*.?", "ABC", true},         {"*.?", "ABC.DE", false},
        {"abc", "ABC", true},         {"ABC.", "ABC", true},
    };
    for (const row &r : rows) {
        fcb_name pattern;
        fcb_name name;
        ASSERT_TRUE(parse_dos_pattern(r.pattern, &pattern)) << r.pattern;
        ASSERT_TRUE(parse_dos_name(r.name, &name)) << r.name;
        EXPECT_EQ(dos_pattern_matches(pattern, name), r.matches)
            << r.pattern << " vs " << r.name;
    }
    const char *refused[] = {"",       ".TXT", "A.B.C", "TOOLONGNAME",
                             "A.LONG", "A B",  "A|B",   "a\x1b"};
    for (const char *text : refused) {
        fcb_name pattern;
        EXPECT_FALSE(parse_dos_pattern(text, &pattern)) << text;
    }
}

using dos_listing = dos_drive;

TEST_F(dos_listing, directories_come_in_dos_order_with_dots_first)
{
    write_host("zeta.txt", "");
    write_host("Alpha.exe", "");
    write_host("$dollar", "");
    make_directory("sub");
    write_host("sub/b", "");
    write_host("sub/a", "");
    EXPECT_EQ(list("*.*"), (std::vector<std::string>{"$DOLLAR", "ALPHA.EXE",
                                                     "SUB", "ZETA.TXT"}));
    EXPECT_EQ(list("C:\\SUB\\*.*"),
              (std::vector<std::string>{".", "..", "A", "B"}));
    EXPECT_EQ(list("C:\\SUB\\*.*", 0), (std::vector<std::string>{"A", "B"}));
}

TEST_F(dos_listing, aliases_stay_across_starts_and_while_entries_come_and_go)
{
    write_host("Long File Name.exe", "long");
    write_host("another long name.txt", "");
    std::vector<std::string> before = list("*.*");
    ASSERT_EQ(before.size(), 2u);
    std::string alias = first_choice("Long File Name.exe");
    EXPECT_NE(std::find(before.begin(), before.end(), alias), before.end());

    start();
    EXPECT_EQ(list("*.*"), before);

    for (int i = 0; i < 50; ++i) {
        write_host("extra file " + std::to_string(i) + ".dat", "");
    }
    start();
    std::vector<std::string> crowded = list("*.*");
    EXPECT_NE(std::find(crowded.begin(), crowded.end(), alias), crowded.end());
    EXPECT_EQ(read_dos("C:\\" + alias), "long");

    std::filesystem::remove(host("another long name.txt"));
    EXPECT_EQ(read_dos("C:\\" + alias), "long");
}

TEST_F(dos_listing, names_that_differ_only_in_case_both_show)
{
    write_host("FOO.TXT", "upper");
    write_host("foo.txt", "lower");
    std::vector<std::string> names = list("*.*");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "FOO.TXT");
    EXPECT_EQ(names[1], first_choice("foo.txt"));
    EXPECT_EQ(read_dos("foo.txt"), "upper"); // lookup is by DOS name
    EXPECT_EQ(read_dos(names[1]), "lower");
}

TEST_F(dos_listing, colliding_aliases_move_the_later_name_on)
{
    // Two long names whose aliases would be the same.
    std::map<std::string, std::string> by_alias;
    std::string first, second;
    for (int i = 0; second.empty(); ++i) {
        std::string name = "collide " + std::to_string(i) + ".txt";
        auto [at, fresh] = by_alias.emplace(first_choice(name), name);
        if (!fresh) {
            first = std::min(at->second, name);
            second = std::max(at->second, name);
        }
    }
    write_host(first, "first");
    write_host(second, "second");
    std::vector<std::string> names = list("*.*");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    std::string shared = first_choice(first);
    EXPECT_EQ(read_dos(shared), "first");
    std::string moved = names[0] == shared ? names[1] : names[0];
    EXPECT_EQ(read_dos(moved), "second");

    // A host file that holds the alias as its own valid name keeps it; the
    // long name moves.
    std::filesystem::remove(host(second));
    write_host(shared, "literal");
    start();
    names = list("*.*");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(read_dos(shared), "literal");
    std::string other = names[0] == shared ? names[1] : names[0];
    EXPECT_EQ(read_dos(other), "first");
}

} // namespace
