// A machine whose display writes into a temporary file, for tests that
// read what the display sends.
#pragma once

#include "../console/console_reset.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "console/escape.h"
#include "core/machine.h"
#include "host/display.h"
#include "host/display_output.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Captures the bytes the display sends, so that a test can compare them. A test calls start with a
// display kind, writes to the console and takes the new bytes from output; TearDown finishes the
// display before closing its file, then points output back at standard output.
class display_fixture : public testing::Test
{
  protected:
    void start(display_kind kind, video_adapter adapter = video_adapter::vga)
    {
        char name[] = "/tmp/quelor-display-XXXXXX";
        fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // The file loses its name at once but lives on until the descriptor is closed, so nothing
        // is left behind.
        unlink(name);
        display_output_to(fd);
        machine_options options;
        options.video = adapter;
        options.display = kind;
        options.sound = "off";
        ASSERT_TRUE(pc_start(options));
        reset_console_state();
        screen_init();
        screen_clear();
    }

    void TearDown() override
    {
        display_finish();
        if (fd >= 0) {
            close(fd);
        }
        display_output_to(STDOUT_FILENO);
    }

    // Everything written since the last call.
    std::string output()
    {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        // pread takes its own position and leaves the descriptor's offset alone, so reading does
        // not disturb where the display writes next.
        while ((got = pread(fd, buffer, sizeof buffer,
                            static_cast<off_t>(read_so_far))) > 0) {
            text.append(buffer, static_cast<size_t>(got));
            read_so_far += static_cast<size_t>(got);
        }
        return text;
    }

    // The program's layout: banner rows 0-2, window rows 3-24.
    static void layout()
    {
        screen_write("QUELOR banner\nsecond banner line\n\n");
        window_bottom_right = 0x184F;
        window_top_left = 0x0300;
    }

    int fd = -1;
    size_t read_so_far = 0;
};
