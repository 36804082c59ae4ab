// When the times of a file can be trusted to show a later change: a file
// system that keeps times in whole seconds (or hundredths, as FAT does) can
// give a later change the same time, so what was seen within that margin
// of a change is not kept.
#pragma once

#include "dos/host/host_calls.h"

#include <ctime>

inline bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline bool later(const timespec &a, const timespec &b)
{
    return a.tv_sec > b.tv_sec ||
           (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The moment after which a change would no longer leave time as it is.
inline timespec trusted_after(const timespec &time)
{
    long margin = 0;
    if (time.tv_nsec == 0) {
        margin = 2000000000L;
    } else if (time.tv_nsec % 10000000L == 0) {
        margin = 20000000L;
    }
    timespec after = time;
    after.tv_sec += margin / 1000000000L;
    after.tv_nsec += margin % 1000000000L;
    if (after.tv_nsec >= 1000000000L) {
        after.tv_sec += 1;
        after.tv_nsec -= 1000000000L;
    }
    return after;
}

inline timespec coarse_now()
{
    timespec now{};
    host_calls().clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}
