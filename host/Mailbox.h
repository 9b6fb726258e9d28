#pragma once
// A host mailbox: a file of messages, each begun by the host's envelope line
// "From ???@??? date" and kept with CR line ends, and its table of contents,
// resource 'TOCF' 1001 in the file's resource fork: the message count at
// byte 48 (16 bits) and, from byte 278, one 220-byte record per message with
// its offset and length in the file.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Mailbox
{
public:
    using Toc = std::vector<std::pair<std::int32_t, std::int32_t>>; // offset, length

    explicit Mailbox(std::string path) : path_(std::move(path)) {}

    // An empty mailbox with an empty table of contents; fails when the file exists.
    bool create(std::string *error) const;
    // Appends messages given as RFC 822 texts (an envelope line of theirs is replaced
    // by the host's) and writes the file and its table of contents anew.
    bool append(const std::vector<std::string> &messages, std::string *error) const;
    // Appends the messages of an mbox file, making the mailbox's folder once
    // the file has been read as one; count receives their number.
    bool importMbox(const std::string &mboxPath, std::size_t *count, std::string *error) const;
    // The table of contents as stored; false with a message when it cannot be read.
    bool readToc(Toc *toc, std::string *error) const;

    // The messages of an mbox file, each with its own envelope line.
    static std::vector<std::string> splitMbox(const std::string &bytes);
    // True when bytes begin as an mbox file does, with an envelope line
    // ("From " at the very start); an empty file is an empty mbox.
    static bool isMbox(std::string_view bytes);
    // The envelope lines of an mbox file: the number of messages splitMbox gives.
    static std::size_t envelopeCount(std::string_view bytes);
    // The host's form of one message.
    static std::string hostForm(std::string_view message);
    // The same appended to *text.
    static void appendHostForm(std::string_view message, std::string *text);
    static std::string tocResource(const Toc &toc);

private:
    std::string path_;
};
