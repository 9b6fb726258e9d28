/*
 * Reads one session line straight from the stream's buffer and cuts it into words. read and split
 * share no state, so a caller reads a line and then splits it. read holds at most kMaxBytes bytes
 * and reports a longer line as too long, holding nothing. split walks the line once, building each
 * word from bare, backslashed, single-quoted and double-quoted pieces until a blank or the line's
 * end closes it.
 */
#include "SessionLine.h"

#include <ios>

namespace
{

bool isBlank(char c)
{
    // Space, or a byte from tab (9) to carriage return (13), which takes in the line feed,
    // vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The bytes a backslash escapes inside double quotes; before any other it stands for itself.
bool escapesInDoubleQuotes(char c)
{
    return c == '"' || c == '\\' || c == '$' || c == '`';
}

} // namespace

bool SessionLine::read(std::istream &in, std::string *line, bool *tooLong, std::string *failure)
{
    line->clear();
    *tooLong = false;
    std::streambuf *bytes = in.rdbuf();
    bool any = false;
    try {
        for (int c; (c = bytes->sbumpc()) != std::char_traits<char>::eof();) {
            // An empty line still counts: input of a lone line feed answers true with an empty
            // line, while input with no bytes left answers false.
            any = true;
            if (c == '\n')
                break;
            // A line of kMaxBytes + 5 bytes keeps its first kMaxBytes, drops the other 5 and is
            // still read up to its line feed, so the next read starts on the next line.
            if (line->size() < kMaxBytes)
                line->push_back(static_cast<char>(c));
            else
                *tooLong = true;
        }
    } catch (const std::ios_base::failure &readFailed) {
        // The stream's buffer throws where the stream itself would only fail.
        *failure = readFailed.code().message();
        in.setstate(std::ios::badbit);
        // Swapping with a new string gives back the line's storage, where clear would keep up to a
        // megabyte allocated.
        std::string().swap(*line);
        return false;
    }
    if (*tooLong)
        std::string().swap(*line);
    return any;
}

bool SessionLine::split(const std::string &line, std::vector<std::string> *words,
                        std::string *error)
{
    words->clear();
    if (line.find('\0') != std::string::npos) {
        // No command-line argument can hold one; cut there, it would name another file.
        *error = "a NUL byte in the line";
        return false;
    }
    const std::size_t n = line.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        // A # counts only where a word would begin; in a#b it stays part of the word.
        if (i == n || line[i] == '#')
            return true;
        std::string word;
        while (i < n && !isBlank(line[i])) {
            const char c = line[i++];
            if (c == '\\') {
                if (i == n) {
                    *error = "a backslash ends the line";
                    return false;
                }
                word += line[i++];
            } else if (c == '\'') {
                const std::size_t close = line.find('\'', i);
                if (close == std::string::npos) {
                    *error = "unterminated quote";
                    return false;
                }
                // '' adds nothing, and the word goes on after the quote: a'b'c is the one word
                // abc.
                word.append(line, i, close - i);
                i = close + 1;
            } else if (c == '"') {
                while (i < n && line[i] != '"') {
                    // Inside double quotes, a backslash before $ gives $, but a backslash before n
                    // keeps both bytes.
                    if (line[i] == '\\' && i + 1 < n && escapesInDoubleQuotes(line[i + 1]))
                        ++i;
                    word += line[i++];
                }
                if (i == n) {
                    *error = "unterminated quote";
                    return false;
                }
                ++i;
            } else {
                word += c;
            }
        }
        // Quotes alone still make a word, so '' gives one empty word.
        words->push_back(std::move(word));
    }
}
