#include "timer/timer_tick.h"

#include "core/memory.h"
#include "host/exit_signals.h"
#include "timer/monotonic_clock.h"

#include <ctime>

namespace
{

constexpr uint32_t TICK_COUNT_ADDRESS = 0x46C; // 0040:006Ch, four bytes
constexpr uint64_t TIMER_HZ = 1193182;
constexpr uint64_t TIMER_DIVISOR = 65536;
constexpr uint64_t NS_PER_SECOND = 1000000000ull;
// Reads of an unchanged count in a row, each soon after the one before,
// before the reader is put to sleep: that is a busy wait.
constexpr int POLLS_BEFORE_SLEEP = 3;
constexpr uint64_t BUSY_POLL_GAP_NS = 1000000;

uint64_t origin_ns = 0;
uint32_t ticks_at_origin = 0;

// The count as one reading: a read of its first byte takes a new one, and
// reads of the following bytes in order belong to it, so that a 16- or
// 32-bit read never mixes two counts.
uint64_t reading = 0;
uint32_t next_continuing_address = 0;
uint64_t last_reading = UINT64_MAX;
int unchanged_polls = 0;
uint64_t last_poll_ns = 0;

uint64_t ticks_since_origin(uint64_t now_ns)
{
    return static_cast<uint64_t>(
        static_cast<unsigned __int128>(now_ns - origin_ns) * TIMER_HZ /
        (TIMER_DIVISOR * NS_PER_SECOND));
}

// When tick number `ticks` (since the origin) begins.
uint64_t tick_due_ns(uint64_t ticks)
{
    auto offset =
        static_cast<unsigned __int128>(ticks) * TIMER_DIVISOR * NS_PER_SECOND;
    return origin_ns +
           static_cast<uint64_t>((offset + TIMER_HZ - 1) / TIMER_HZ);
}

uint64_t take_reading()
{
    exit_signals_checkpoint();
    uint64_t now = monotonic_now_ns();
    uint64_t ticks = ticks_since_origin(now);
    bool soon_after = now - last_poll_ns < BUSY_POLL_GAP_NS;
    last_poll_ns = now;
    if (ticks != last_reading || !soon_after) {
        last_reading = ticks;
        unchanged_polls = 0;
        return ticks;
    }
    if (++unchanged_polls < POLLS_BEFORE_SLEEP) {
        return ticks;
    }
    // A busy wait for the next tick: sleep until it is due.
    monotonic_sleep_until(tick_due_ns(ticks + 1));
    exit_signals_checkpoint();
    last_poll_ns = monotonic_now_ns();
    ticks = ticks_since_origin(last_poll_ns);
    if (ticks != last_reading) {
        last_reading = ticks;
        unchanged_polls = 0;
    }
    return ticks;
}

uint32_t bios_count(uint64_t ticks)
{
    return static_cast<uint32_t>((ticks_at_origin + ticks) % TICKS_PER_DAY);
}

uint8_t read_tick_byte(uint32_t linear)
{
    if (linear == TICK_COUNT_ADDRESS || linear != next_continuing_address) {
        reading = take_reading();
    }
    next_continuing_address = linear + 1;
    uint32_t count = bios_count(reading);
    return static_cast<uint8_t>(count >> (8 * (linear - TICK_COUNT_ADDRESS)));
}

uint32_t ticks_since_midnight()
{
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    uint64_t seconds = static_cast<uint64_t>(local.tm_hour) * 3600 +
                       static_cast<uint64_t>(local.tm_min) * 60 +
                       static_cast<uint64_t>(local.tm_sec);
    return static_cast<uint32_t>(seconds * TIMER_HZ / TIMER_DIVISOR %
                                 TICKS_PER_DAY);
}

} // namespace

void timer_tick_install()
{
    origin_ns = monotonic_now_ns();
    ticks_at_origin = ticks_since_midnight();
    last_reading = UINT64_MAX;
    unchanged_polls = 0;
    next_continuing_address = 0;
    memory_install_read_hook(TICK_COUNT_ADDRESS, TICK_COUNT_ADDRESS + 3,
                             read_tick_byte);
}

uint32_t timer_tick_count()
{
    return bios_count(ticks_since_origin(monotonic_now_ns()));
}
