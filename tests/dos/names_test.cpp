// How host names show on DOS: valid names in upper case, aliases for the
// rest, stable whatever else the directory holds.
#include "dos/names/dos_names.h"
#include "dos_fixture.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace
{

std::string alias_of(const std::string &host)
{
    return dos_name_text(dos_alias(host));
}

std::string wide_alias_of(const std::string &host)
{
    return dos_name_text(dos_wide_alias(host));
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
    struct row {
        const char *host;
        const char *alias;
        const char *wide;
    };
    const row rows[] = {
        {"Long File Name.exe", "^LO~[0-9A-Z]{5}\\.EXE$",
         "^L~[0-9A-Z]{6}\\.EXE$"},
        {"name.html", "^NA~[0-9A-Z]{5}\\.HTM$", "^N~[0-9A-Z]{6}\\.HTM$"},
        {"a.b.c", "^AB~[0-9A-Z]{5}\\.C$", "^A~[0-9A-Z]{6}\\.C$"},
        {".profile", "^PR~[0-9A-Z]{5}$", "^P~[0-9A-Z]{6}$"},
        {".bashrc.bak", "^BA~[0-9A-Z]{5}\\.BAK$", "^B~[0-9A-Z]{6}\\.BAK$"},
        {"caf\xc3\xa9.txt", "^CA~[0-9A-Z]{5}\\.TXT$", "^C~[0-9A-Z]{6}\\.TXT$"},
        {"\x1b[31m", "^31~[0-9A-Z]{5}$", "^3~[0-9A-Z]{6}$"},
        {"+++", "^~[0-9A-Z]{5}$", "^~[0-9A-Z]{6}$"},
        {"~~ tilde.exe", "^~~~[0-9A-Z]{5}\\.EXE$", "^~~[0-9A-Z]{6}\\.EXE$"},
        // A valid name has a wider alias as well.
        {"foo.exe", "^FO~[0-9A-Z]{5}\\.EXE$", "^F~[0-9A-Z]{6}\\.EXE$"},
    };
    for (const row &r : rows) {
        std::string alias = alias_of(r.host);
        std::string wide = wide_alias_of(r.host);
        EXPECT_TRUE(std::regex_match(alias, std::regex(r.alias)))
            << r.host << " -> " << alias;
        EXPECT_TRUE(std::regex_match(wide, std::regex(r.wide)))
            << r.host << " -> " << wide;
        EXPECT_TRUE(is_valid_dos_name(alias)) << alias;
        EXPECT_TRUE(is_valid_dos_name(wide)) << wide;
        EXPECT_TRUE(dos_name_may_be_wide_alias(dos_wide_alias(r.host))) << wide;
        if (r.host[0] != '~') { // "~~~" has both forms
            EXPECT_FALSE(dos_name_may_be_wide_alias(dos_alias(r.host)))
                << alias;
        }
    }
    // The hash is of the whole name and of nothing else.
    EXPECT_EQ(alias_of("Long File Name.exe"), alias_of("Long File Name.exe"));
    EXPECT_NE(alias_of("Program 9.exe"), alias_of("Program 18.exe"));
    EXPECT_EQ(dos_name_text(dos_own_name("readme.txt")), "README.TXT");
    EXPECT_EQ(dos_own_name("Long File Name.exe"),
              dos_alias("Long File Name.exe"));
}

// 100 long names with one prefix and extension share an alias with a
// chance of about 1 in 12,000 (n(n-1)/2 pairs over 36^5 values): over 400
// such directories, drawn from 40,000 names, hardly a pair may share one.
TEST(dos_names, aliases_of_one_prefix_rarely_meet)
{
    int shared = 0;
    for (int directory = 0; directory < 400; ++directory) {
        std::set<std::string> in_directory;
        for (int i = 0; i < 100; ++i) {
            std::string host =
                "Program " + std::to_string(directory * 100 + i) + ".exe";
            if (!in_directory.insert(alias_of(host)).second) {
                ++shared;
            }
        }
    }
    // The expected count is 400 / 12,200, about 0.03.
    EXPECT_LE(shared, 1);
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
    std::vector<dos_name_choice> names = assign_dos_names(hosts);
    std::set<std::string> distinct;
    std::set<size_t> shown_hosts;
    for (const dos_name_choice &choice : names) {
        std::string text = dos_name_text(choice.name);
        EXPECT_TRUE(is_valid_dos_name(text)) << text;
        EXPECT_TRUE(distinct.insert(text).second) << text;
        if (!choice.ambiguous) {
            EXPECT_TRUE(shown_hosts.insert(choice.host).second);
            EXPECT_EQ(choice.name, dos_own_name(hosts[choice.host]));
        }
        if (hosts[choice.host] == "IMG_0~00.JPE") {
            EXPECT_EQ(text, "IMG_0~00.JPE");
        }
    }
    EXPECT_EQ(shown_hosts.size(), hosts.size());
    // The same set gives the same names again.
    std::vector<dos_name_choice> again = assign_dos_names(hosts);
    ASSERT_EQ(again.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(again[i].name, names[i].name);
        EXPECT_EQ(again[i].host, names[i].host);
    }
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
    std::string alias = alias_of("Long File Name.exe");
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

// Two long names whose aliases are the same.
std::pair<std::string, std::string> colliding_pair(const std::string &stem)
{
    std::map<std::string, std::string> by_alias;
    for (int i = 0;; ++i) {
        std::string name = stem + std::to_string(i) + ".exe";
        auto [at, fresh] = by_alias.emplace(alias_of(name), name);
        if (!fresh) {
            return {std::min(at->second, name), std::max(at->second, name)};
        }
    }
}

// A name that more than one host name answers to stands for none of them:
// it shows once as an ordinary file (archive, not system: a walk of the
// drive tries it and reports it unreadable) that cannot be opened or
// deleted, and each of the host names shows under its wider alias.
TEST_F(dos_listing, a_name_two_host_names_answer_to_stands_for_neither)
{
    auto [first, second] = colliding_pair("Program ");
    struct pair_case {
        std::string a, b;   // host names
        std::string shared; // the DOS name both answer to
    };
    const pair_case cases[] = {
        {"FOO.EXE", "foo.exe", "FOO.EXE"},
        {first, second, alias_of(first)},
        // A host name that holds another's alias as its own valid name.
        {alias_of("Long File Name.exe"), "Long File Name.exe",
         alias_of("Long File Name.exe")},
        // ... or its wider alias.
        {wide_alias_of("bar.exe"), "bar.exe", wide_alias_of("bar.exe")},
    };
    for (const pair_case &c : cases) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directory(root);
        start();
        write_host(c.a, "a");
        write_host(c.b, "b");
        std::string shared = "C:\\" + c.shared;
        EXPECT_EQ(attribute_of(shared), 0x20) << c.shared;
        EXPECT_EQ(file_exists(shared.c_str()), 1) << c.shared;
        EXPECT_EQ(read_dos(shared), "<error 5>") << c.shared;
        EXPECT_EQ(dos_call(0x41, 0, shared.c_str()), 5) << c.shared;
        EXPECT_EQ(dos_call(0x3C, 0, shared.c_str()), 5) << c.shared;
        EXPECT_TRUE(host_exists(c.a) && host_exists(c.b));
        EXPECT_EQ(read_host(c.a), "a");
        EXPECT_EQ(read_host(c.b), "b");
        // A search for files finds the two under wider aliases, and the
        // shared name, once.
        std::vector<std::string> files = list("*.*", 0x20);
        std::vector<std::string> expected = {wide_alias_of(c.a),
                                             wide_alias_of(c.b), c.shared};
        std::sort(expected.begin(), expected.end());
        if (c.shared == wide_alias_of(c.b)) {
            // bar.exe still has its own name; the literal file its wider
            // alias.
            expected = {dos_name_text(dos_own_name(c.b)), wide_alias_of(c.a),
                        c.shared};
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(files, expected) << c.shared;
        // With system entries too, the shared name shows only once.
        std::vector<std::string> all = list("*.*", 0x27);
        EXPECT_EQ(std::count(all.begin(), all.end(), c.shared), 1) << c.shared;
        for (const std::string &name : files) {
            if (name == c.shared) {
                continue;
            }
            std::string got = read_dos("C:\\" + name);
            EXPECT_TRUE(got == "a" || got == "b") << name << ": " << got;
        }
    }
}

// Directories that are case twins: a path through the name both answer to
// reaches neither (5, not "not found"), each wider alias reaches its own.
TEST_F(dos_listing, a_path_through_a_shared_directory_name_reaches_neither)
{
    make_directory("sub");
    make_directory("SUB");
    write_host("sub/X.TXT", "lower");
    write_host("SUB/X.TXT", "upper");
    EXPECT_EQ(read_dos("SUB\\X.TXT"), "<error 5>");
    EXPECT_EQ(file_exists("SUB\\X.TXT"), 1);
    EXPECT_EQ(list("SUB\\*.*"), std::vector<std::string>{});
    EXPECT_EQ(dos_call(0x3C, 0, "SUB\\NEW.TXT"), 5);
    EXPECT_EQ(read_dos(wide_alias_of("sub") + "\\X.TXT"), "lower");
    EXPECT_EQ(read_dos(wide_alias_of("SUB") + "\\X.TXT"), "upper");
    // The shared name shows as an ordinary file that cannot be read.
    EXPECT_EQ(list("*.*", 0x10),
              (std::vector<std::string>{
                  "SUB", std::min(wide_alias_of("sub"), wide_alias_of("SUB")),
                  std::max(wide_alias_of("sub"), wide_alias_of("SUB"))}));
}

// Names as they come and go between runs: no DOS name ever comes to stand
// for another file, and a wider alias answers for its file for good.
TEST_F(dos_listing, names_stay_with_their_files_as_others_come_and_go)
{
    auto [first, second] = colliding_pair("Program ");
    struct step {
        std::vector<std::string> add;    // host names written (content: name)
        std::vector<std::string> remove; // host names removed
        // DOS name -> the host name it reads, or "" for one that cannot be
        // opened, or "-" for none.
        std::vector<std::pair<std::string, std::string>> expect;
    };
    const std::string own_first = alias_of(first);
    const step steps[] = {
        {{first}, {}, {{own_first, first}, {wide_alias_of(first), first}}},
        {{second},
         {},
         {{own_first, ""},
          {wide_alias_of(first), first},
          {wide_alias_of(second), second}}},
        {{},
         {second},
         {{own_first, first},
          {wide_alias_of(first), first},
          {wide_alias_of(second), "-"}}},
        {{"foo.exe"}, {}, {{"FOO.EXE", "foo.exe"}}},
        {{"FOO.EXE"},
         {},
         {{"FOO.EXE", ""},
          {wide_alias_of("foo.exe"), "foo.exe"},
          {wide_alias_of("FOO.EXE"), "FOO.EXE"}}},
        {{},
         {"FOO.EXE"},
         {{"FOO.EXE", "foo.exe"},
          {wide_alias_of("foo.exe"), "foo.exe"},
          {wide_alias_of("FOO.EXE"), "-"}}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        for (const std::string &name : steps[i].add) {
            write_host(name, name);
        }
        for (const std::string &name : steps[i].remove) {
            std::filesystem::remove(host(name));
        }
        start();
        for (const auto &[dos, expected] : steps[i].expect) {
            std::string got = read_dos("C:\\" + dos);
            if (expected.empty()) {
                EXPECT_EQ(got, "<error 5>") << "step " << i << ": " << dos;
            } else if (expected == "-") {
                EXPECT_EQ(got, "<error 2>") << "step " << i << ": " << dos;
            } else {
                EXPECT_EQ(got, expected) << "step " << i << ": " << dos;
            }
        }
    }
}

} // namespace
