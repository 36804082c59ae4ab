// The job of /I: one named file, one record.
#pragma once

// Checksums the file named exactly as typed and appends its record; ends
// the program (normal status when recorded, the failure status when the
// name is refused or the file cannot be read or recorded).
[[noreturn]] void add_single_file(const char *name);

// Refuses a name of more than 80 characters: one line, the failure status.
[[noreturn]] void stop_name_too_long();
