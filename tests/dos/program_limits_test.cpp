// The program itself under the descriptor limits users run with: /A of a
// tree of 500 program files four directories deep (2,000 directories)
// records every file, /C of it unchanged checks every record and reports
// nothing, and with ten files altered reports exactly those ten. Each run
// is the built executable in a child whose limit is set before it
// starts, with no descriptor inherited but the standard three.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class program_under_limits : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quelor_limits_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        tree = base + "/tree";
        for (int i = 0; i < FILES; ++i) {
            std::string directory =
                tree + "/A" + std::to_string(i) + "/B" + std::to_string(i) +
                "/C" + std::to_string(i) + "/D" + std::to_string(i);
            fs::create_directories(directory);
            std::ofstream(directory + "/F.EXE", std::ios::binary)
                << "program " << i << std::string(100 + i % 50, 'x');
        }
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Runs the program in work with argument, descriptors at most, "I"
    // answered to every prompt; its standard output.
    std::string run(const std::string &work, const char *argument,
                    rlim_t descriptors)
    {
        fs::create_directories(work);
        std::string input = base + "/answers";
        std::ofstream(input) << std::string(2000, 'I');
        std::string output = work + "/output";
        std::string drive = "--drive=D=" + tree;
        pid_t child = fork();
        if (child == 0) {
            int in = open(input.c_str(), O_RDONLY);
            int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || chdir(work.c_str()) != 0) {
                _exit(126);
            }
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            closefrom(3);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = descriptors;
            setrlimit(RLIMIT_NOFILE, &limit);
            execl(QUELOR_EXECUTABLE, QUELOR_EXECUTABLE, "--display=text",
                  drive.c_str(), argument, static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << argument;
        std::ifstream file(output);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static size_t lines_of(const std::string &path)
    {
        std::ifstream file(path);
        size_t count = 0;
        for (std::string line; std::getline(file, line);) {
            count += line.empty() ? 0 : 1;
        }
        return count;
    }

    // The files that a check reported altered.
    static std::set<std::string> reported(const std::string &output)
    {
        std::set<std::string> found;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find("D:\\");
            size_t end = line.find(" has been altered!");
            if (at != std::string::npos && end != std::string::npos) {
                found.insert(line.substr(at, end - at));
            }
        }
        return found;
    }

    static constexpr int FILES = 500;
    std::string base;
    std::string tree;
};

constexpr rlim_t LIMITS[] = {16, 24, 32, 64, 1024};

TEST_F(program_under_limits, every_file_is_recorded_and_checked)
{
    std::string baseline = base + "/recorded";
    std::string output = run(baseline, "/AD:", 1 << 16);
    ASSERT_NE(output.find("Analyzed 500 Files."), std::string::npos) << output;
    ASSERT_EQ(lines_of(baseline + "/QUELOR.CFG"), static_cast<size_t>(FILES));
    for (rlim_t limit : LIMITS) {
        std::string work = base + "/a" + std::to_string(limit);
        output = run(work, "/AD:", limit);
        EXPECT_NE(output.find("Analyzed 500 Files."), std::string::npos)
            << limit << " descriptors:\n"
            << output.substr(output.size() > 400 ? output.size() - 400 : 0);
        EXPECT_EQ(lines_of(work + "/QUELOR.CFG"), static_cast<size_t>(FILES))
            << limit << " descriptors";
    }
    // Unchanged: every record checked, nothing reported.
    for (rlim_t limit : LIMITS) {
        std::string work = base + "/c" + std::to_string(limit);
        fs::create_directories(work);
        fs::copy_file(baseline + "/QUELOR.CFG", work + "/QUELOR.CFG");
        output = run(work, "/CD:", limit);
        EXPECT_NE(output.find("Analyzed 500 Files."), std::string::npos)
            << limit << " descriptors:\n"
            << output.substr(output.size() > 400 ? output.size() - 400 : 0);
        EXPECT_NE(output.find("Found 0 Infected or Altered Files."),
                  std::string::npos)
            << limit << " descriptors";
        EXPECT_EQ(reported(output).size(), 0u) << limit << " descriptors";
    }
    // Ten altered: exactly those ten.
    std::set<std::string> altered;
    for (int i = 7; i < 7 + 10 * 49; i += 49) {
        std::string n = std::to_string(i);
        std::ofstream(tree + "/A" + n + "/B" + n + "/C" + n + "/D" + n +
                          "/F.EXE",
                      std::ios::app)
            << "altered";
        altered.insert("D:\\A" + n + "\\B" + n + "\\C" + n + "\\D" + n +
                       "\\F.EXE");
    }
    ASSERT_EQ(altered.size(), 10u);
    for (rlim_t limit : LIMITS) {
        std::string work = base + "/altered" + std::to_string(limit);
        fs::create_directories(work);
        fs::copy_file(baseline + "/QUELOR.CFG", work + "/QUELOR.CFG");
        output = run(work, "/CD:", limit);
        EXPECT_NE(output.find("Analyzed 500 Files."), std::string::npos)
            << limit << " descriptors";
        EXPECT_NE(output.find("Found 10 Infected or Altered Files."),
                  std::string::npos)
            << limit << " descriptors";
        EXPECT_EQ(reported(output), altered) << limit << " descriptors";
    }
}

} // namespace

namespace
{

// A name that two host names answer to (case twins) is an ordinary file
// to /A, which tries it and reports that it cannot read it: neither file
// goes unguarded without a word, and each is recorded under its wider
// alias.
TEST_F(program_under_limits, a_case_twin_is_tried_and_reported_unreadable)
{
    std::ofstream(tree + "/GAME.EXE") << "one";
    std::ofstream(tree + "/game.exe") << "the other";
    std::string work = base + "/twins";
    std::string output = run(work, "/AD:", 1 << 16);
    EXPECT_NE(output.find("Error, cannot read D:\\GAME.EXE."),
              std::string::npos)
        << output.substr(0, 600);
    EXPECT_EQ(lines_of(work + "/QUELOR.CFG"), static_cast<size_t>(FILES + 2));
}

} // namespace
