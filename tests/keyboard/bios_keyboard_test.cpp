// INT 16h functions 00h and 01h over a pipe, in this process.
#include "core/interrupts.h"
#include "keyboard/bios_keyboard.h"
#include "keyboard/key_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

// The steady clock never steps back when the wall clock is set, so the difference of two calls is
// a usable elapsed time; a single value means nothing.
double seconds_now()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch())
        .count();
}

// Gives each test its own pipe: the test writes terminal bytes into one end, the key input reads
// the other, and check and read_key ask for keys through interrupt 16h.
class bios_keyboard : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(ends_), 0);
        key_input_attach(ends_[0]);
        bios_keyboard_install();
    }
    void TearDown() override
    {
        end_input();
        close(ends_[0]);
        key_input_attach(-1);
    }
    void type(const std::string &bytes)
    {
        // A failed ASSERT returns from this helper only; the test is marked failed but its body
        // runs on.
        ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    void end_input()
    {
        if (ends_[1] >= 0) {
            // With the sole write end closed, the reader meets end of file once it has taken the
            // bytes still in the pipe. The -1 keeps TearDown from closing the descriptor again.
            close(ends_[1]);
            ends_[1] = -1;
        }
    }
    // Function 01h: the keystroke, or -1 when the zero flag says none.
    static int check()
    {
        cpu_registers registers{};
        registers.ax = 0x0100;
        cpu_interrupt(0x16, &registers);
        return (registers.flags & CPU_FLAG_ZERO) != 0 ? -1 : registers.ax;
    }
    // Function 00h: the keystroke, or -1 when carry says the input ended.
    static int read_key()
    {
        cpu_registers registers{};
        registers.ax = 0x0000;
        cpu_interrupt(0x16, &registers);
        if ((registers.flags & CPU_FLAG_CARRY) != 0) {
            EXPECT_EQ(registers.ax, 0);
            return -1;
        }
        return registers.ax;
    }

    int ends_[2] = {-1, -1};
};

TEST_F(bios_keyboard, check_leaves_the_keystroke_for_read)
{
    EXPECT_EQ(check(), -1);
    type("x");
    // Scan code 2Dh in the high byte, ASCII 'x' (78h) in the low one.
    EXPECT_EQ(check(), 0x2D78);
    EXPECT_EQ(check(), 0x2D78);
    EXPECT_EQ(read_key(), 0x2D78);
    EXPECT_EQ(check(), -1);
}

TEST_F(bios_keyboard, f11_and_f12_are_dropped)
{
    // F11, F12, then F10, whose keystroke is scan code 44h with a zero character byte.
    type("\x1b[23~\x1b[24~\x1b[21~");
    EXPECT_EQ(check(), 0x4400);
    EXPECT_EQ(read_key(), 0x4400);
    type("\x1b[23~q");
    EXPECT_EQ(read_key(), 0x1071);
}

TEST_F(bios_keyboard, end_of_input_is_reported_by_both_functions)
{
    type("a");
    end_input();
    EXPECT_EQ(read_key(), 0x1E61);
    // 01h: zero clear and AX 0, so a caller goes on to read; 00h: carry.
    cpu_registers registers{};
    registers.ax = 0x0100;
    // Set beforehand, so the check below passes only if the handler itself clears the flag.
    registers.flags = CPU_FLAG_ZERO;
    cpu_interrupt(0x16, &registers);
    EXPECT_EQ(registers.flags & CPU_FLAG_ZERO, 0);
    EXPECT_EQ(registers.ax, 0);
    EXPECT_EQ(read_key(), -1);
    EXPECT_EQ(read_key(), -1);
}

TEST_F(bios_keyboard, lone_esc_waits_for_a_following_byte)
{
    type("\x1b");
    double start = seconds_now();
    EXPECT_EQ(check(), -1); // it might still begin a sequence
    EXPECT_EQ(read_key(), 0x011B);
    EXPECT_GE(seconds_now() - start, 0.24);
}

TEST_F(bios_keyboard, esc_at_the_end_of_input_is_the_esc_key_at_once)
{
    type("\x1b");
    end_input();
    EXPECT_EQ(read_key(), 0x011B);
    EXPECT_EQ(read_key(), -1);
}

TEST_F(bios_keyboard, more_keys_than_the_buffer_holds_are_all_delivered)
{
    std::string typed;
    for (int i = 0; i < 100; ++i) {
        typed += static_cast<char>('a' + i % 26);
    }
    type(typed);
    end_input();
    for (int i = 0; i < 100; ++i) {
        // Only the character byte is compared: key 27 must be 'b', whatever its scan code.
        ASSERT_EQ(read_key() & 0xFF, 'a' + i % 26) << "key " << i;
    }
    EXPECT_EQ(read_key(), -1);
}

TEST_F(bios_keyboard, read_waits_for_a_key_that_comes_later)
{
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        type("\r");
    });
    double start = seconds_now();
    EXPECT_EQ(read_key(), 0x1C0D);
    // Less than the 150 ms sleep, since the thread may start sleeping before the clock is read.
    EXPECT_GE(seconds_now() - start, 0.1);
    // The thread uses the fixture's pipe, so it must finish before TearDown; destroying it
    // unjoined would terminate the process.
    typist.join();
}

TEST_F(bios_keyboard, other_functions_leave_the_registers)
{
    type("k");
    cpu_registers registers{};
    registers.ax = 0x1000; // an enhanced keyboard's read: not this BIOS
    cpu_interrupt(0x16, &registers);
    EXPECT_EQ(registers.ax, 0x1000);
    EXPECT_EQ(read_key(), 0x256B);
}

} // namespace
