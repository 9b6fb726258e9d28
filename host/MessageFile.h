#pragma once
// One RFC 822 message file as the host reads it when it stores mail: an mbox
// "From " envelope line at the start is skipped, the header block is kept with
// CR line ends (the host's raw headers), and the fields that the host's
// records carry are parsed out of it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MessageFile
{
public:
    struct Address {
        std::string address;
        std::string realname;
    };
    // The same as views into the message or into a caller's string.
    struct AddressView {
        std::string_view address;
        std::string_view realname;
    };
    using Params = std::vector<std::pair<std::string, std::string>>;
    // The most parameters the host keeps of one header; the rest of a longer
    // list is dropped. Each costs records in the host arena many times the few
    // bytes of its text: a stranger's million would cost hundreds of megabytes.
    static constexpr std::size_t kMaxParams = 10000;
    // The same for the addresses of one header.
    static constexpr std::size_t kMaxAddresses = 10000;
    struct MimeType {
        std::string version;
        std::string type;
        std::string subtype;
        Params params;
        std::string disposition;
        Params dispositionParams;
    };

    // False with a message when the file cannot be read or is a mailbox of
    // more than one message.
    bool load(const std::string &path, std::string *error);
    // The same from the file's bytes.
    static MessageFile fromBytes(std::string_view bytes);

    // Header lines, each ended by CR alone, without the empty line that ends them.
    std::string_view rawHeaders() const
    {
        return std::string_view(bytes_.data() + headersStart_, headersSize_);
    }
    // The body as it stands in the file.
    std::string_view body() const
    {
        return std::string_view(bytes_.data() + bodyStart_, bodySize_);
    }
    // The body with every line ended by CR, as the host keeps message text.
    std::string bodyWithCrLineEnds() const;
    // The same written to out, which has room for body().size() bytes (a line
    // end never grows); answers the length written.
    std::size_t bodyWithCrLineEnds(char *out) const;

    // The unfolded value of the first header of that name (any case), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The first kMaxAddresses addresses of the header.
    std::vector<Address> addresses(std::string_view name) const;
    // The same as views into *views, valid while the message and *storage live
    // (a folded header's value is unfolded into *storage).
    void addressViews(std::string_view name, std::string *storage,
                      std::vector<AddressView> *views) const;
    // The unfolded value as a view, valid while the message and *storage live.
    std::string_view headerView(std::string_view name, std::string *storage) const;
    // From Content-Type, MIME-Version and Content-Disposition; text/plain when
    // the message names no type. Each list keeps its first kMaxParams parameters.
    MimeType mimeType() const;

    // The file the host hands a translator: translatorHeaders(), then the body.
    std::string translatorInput() const;
    // The message's MIME header lines and the empty line that ends them.
    std::string translatorHeaders() const;
    // Every header line as the message shows it, each ended by CR LF, and the
    // empty line: what a command of the message menu is handed above the body.
    std::string shownHeaders() const;

private:
    // A header line in rawHeaders(): offsets of its trimmed name and value.
    struct Field {
        std::size_t line;
        std::size_t name;
        std::size_t nameSize;
        std::size_t value;
        std::size_t valueSize;
        bool folded; // continuation lines follow
    };

    // Takes over the file's bytes, adds one spare byte after them, and
    // rewrites the header block's line ends in place.
    void parse(std::string bytes);
    const Field *find(std::string_view name) const;
    std::string_view nameOf(const Field &field) const;
    // The unfolded value, in rawHeaders() or, when folded, in *storage.
    std::string_view valueOf(const Field &field, std::string *storage) const;

    std::string bytes_; // the file and a spare byte, its header block with CR line ends
    std::size_t headersStart_ = 0;
    std::size_t headersSize_ = 0;
    std::size_t bodyStart_ = 0;
    std::size_t bodySize_ = 0;
    bool bodyHasCr_ = false; // known from the header scan, so the body is not searched twice
    std::vector<Field> headers_;
};
