#pragma once
// One RFC 822 message file as the host reads it when it stores mail: an mbox
// "From " envelope line at the start is skipped, the header block is kept with
// CR line ends (the host's raw headers), and the fields that the host's
// records carry are parsed out of it.

#include <string>
#include <utility>
#include <vector>

class MessageFile
{
public:
    struct Address {
        std::string address;
        std::string realname;
    };
    using Params = std::vector<std::pair<std::string, std::string>>;
    struct MimeType {
        std::string version;
        std::string type;
        std::string subtype;
        Params params;
        std::string disposition;
        Params dispositionParams;
    };

    // False with a message when the file cannot be read.
    bool load(const std::string &path, std::string *error);
    // The same from the file's bytes.
    static MessageFile fromBytes(const std::string &bytes);

    // Header lines, each ended by CR alone, without the empty line that ends them.
    const std::string &rawHeaders() const { return rawHeaders_; }
    // The body as it stands in the file.
    const std::string &body() const { return body_; }
    // The body with every line ended by CR, as the host keeps message text.
    std::string bodyWithCrLineEnds() const;

    // The unfolded value of the first header of that name (any case), or empty.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
    std::vector<Address> addresses(const std::string &name) const;
    // From Content-Type, MIME-Version and Content-Disposition; text/plain when
    // the message names no type.
    MimeType mimeType() const;

    // The file the host hands a translator: the message's MIME header lines, an
    // empty line, then the body.
    std::string translatorInput() const;

private:
    std::string rawHeaders_;
    std::string body_;
    std::vector<std::pair<std::string, std::string>> headers_; // name, unfolded value
};
