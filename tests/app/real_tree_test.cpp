// The whole cycle on a tree that no one here wrote: the programs and
// libraries that a Debian package installs.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

// nsis's stubs, plug-ins and interfaces: tools/install_deps.sh installs it.
const char *const package_tree = "/usr/share/nsis";

// The extension is compared in upper case with its dot, so "setup.exe" counts as a program, while
// a name without an extension gives an empty string and does not.
bool has_program_extension(const fs::path &path)
{
    std::string extension = path.extension().string();
    // std::toupper is undefined for negative values other than EOF, so the lambda takes each
    // character as unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return extension == ".EXE" || extension == ".COM" || extension == ".OVL" ||
           extension == ".OVR";
}

TEST(RealTree, AnalyseCheckChangeOneByteCheckAgain)
{
    if (!fs::is_directory(package_tree)) {
        GTEST_SKIP() << package_tree
                     << " is missing: install the nsis package "
                        "(tools/install_deps.sh does so where it can)";
    }
    temp_dir dir;
    // The tests write only to this copy; the installed package keeps its bytes.
    fs::copy(package_tree, dir / "NSIS", fs::copy_options::recursive);
    // The stubs and the plug-ins, under program names of 8.3 form.
    make_directory(dir / "PROGS");
    int program_count = 0;
    int copies = 0;
    // PROGS lies beside NSIS, not inside it, so the walk never meets the copies it makes.
    for (const auto &entry : fs::recursive_directory_iterator(dir / "NSIS")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        if (has_program_extension(entry.path())) {
            ++program_count;
        }
        std::string parent = entry.path().parent_path().filename().string();
        // This test is separate from the one above, so an .exe file in Stubs adds two to
        // program_count: itself and its copy. A .dll outside Stubs adds one, for the copy only.
        if (entry.path().extension() == ".dll" || parent == "Stubs") {
            char name[16];
            std::snprintf(name, sizeof name, "P%03d.EXE", copies++);
            fs::copy_file(entry.path(), fs::path(dir / "PROGS") / name);
            ++program_count;
        }
    }
    // Numbers start at 0, so eleven copies reach P010.EXE. This guarantees the P007.EXE that is
    // changed below, whichever file the unordered walk gave that name.
    ASSERT_GT(copies, 10);

    run_request request;
    request.directory = dir.path();
    request.arguments = {"/A"};
    run_result result = run_quelor(request);
    ASSERT_EQ(result.status, 0) << result.out;
    std::vector<std::string> records =
        output_lines(read_file(dir / "QUELOR.CFG"));
    EXPECT_EQ(static_cast<int>(records.size()), program_count);
    std::string analysed =
        "Analyzed " + std::to_string(program_count) + " Files.";
    EXPECT_NE(result.out.find(analysed), std::string::npos) << result.out;

    request.arguments = {"/C"};
    result = run_quelor(request);
    std::vector<std::string> lines = window_lines(result.out);
    EXPECT_TRUE(has_line(lines, analysed)) << result.out;
    EXPECT_TRUE(has_line(lines, "Found 0 Infected or Altered Files."));
    EXPECT_EQ(result.status, 0);

    // One byte in the middle of one program.
    std::string target = dir / "PROGS/P007.EXE";
    std::string bytes = read_file(target);
    // Flipping one bit always yields a different byte (0x41 becomes 0x45) and keeps the file's
    // length, so only the content can give the change away.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 4);
    write_file(target, bytes);
    // Answers the prompt for the altered file with (I)gnore. The earlier check needed no key, as
    // it found nothing to ask about.
    request.input = "i";
    result = run_quelor(request);
    lines = window_lines(result.out);
    // Counting the reports catches a false alarm on another file, which has_line alone would miss.
    int reported = 0;
    for (const std::string &line : lines) {
        if (line.find(" has been altered!") != std::string::npos) {
            ++reported;
            EXPECT_EQ(line, CHECK_MARK " PROGS\\P007.EXE has been altered!");
        }
    }
    EXPECT_EQ(reported, 1) << result.out;
    EXPECT_TRUE(has_line(lines, analysed));
    EXPECT_TRUE(has_line(lines, "Found 1 Infected or Altered Files."));
    EXPECT_EQ(result.status, 1);
}

} // namespace
