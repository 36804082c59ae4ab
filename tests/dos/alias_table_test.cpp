// The names version 1.10 shows for host names, pinned: baselines record
// these names, so a change of the rule would leave every long name of
// every stored baseline unchecked. The expected names are written out
// here, worked out apart from the DOS's own code (64-bit FNV-1a of the
// host name's bytes, the splitmix64 finalizer, base 36), never computed
// by the code under test.
#include "dos_fixture.h"

#include "dos/names/dos_names.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

struct pinned_name {
    const char *host;
    const char *shown; // its own name: itself in upper case, or its alias
    const char *wide;  // its wider alias
};

// clang-format off
const pinned_name PINNED[] = {
    {"Long File Name.exe", "LO~M8W46.EXE", "L~Q1WKPA.EXE"},
    {"LONG FILE NAME.EXE", "LO~KF7P4.EXE", "L~S0BSCJ.EXE"},
    {".profile", "PR~9XRA4", "P~K5QU3S"},
    {"index.html", "IN~O73ZB.HTM", "I~N8JP4M.HTM"},
    {"readme.txt", "README.TXT", "R~6UJH9Q.TXT"},
    {"README.TXT", "README.TXT", "R~6E5664.TXT"},
    {"GAME.EXE", "GAME.EXE", "G~57PNUX.EXE"},
    {"game.exe", "GAME.EXE", "G~Q1ICPF.EXE"},
    {"Program 18.exe", "PR~EQNZO.EXE", "P~51I8BZ.EXE"},
    {"x.y.z", "XY~9A9EZ.Z", "X~GPKF1X.Z"},
    {"archive.tar.gz", "AR~W8GET.GZ", "A~9YA0N7.GZ"},
    {"LONGFILENAME.TXT", "LO~ML6ZQ.TXT", "L~52XA59.TXT"},
    {"name.", "NA~8WF1X", "N~XJWL9F"},
    {".hidden.cfg", "HI~L3FTU.CFG", "H~TB82SQ.CFG"},
    {"a", "A", "A~I978JN"},
    {"Ärger.exe", "RG~E3DSJ.EXE", "R~QKVIFU.EXE"},
    {"foo bar", "FO~TJYGJ", "F~WD20RM"},
    {"setup.exe~", "SE~C2BUA.EXE", "S~HL6JNM.EXE"},
    {"~$temp.doc", "~$TEMP.DOC", "~~7LBVIO.DOC"},
    {"COMMAND.COM", "COMMAND.COM", "C~XIV0S4.COM"},
    {"...", "~C1BA0", "~5G0CEF"},
    {".a.b", "A~WBXSD.B", "A~4L1GW7.B"},
};
// clang-format on

TEST(dos_alias_table, every_host_name_has_the_names_version_1_10_gave_it)
{
    for (const pinned_name &pinned : PINNED) {
        EXPECT_EQ(dos_name_text(dos_own_name(pinned.host)), pinned.shown)
            << pinned.host;
        EXPECT_EQ(dos_name_text(dos_wide_alias(pinned.host)), pinned.wide)
            << pinned.host;
    }
}

class dos_alias_listing : public dos_drive
{
};

// What a search of a directory shows, and what each name opens, for host
// names that collide with no other.
TEST_F(dos_alias_listing, a_directory_shows_the_pinned_names)
{
    const char *const hosts[] = {
        "Long File Name.exe", "index.html", "Program 18.exe",
        "archive.tar.gz",     "x.y.z",      "foo bar"};
    std::vector<std::string> expected;
    for (const char *host : hosts) {
        write_host(host, host);
        for (const pinned_name &pinned : PINNED) {
            if (std::string(pinned.host) == host) {
                expected.push_back(pinned.shown);
                EXPECT_EQ(read_dos(pinned.shown), host);
                EXPECT_EQ(read_dos(pinned.wide), host);
            }
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list("*.*", 0x20), expected);
}

} // namespace
