// The host directories at the roots of the drives, by drive (0 = A:).
#pragma once

constexpr int DRIVE_COUNT = 26;

// The descriptor of a host drive's root directory, or -1.
int drive_root_fd(int drive);
// Makes fd (taken over) the root of drive; -1 for none.
void drive_root_set(int drive, int fd);
