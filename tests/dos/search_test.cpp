// Find first and find next: patterns, and search records that hold the
// whole search (copies, interleaving, stale records).
#include "dos_fixture.h"

#include <cstring>
#include <filesystem>

namespace
{

using dos_search = dos_drive;
using names = std::vector<std::string>;

// Names compare as fields of 8 and 3 characters. A star fills the rest of its field with question
// marks, and a question mark also matches an unused place.
TEST_F(dos_search, wildcards_fill_their_field)
{
    for (const char *name :
         {"a.txt", "ab.txt", "abc", "b.exe", "abcdefgh.com", "ab.t"}) {
        write_host(name, "");
    }
    struct row {
        const char *pattern;
        names expected;
    };
    // A pattern without an extension asks for an empty one, so "*" finds ABC alone. "*.?" finds
    // AB.T and also ABC, whose extension is empty, but not the three-letter ones. Host names in
    // lower case come back in upper case.
    const row rows[] = {
        {"*.*", {"A.TXT", "AB.T", "AB.TXT", "ABC", "ABCDEFGH.COM", "B.EXE"}},
        {"*", {"ABC"}},
        {"*.", {"ABC"}},
        {"A*.TXT", {"A.TXT", "AB.TXT"}},
        {"?.TXT", {"A.TXT"}},
        {"??.TXT", {"A.TXT", "AB.TXT"}},
        {"*.T", {"AB.T"}},
        {"*.T??", {"A.TXT", "AB.T", "AB.TXT"}},
        {"*.?", {"AB.T", "ABC"}},
        {"????????.???",
         {"A.TXT", "AB.T", "AB.TXT", "ABC", "ABCDEFGH.COM", "B.EXE"}},
        {"abcdefgh.com", {"ABCDEFGH.COM"}},
        {"C:\\B.*", {"B.EXE"}},
        {"Z*.*", {}},
    };
    for (const row &r : rows) {
        EXPECT_EQ(list(r.pattern), r.expected) << r.pattern;
    }
    search_record record{};
    // Each kind of failure has its own code: 3 for a missing directory, 0x0F for a missing drive,
    // 2 for a character not allowed in a name, 0x12 for a valid pattern without a match.
    EXPECT_EQ(search_first("NODIR\\*.*", 0x37, &record), 3);
    EXPECT_EQ(search_first("Q:\\*.*", 0x37, &record), 0x0F);
    EXPECT_EQ(search_first("C:\\A|B.*", 0x37, &record), 2);
    EXPECT_EQ(search_first("NOTHING.*", 0x37, &record), 0x12);
}

TEST_F(dos_search, the_record_holds_name_size_and_attribute)
{
    write_host("data.bin", std::string(1234, 'x'));
    search_record record{};
    ASSERT_EQ(search_first("DATA.BIN", 0x27, &record), 0);
    EXPECT_STREQ(record.name, "DATA.BIN");
    uint32_t size = record.size; // the record is packed: copy its fields
    uint16_t date = record.write_date;
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(record.attribute, 0x20);
    // A DOS date counts months and days from 1, so a real date is never zero.
    EXPECT_NE(date, 0);
    EXPECT_EQ(search_next(&record), 0x12);
}

TEST_F(dos_search, searches_with_records_of_their_own_interleave)
{
    make_directory("one");
    make_directory("two");
    for (const char *name : {"one/a", "one/b", "one/c", "two/x", "two/y"}) {
        write_host(name, "");
    }
    search_record first{};
    search_record second{};
    ASSERT_EQ(search_first("ONE\\*.*", 0, &first), 0);
    ASSERT_EQ(search_first("TWO\\*.*", 0, &second), 0);
    // The names are copied into strings at once, since the next step of a search overwrites the
    // one in its record.
    names seen = {first.name, second.name};
    ASSERT_EQ(search_next(&first), 0);
    seen.emplace_back(first.name);
    // A copy goes on where the original stood, independently of it.
    search_record copy = first;
    ASSERT_EQ(search_next(&second), 0);
    seen.emplace_back(second.name);
    // Both first and its copy stood at B, so each must reach C by itself; a position kept outside
    // the records would have let one of them use up C for the other.
    ASSERT_EQ(search_next(&first), 0);
    seen.emplace_back(first.name);
    ASSERT_EQ(search_next(&copy), 0);
    seen.emplace_back(copy.name);
    EXPECT_EQ(seen, (names{"A", "X", "B", "Y", "C", "C"}));
    EXPECT_EQ(search_next(&first), 0x12);
    EXPECT_EQ(search_next(&first), 0x12); // an ended search stays ended
    EXPECT_EQ(search_next(&second), 0x12);
}

TEST_F(dos_search, stale_records_end_and_never_list_another_directory)
{
    make_directory("dir");
    for (const char *name : {"dir/a", "dir/b", "dir/c"}) {
        write_host(name, "");
    }
    make_directory("other");
    for (const char *name : {"other/p", "other/q", "other/r"}) {
        write_host(name, "");
    }
    search_record record{};
    ASSERT_EQ(search_first("DIR\\*.*", 0, &record), 0);
    // Kept because a failed step may change the record; the second half of the test needs one that
    // still stands at the first entry.
    search_record saved = record;

    // The directory goes, and another takes its name: the search ends with
    // 3, never as if the directory had held no more entries.
    std::filesystem::remove_all(host("dir"));
    EXPECT_EQ(search_next(&record), 3);
    // The old path exists again but is a different directory. A search that went by the path alone
    // would now list P, Q or R.
    std::filesystem::rename(host("other"), host("dir"));
    record = saved;
    EXPECT_EQ(search_next(&record), 3);

    // Garbage, and the records of an earlier start of the DOS.
    search_record garbage{};
    // Bytes that no search has written: the DOS must turn them down with 0x12 rather than act on
    // them.
    std::memset(&garbage, 0x5A, sizeof garbage);
    EXPECT_EQ(search_next(&garbage), 0x12);
    search_record zeros{};
    EXPECT_EQ(search_next(&zeros), 0x12);
    ASSERT_EQ(search_first("DIR\\*.*", 0, &record), 0);
    // A new search does see the directory now bearing the name, so only the old record was stale.
    EXPECT_STREQ(record.name, "P");
    saved = record;
    // The new start must not accept a record from the one before, though the directory it names is
    // still there.
    start();
    EXPECT_EQ(search_next(&saved), 0x12);
}

TEST_F(dos_search, a_directory_that_changes_during_a_search_goes_on_by_name)
{
    make_directory("dir");
    for (const char *name : {"dir/b", "dir/d", "dir/f"}) {
        write_host(name, "");
    }
    search_record record{};
    ASSERT_EQ(search_first("DIR\\*.*", 0, &record), 0);
    EXPECT_STREQ(record.name, "B");
    write_host("dir/a", ""); // before the position: not seen
    write_host("dir/c", ""); // after it: seen
    // D would have been the next entry after B; its loss must neither end the search nor make it
    // skip C.
    std::filesystem::remove(host("dir/d"));
    names rest;
    // The position is a place in name order, so after B come C, new as it is, and F; A sorts
    // before B and is passed over.
    while (search_next(&record) == 0) {
        rest.emplace_back(record.name);
    }
    EXPECT_EQ(rest, (names{"C", "F"}));
}

TEST_F(dos_search, directories_show_with_their_bit_and_dots_in_subdirectories)
{
    make_directory("sub/inner");
    write_host("sub/file.exe", "");
    // The 0x10 adds directories to the ordinary files, which show without it too; the next line
    // has no such bit and loses the dots and INNER.
    EXPECT_EQ(list("SUB\\*.*", 0x10), (names{".", "..", "FILE.EXE", "INNER"}));
    EXPECT_EQ(list("SUB\\*.*", 0x20), (names{"FILE.EXE"}));
    EXPECT_EQ(list("*.*", 0x10), (names{"SUB"})); // a root has no dots
    // The dots can also be asked for by name, and a lone "." matches itself only, not "..".
    EXPECT_EQ(list("SUB\\.", 0x10), (names{"."}));
    EXPECT_EQ(attribute_of("SUB\\..", 0x10), 0x10);
}

} // namespace
