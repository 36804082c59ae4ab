// A run that appends no record leaves QUELOR.CFG as it was, byte for byte:
// the end of the file (an unfinished last line, a trailing end mark) is
// mended only when the first record follows.
#include "harness.h"

#include <gtest/gtest.h>

namespace
{

TEST(AppendNothing, BaselineKeptByteForByte)
{
    const char *befores[] = {"TEST X.EXE 1", "TEST X.EXE 1\x1A",
                             "; edited by hand\r", "TEST X.EXE 1\r\n\x1A"};
    const struct {
        std::vector<std::string> arguments;
        int status;
    } runs[] = {{{"/A"}, 0}, {{"/IGONE.EXE"}, 2}};
    for (const char *before : befores) {
        for (const auto &run : runs) {
            SCOPED_TRACE(before + (" " + run.arguments[0]));
            temp_dir dir;
            write_file(dir / "README.TXT", "no programs here");
            write_file(dir / "QUELOR.CFG", before);
            run_request request;
            request.directory = dir.path();
            request.arguments = run.arguments;
            run_result result = run_quelor(request);
            EXPECT_EQ(result.status, run.status) << result.out;
            EXPECT_EQ(read_file(dir / "QUELOR.CFG"), before);
        }
    }
}

// The mend is still made before the first record.
TEST(AppendNothing, FirstRecordStillEndsTheLastLine)
{
    temp_dir dir;
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "QUELOR.CFG", "TEST X.EXE 1\x1A");
    run_request request;
    request.directory = dir.path();
    request.arguments = {"/A"};
    ASSERT_EQ(run_quelor(request).status, 0);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "TEST X.EXE 1\r\nTEST A.EXE " +
                  std::to_string(file_checksum("alpha")) + "\r\n");
}

} // namespace
