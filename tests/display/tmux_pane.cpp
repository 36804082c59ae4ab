/*
 * Runs a command in a private tmux server and turns what its pane shows into cells that tests can
 * compare. Each tmux call goes through the shell and hands back standard output only, so a failed
 * call shows as missing text, not as an error. The temporary folder holds both the socket and the
 * configuration, so it has to exist before the first call. A capture is read from left to right
 * with one pen, which SGR sequences change and each glyph copies.
 */
#include "tmux_pane.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace
{

std::string run(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), got);
    }
    pclose(pipe);
    return output;
}

// Inside single quotes the shell changes nothing, so just the quote itself needs care: it's
// becomes 'it'\''s'.
std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

void apply_sgr(const std::vector<int> &codes, pane_cell &pen)
{
    // ESC[m, with no numbers, is a full reset like code 0.
    if (codes.empty()) {
        pen = pane_cell{};
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        int code = codes[i];
        if (code == 0) {
            pen = pane_cell{};
        } else if (code == 1) {
            pen.bold = true;
        } else if (code == 4) {
            pen.underline = true;
        } else if (code == 5) {
            pen.blink = true;
        } else if (code == 7) {
            pen.reverse = true;
        } else if (code == 22) {
            pen.bold = false;
        } else if (code == 24) {
            pen.underline = false;
        } else if (code == 25) {
            pen.blink = false;
        } else if (code == 27) {
            pen.reverse = false;
        } else if (code >= 30 && code <= 37) {
            pen.foreground = code - 30;
        } else if (code == 39) {
            pen.foreground = -1;
        } else if (code >= 40 && code <= 47) {
            pen.background = code - 40;
        } else if (code == 49) {
            pen.background = -1;
        } else if (code >= 90 && code <= 97) {
            pen.foreground = code - 90 + 8;
        } else if (code >= 100 && code <= 107) {
            pen.background = code - 100 + 8;
        } else if ((code == 38 || code == 48) && i + 2 < codes.size() &&
                   codes[i + 1] == 5) {
            (code == 38 ? pen.foreground : pen.background) = codes[i + 2];
            // Steps over the 5 and the colour number, which would otherwise be read as codes: the
            // 5 would turn on blink.
            i += 2;
        } else if ((code == 38 || code == 48) && i + 1 < codes.size() &&
                   codes[i + 1] == 2) {
            i += 4; // true colour: not something this display sends
        }
    }
}

} // namespace

pane_rows parse_capture(const std::string &capture)
{
    pane_rows rows(1);
    pane_cell pen;
    for (size_t at = 0; at < capture.size();) {
        unsigned char c = static_cast<unsigned char>(capture[at]);
        if (c == '\n') {
            rows.emplace_back();
            ++at;
        } else if (c == 0x1b && at + 1 < capture.size() &&
                   capture[at + 1] == '[') {
            size_t end = at + 2;
            while (end < capture.size() &&
                   (std::isdigit(static_cast<unsigned char>(capture[end])) ||
                    capture[end] == ';')) {
                ++end;
            }
            if (end < capture.size() && capture[end] == 'm') {
                std::vector<int> codes;
                std::string digits = capture.substr(at + 2, end - at - 2);
                size_t from = 0;
                // The <= lets a final empty field through, which atoi makes 0: "1;" gives 1 and 0.
                while (!digits.empty() && from <= digits.size()) {
                    size_t semicolon = digits.find(';', from);
                    if (semicolon == std::string::npos) {
                        semicolon = digits.size();
                    }
                    codes.push_back(std::atoi(
                        digits.substr(from, semicolon - from).c_str()));
                    from = semicolon + 1;
                }
                apply_sgr(codes, pen);
            }
            // Sequences that end in anything but m are dropped; one cut off by the end of the text
            // puts at past the end, which stops the loop.
            at = end + 1;
        } else {
            // The lead byte gives the UTF-8 length: 0xE2 starts three bytes, kept together as one
            // glyph in one cell.
            size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            pane_cell cell = pen;
            cell.glyph = capture.substr(at, length);
            rows.back().push_back(cell);
            at += length;
        }
    }
    // The line end after the last row opens one row too many; blank rows before it stay.
    if (rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

std::string pane_text(const pane_rows &rows, size_t row)
{
    std::string text;
    if (row >= rows.size()) {
        return text;
    }
    for (const pane_cell &cell : rows[row]) {
        text += cell.glyph;
    }
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

tmux_pane::tmux_pane(int width, int height, const std::string &command)
{
    char folder_template[] = "/tmp/quelor-tmux-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        // Both paths stay empty and started_ false, so the destructor has nothing to undo.
        return;
    }
    folder_ = folder_template;
    // The server's socket lives in the folder, so nothing is left behind.
    socket_ = folder_ + "/socket";
    // The temporary stream closes at the end of the statement, so tmux finds the file complete. A
    // status line would take a row from the pane.
    std::ofstream(folder_ + "/tmux.conf") << "set -g status off\n"
                                          << "set -g history-limit 0\n";
    tmux("-f " + quoted(folder_ + "/tmux.conf") + " new-session -d -c " +
         quoted(folder_) + " -x " + std::to_string(width) + " -y " +
         std::to_string(height) + " " + quoted(command));
    // This also catches a server that did not come up: the query then gives an empty string, not
    // "80x25" and a line end.
    started_ = query("#{pane_width}x#{pane_height}") ==
               std::to_string(width) + "x" + std::to_string(height) + "\n";
}

tmux_pane::~tmux_pane()
{
    // The server must go first: once the folder and its socket are removed, it could not be
    // reached.
    if (!socket_.empty()) {
        tmux("kill-server");
    }
    if (!folder_.empty()) {
        run("rm -rf " + quoted(folder_));
    }
}

std::string tmux_pane::tmux(const std::string &arguments)
{
    return run("TERM=xterm tmux -S " + quoted(socket_) + " " + arguments +
               " 2>/dev/null");
}

std::string tmux_pane::capture()
{
    return tmux("capture-pane -e -p");
}

std::string tmux_pane::query(const std::string &format)
{
    return tmux("display -p " + quoted(format));
}
