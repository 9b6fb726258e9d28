#pragma once
// Profile (INI) files with the signatures of the Windows profile API, on plain
// files: "[section]" header lines, "key=value" lines, a section ends at its first
// empty line. Values are read and written unchanged (EmsPlugin::IniRead/IniWrite
// do the escaping). Each call opens, scans or rewrites, and closes the file.

// Copies the key's value (or the default) into buf, cut to size-1 characters and
// always terminated. Answers the copied length, or 0 when the file cannot be opened.
int GetPrivateProfileString(const char *section, const char *key, const char *def, char *buf,
                            int size, const char *file);

// The value's leading decimal digits as a number (a sign is not a digit); the
// default when the file, section or key is missing or the value is empty.
int GetPrivateProfileInt(const char *section, const char *key, int def, const char *file);

// Sets one key, replacing the file through a rename. Answers 1 on success, 0 on failure.
int WritePrivateProfileString(const char *section, const char *key, const char *value,
                              const char *file);

// Writes the value in decimal through WritePrivateProfileString.
int WritePrivateProfileInt(const char *section, const char *key, int value, const char *file);
