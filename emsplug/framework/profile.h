#pragma once
// Profile (INI) files with the signatures of the Windows profile API, on plain
// files: "[section]" header lines, "key=value" lines, a section ends at its first
// empty line. Lines end in LF or CR LF; a rewrite keeps the file's line end. Values are read and
// written unchanged (EmsPlugin::IniRead/IniWrite do the escaping). Each call opens, scans or
// rewrites, and closes the file; ProfileFile does the same work on a copy held in memory, for
// callers that read or write many keys at once.

#include <list>
#include <string>
#include <unordered_map>

// Copies the key's value (or the default) into buf, cut to size-1 characters and
// always terminated. Answers the copied length, or 0 when the file cannot be opened.
int GetPrivateProfileString(const char *section, const char *key, const char *def, char *buf,
                            int size, const char *file);

// The value's leading decimal digits as a number (a sign is not a digit); the
// default when the file, section or key is missing or the value is empty.
int GetPrivateProfileInt(const char *section, const char *key, int def, const char *file);

// Sets one key, replacing the file through a rename (a symbolic link's target
// is replaced and the link kept). Answers 1 on success, 0 on failure (errno then
// tells why): a file without write permission is not replaced. A file that
// already holds the setting is left untouched. The file is written by the one
// writer of whole files (file_writer.h), whose rules it follows: whole or not
// at all, a replaced file's mode, owner and group kept.
int WritePrivateProfileString(const char *section, const char *key, const char *value,
                              const char *file);
// The same, and `owner_lost` (when given) says what of a replaced file's owner
// and group the system did not let the writer keep (FileWriter::owner_lost).
int write_profile_string(const char *section, const char *key, const char *value, const char *file,
                         std::string *owner_lost);

// Writes the value in decimal through WritePrivateProfileString.
int WritePrivateProfileInt(const char *section, const char *key, int value, const char *file);

// One profile file read once into memory, looked up and changed with exactly the
// rules of the functions above, and written back in one replace.
class ProfileFile
{
public:
    // Reads the file; false when it cannot be read whole (errno tells why, and
    // load_why in words: "it is a FIFO").
    bool load(const char *file);
    const std::string &load_why() const { return load_why_; }
    // GetPrivateProfileString on the text held.
    int get(const char *section, const char *key, const char *def, char *buf, int size);
    // The key's value; false when the section or the key is absent.
    bool find(const char *section, const char *key, std::string &value);
    // What WritePrivateProfileString does to the file, done to the text held.
    void set(const char *section, const char *key, const char *value);
    // True when a set changed the text since the load or the last save.
    bool changed() const { return changed_; }
    // Writes a changed text as WritePrivateProfileString writes the file: a
    // missing file is created, an existing one replaced by a rename. An
    // unchanged text is not written.
    // Answers 1 or 0 (errno then tells why); an existing file that could not be
    // read is never replaced.
    int save(const char *file);
    // What the last save could not keep of the file's owner and group, in
    // words; empty when it kept them (or wrote nothing).
    const std::string &owner_lost() const { return owner_lost_; }

private:
    struct TextLine {
        std::string text; // without its line end
        bool crlf;        // ended in CR LF
    };
    using Lines = std::list<TextLine>;
    using Line = Lines::iterator;
    // A section's lines run from its header to its first empty line (end) or to
    // the end of the file; keys maps each key to its first line there.
    struct Section {
        Line end;
        std::unordered_map<std::string, Line> keys;
    };

    void parse(const std::string &bytes);
    std::string text() const;
    Section *section(const std::string &header);

    Lines lines_;
    bool opened_ = false;   // the last load opened the file
    bool exists_ = false;   // a file is there (opened, or refused for a reason but absence)
    bool complete_ = false; // the whole file was read
    bool changed_ = false;
    bool crlf_ = false; // new lines end in CR LF, as the file's first line did
    bool bom_ = false;  // the file begins with a UTF-8 byte order mark, kept there
    int load_error_ = 0;
    std::string load_why_;
    std::string owner_lost_;
    // The first line of each header text, and the sections looked up so far.
    std::unordered_map<std::string, Line> headers_;
    std::unordered_map<std::string, Section> sections_;
};
