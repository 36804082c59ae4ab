#include "dos/names/dos_local_time.h"

#include <cstdint>

namespace
{

// No zone moves its offset from UTC twice within a quarter of an hour:
// where the first and the last second of one have the same offset, every
// second between has it too.
constexpr time_t SPAN = 900;

struct known_span {
    bool known = false;
    time_t start = 0;
    long offset = 0; // seconds east of UTC
};

known_span span;

// The civil date and time of a count of seconds since 1970-01-01 00:00
// (days to a date after Howard Hinnant's algorithm for the proleptic
// Gregorian calendar).
void civil_time(int64_t seconds, tm *out)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t day_of_era = z - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
                           day_of_era / 146096) /
                          365;
    int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t shifted_month = (5 * day_of_year + 2) / 153;
    int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    *out = tm{};
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_mon = static_cast<int>(month - 1);
    out->tm_mday = static_cast<int>(day);
    out->tm_hour = static_cast<int>(rest / 3600);
    out->tm_min = static_cast<int>(rest / 60 % 60);
    out->tm_sec = static_cast<int>(rest % 60);
}

bool same_civil_time(const tm &a, const tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon &&
           a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Learns the offset of the span from start, where the C library's own
// answers for both its ends agree with it (a zone that counts leap seconds
// does not: each of its times is then asked of the C library).
bool learn_span(time_t start)
{
    span.known = false;
    time_t end = start + SPAN - 1;
    tm first{};
    tm last{};
    if (localtime_r(&start, &first) == nullptr ||
        localtime_r(&end, &last) == nullptr ||
        first.tm_gmtoff != last.tm_gmtoff) {
        return false;
    }
    tm computed{};
    civil_time(int64_t{start} + first.tm_gmtoff, &computed);
    if (!same_civil_time(computed, first)) {
        return false;
    }
    civil_time(int64_t{end} + last.tm_gmtoff, &computed);
    if (!same_civil_time(computed, last)) {
        return false;
    }
    span.known = true;
    span.start = start;
    span.offset = first.tm_gmtoff;
    return true;
}

} // namespace

bool dos_local_time(time_t when, tm *local)
{
    time_t start = when - ((when % SPAN) + SPAN) % SPAN;
    if ((!span.known || span.start != start) && !learn_span(start)) {
        return localtime_r(&when, local) != nullptr;
    }
    civil_time(int64_t{when} + span.offset, local);
    return true;
}

void dos_local_time_forget()
{
    span = known_span{};
}
