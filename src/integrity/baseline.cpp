#include "integrity/baseline.h"

#include "integrity/messages.h"
#include "pc/dos_stdio.h"
#include "text/normalize.h"

#include <cstring>

namespace
{

// The normalised copy of the line.
char work_buffer[LINE_BUFFER_SIZE];

char fold_upper(char c)
{
    if (c >= 'a' && c <= 'z') {
        return static_cast<char>(c - 'a' + 'A');
    }
    return c;
}

// Compares the first four characters with TEST, letters in either case;
// a shorter text fails.
int starts_with_tag(const char *text)
{
    const char tag[] = "TEST";
    for (size_t i = 0; i < 4; ++i) {
        if (text[i] == '\0' || fold_upper(text[i]) != tag[i]) {
            return 0;
        }
    }
    return 1;
}

// Spaces and tabs, an optional sign, then decimal digits, folded modulo
// 2^32 with no overflow check; a minus negates in two's complement.
uint32_t convert_value(const char *text)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    int negative = 0;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10u + static_cast<uint32_t>(*text - '0');
        ++text;
    }
    return negative ? 0u - value : value;
}

} // namespace

int parse_record(char *line, char record_path[RECORD_PATH_SIZE],
                 uint32_t *value)
{
    // Cut at the comment or the line end; the work buffer bounds the text.
    size_t length = 0;
    while (length < LINE_BUFFER_SIZE - 1 && line[length] != '\0' &&
           line[length] != ';' && line[length] != '\r' &&
           line[length] != '\n') {
        ++length;
    }
    line[length] = '\0';
    normalize_line(work_buffer, line, RECORD_LINE_OPTIONS);

    if (!starts_with_tag(work_buffer) || work_buffer[4] == '\0') {
        return 0;
    }
    // The fifth character is the separator, whatever it is.
    const char *path = work_buffer + 5;
    size_t path_length = 0;
    while (path[path_length] != '\0' && path[path_length] != ' ') {
        ++path_length;
    }
    if (path[path_length] == '\0' || path_length > RECORD_PATH_LENGTH) {
        return 0;
    }
    std::memcpy(record_path, path, path_length);
    record_path[path_length] = '\0';

    // Past the separator: the value text runs to the next space, and the
    // conversion sees nothing beyond it.
    char *value_text = work_buffer + 5 + path_length + 1;
    char *value_end = std::strchr(value_text, ' ');
    if (value_end != nullptr) {
        *value_end = '\0';
    }
    *value = convert_value(value_text);
    return 1;
}

int record_path_allowed(const char *path)
{
    size_t length = std::strlen(path);
    if (length == 0 || length > RECORD_PATH_LENGTH) {
        return 0;
    }
    return std::strpbrk(path, " ;\r\n") == nullptr;
}

FILE *baseline_open_append()
{
    return dos_fopen(BASELINE_FILE_NAME, "a");
}

int baseline_write_record(FILE *baseline, const char *path, uint32_t value)
{
    // The stream the last records went to, and their characters since its
    // last push: a record that would not fit in that block pushes it first,
    // so that every block holds whole records only.
    static FILE *block_stream = nullptr;
    static size_t block_characters = 0;
    char record[RECORD_PATH_SIZE + 24];
    int length = std::snprintf(record, sizeof record, RECORD_FORMAT, path,
                               static_cast<unsigned long>(value));
    if (length < 0 || static_cast<size_t>(length) >= sizeof record) {
        return 0;
    }
    if (baseline != block_stream) {
        block_stream = baseline;
        block_characters = 0;
    }
    if (block_characters + static_cast<size_t>(length) > RECORD_BLOCK_SIZE) {
        if (std::fflush(baseline) != 0) {
            return 0;
        }
        block_characters = 0;
    }
    if (std::fputs(record, baseline) < 0) {
        return 0;
    }
    block_characters += static_cast<size_t>(length);
    return 1;
}

void stop_baseline_unwritable(FILE *baseline)
{
    if (baseline != nullptr) {
        std::fclose(baseline);
    }
    write_message("Error, cannot write to %s.\n", BASELINE_FILE_NAME);
    end_program(EXIT_STATUS_FAILED);
}

void stop_baseline_unopenable()
{
    write_message("Error, cannot open %s for writing.\n", BASELINE_FILE_NAME);
    end_program(EXIT_STATUS_FAILED);
}
