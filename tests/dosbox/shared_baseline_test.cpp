// A baseline made by one build is checked by the other: the Linux build's
// /A over the sample tree is clean for QUELOR.EXE in DOSBox over the same
// directory, and the other way round; after one file changes, both find
// exactly that file.
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{

namespace fs = std::filesystem;

// Records a baseline with one build and checks it with the other, over one shared directory. The
// test parameter names the recorder and the checker is the other value; run starts either build
// and brings its result into the same form, so the checks need not know which one ran. The order
// matters: the recorder leaves QUELOR.CFG in the tree, the checker must find it clean, and only
// then is a file altered and checked by both.
enum class build { linux_pc, dos };

struct outcome {
    int status;
    std::vector<std::string> rows;
};

// The DOS rows are the screen after the run, at most 25, while the Linux rows are the whole
// transcript with the rows that scrolled off. The test therefore looks for single messages and
// does not compare the two lists. A DOS run that did not complete is reported here without ending
// the test, as a fatal assertion cannot be used in a function that returns a value; its status
// then fails the caller's check.
outcome run(build which, const std::string &tree,
            const std::vector<std::string> &arguments, const std::string &keys)
{
    if (which == build::dos) {
        dos_run_request request;
        request.drive_c = tree;
        request.arguments = arguments;
        request.keys = keys;
        dos_run_result result = run_in_dosbox(request);
        EXPECT_TRUE(result.completed) << result.problem;
        return {result.status, trimmed_rows(result.rows)};
    }
    run_request request;
    request.directory = tree;
    request.arguments = arguments;
    request.input = keys;
    run_result result = run_quelor(request);
    return {result.status, transcript_rows(result.out)};
}

// Finds the text anywhere in a row. Callers check the number of rows found, so a message shown
// twice fails as well as one that is absent.
std::vector<std::string> rows_with(const std::vector<std::string> &rows,
                                   const std::string &text)
{
    std::vector<std::string> found;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(found),
                 [&](const std::string &row) {
                     return row.find(text) != std::string::npos;
                 });
    return found;
}

class SharedBaseline : public ::testing::TestWithParam<build>
{
  protected:
    void SetUp() override
    {
        std::string why = dosbox_unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_P(SharedBaseline, one_build_records_the_other_checks)
{
    build recorder = GetParam();
    build checker = recorder == build::dos ? build::linux_pc : build::dos;
    temp_dir tree;
    fs::copy(QUELOR_SAMPLE_DIR, tree.path(), fs::copy_options::recursive);

    outcome recorded = run(recorder, tree.path(), {"/AC"}, "");
    // Fatal, because the later checks mean nothing without a recorded baseline.
    ASSERT_EQ(recorded.status, 0);
    ASSERT_EQ(
        rows_with(recorded.rows, "Scanned 3 Directories, Analyzed 5 Files.")
            .size(),
        1u);

    outcome clean = run(checker, tree.path(), {"/C"}, "");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(rows_with(clean.rows, "Analyzed 5 Files.").size(), 1u);
    EXPECT_EQ(
        rows_with(clean.rows, "Found 0 Infected or Altered Files.").size(), 1u);

    std::string clock = tree / "UTILS/CLOCK.EXE";
    std::string bytes = read_file(clock);
    // One bit in the middle changes and the length stays the same, so the difference is in the
    // contents alone.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
    write_file(clock, bytes);
    // Both builds check the same altered tree and the same baseline, so the second pass relies on
    // the first leaving both as they were.
    for (build each : {build::dos, build::linux_pc}) {
        SCOPED_TRACE(each == build::dos ? "QUELOR.EXE" : "the Linux build");
        outcome altered = run(each, tree.path(), {"/C"}, "I");
        EXPECT_EQ(altered.status, 1);
        std::vector<std::string> found =
            rows_with(altered.rows, "has been altered!");
        // Fatal, as found[0] is read next. The Linux build too must name the file by its DOS path
        // on C:.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NE(found[0].find("C:\\UTILS\\CLOCK.EXE"), std::string::npos);
        EXPECT_EQ(rows_with(altered.rows, "Analyzed 5 Files.").size(), 1u);
        EXPECT_EQ(rows_with(altered.rows, "Found 1 Infected or Altered Files.")
                      .size(),
                  1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, SharedBaseline,
                         ::testing::Values(build::linux_pc, build::dos),
                         [](const auto &info) {
                             // gtest takes only letters, digits and underscores in these names;
                             // they tell which build recorded.
                             return std::string(info.param == build::dos
                                                    ? "recorded_on_dos"
                                                    : "recorded_on_linux");
                         });

} // namespace
