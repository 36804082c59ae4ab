// The local time of search entries is the C library's to the second, in
// zones with and without summer time (whole and half hours), around each
// change of offset and across the years a DOS date can hold.
#include "dos/names/dos_local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

class zone
{
  public:
    explicit zone(const char *tz)
    {
        const char *now = std::getenv("TZ");
        had_ = now != nullptr;
        if (had_) {
            previous_ = now;
        }
        setenv("TZ", tz, 1);
        tzset();
        dos_local_time_forget();
    }
    ~zone()
    {
        if (had_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        dos_local_time_forget();
    }

  private:
    bool had_ = false;
    std::string previous_;
};

void expect_as_the_c_library(time_t when)
{
    tm expected{};
    ASSERT_NE(localtime_r(&when, &expected), nullptr);
    tm got{};
    ASSERT_TRUE(dos_local_time(when, &got)) << when;
    EXPECT_EQ(got.tm_year, expected.tm_year) << when;
    EXPECT_EQ(got.tm_mon, expected.tm_mon) << when;
    EXPECT_EQ(got.tm_mday, expected.tm_mday) << when;
    EXPECT_EQ(got.tm_hour, expected.tm_hour) << when;
    EXPECT_EQ(got.tm_min, expected.tm_min) << when;
    EXPECT_EQ(got.tm_sec, expected.tm_sec) << when;
}

} // namespace

TEST(dos_local_time, agrees_with_the_c_library_in_every_zone)
{
    const char *zones[] = {
        "UTC0",
        "CET-1CEST,M3.5.0,M10.5.0/3", // summer time, changes at 2 and 3
        "EST5EDT,M3.2.0,M11.1.0",     // west of UTC
        "<+0530>-5:30",               // half an hour, no summer time
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",        // a half-hour change
        "<-0330>3:30<-0230>,M3.2.0/0:01,M11.1.0/0:01", // odd minutes
    };
    for (const char *tz : zones) {
        SCOPED_TRACE(tz);
        zone in(tz);
        // Every 7 minutes and 13 seconds over three years, in an order
        // that moves back and forth between spans.
        const time_t from = 315532800; // 1980-01-01 UTC
        for (time_t when = from; when < from + 3L * 366 * 86400; when += 433) {
            expect_as_the_c_library(when);
            expect_as_the_c_library(when + 86400 * 400L);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        // Each second around the changes of a year, and far dates.
        for (time_t when = 1711846800 - 7200; when < 1711846800 + 7200;
             ++when) { // 2024-03-31 in Europe
            expect_as_the_c_library(when);
        }
        for (time_t when = 1730595600 - 7200 * 3; when < 1730595600 + 7200 * 3;
             when += 7) { // 2024-11-03
            expect_as_the_c_library(when);
        }
        expect_as_the_c_library(0);
        expect_as_the_c_library(-1);
        expect_as_the_c_library(4354819199); // 2107-12-31 23:59:59 UTC
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}
