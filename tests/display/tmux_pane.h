// A tmux server of the test's own with one pane of a given size, and the
// pane read back as cells with their colours.
#pragma once

#include <string>
#include <vector>

struct pane_cell {
    std::string glyph = " ";
    int foreground = -1; // -1: the terminal's default; 8-15 the bright ones
    int background = -1;
    bool bold = false, underline = false, blink = false, reverse = false;
};

using pane_rows = std::vector<std::vector<pane_cell>>;

// The rows of `tmux capture-pane -e -p`, SGR sequences applied to cells.
pane_rows parse_capture(const std::string &capture);

// The glyphs of a row, trailing blanks removed.
std::string pane_text(const pane_rows &rows, size_t row);

class tmux_pane
{
  public:
    // Starts the command (through sh -c) in a detached width x height pane.
    tmux_pane(int width, int height, const std::string &command);
    ~tmux_pane();
    tmux_pane(const tmux_pane &) = delete;
    tmux_pane &operator=(const tmux_pane &) = delete;

    // A folder of the test's own, removed with the pane.
    const std::string &folder() const
    {
        return folder_;
    }
    bool started() const
    {
        return started_;
    }
    std::string capture();
    // "#{...}" formats of tmux, such as the cursor position.
    std::string query(const std::string &format);

  private:
    std::string tmux(const std::string &arguments);
    std::string socket_;
    std::string folder_;
    bool started_ = false;
};
