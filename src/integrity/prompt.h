// The one question the system asks: what to do with an altered file.
#pragma once

// Asks Delete, Exit or Ignore and beeps until a key answers. Returns after
// Delete (whether or not the file could be deleted) and Ignore; Exit ends
// the program with the altered status. The end of the keyboard's input
// answers Ignore.
void prompt_altered_file(const char *path);
