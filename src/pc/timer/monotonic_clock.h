// The host's monotonic clock in nanoseconds, for the PC's timers.
#pragma once

#include <cstdint>
#include <ctime>

inline uint64_t monotonic_now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
           static_cast<uint64_t>(now.tv_nsec);
}

// Sleeps until the monotonic clock reads deadline_ns, or a signal comes.
inline void monotonic_sleep_until(uint64_t deadline_ns)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
    until.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}
