#pragma once
// One line of a session, cut into words as a POSIX shell cuts a command line
// before it expands anything, so that a line gives a command the same bytes
// its command line would: blanks separate words; '...' keeps every byte as
// it stands; in "..." a backslash keeps only ", \, $ and ` from their meaning;
// elsewhere a backslash keeps the next byte as it stands; a # that begins a
// word begins a comment. Bytes are never decoded: a Latin-1 name stays Latin-1.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

class SessionLine
{
public:
    // The most bytes a line may hold: room for 256 names of the longest a
    // system takes (4,096 bytes), far more than a person writes on one line.
    static constexpr std::size_t kMaxBytes = 1 << 20;

    // The next line of in, without its line feed; false at the end of in. A
    // line longer than kMaxBytes is read to its end but not held: *line is
    // then empty and *tooLong true. A read that fails (standard input a
    // folder) ends the input too: false, with the system's reason in *failure.
    static bool read(std::istream &in, std::string *line, bool *tooLong, std::string *failure);

    // The words of line; false with a reason ("unterminated quote") when the
    // line cannot be a command line.
    static bool split(const std::string &line, std::vector<std::string> *words, std::string *error);
};
