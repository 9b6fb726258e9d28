#include "MessageFile.h"

#include "HostFile.h"
#include "Mailbox.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t kUsualHeaders = 32; // room reserved for the header fields

// Cuts text into lines ended by LF, CR LF or CR alone. The next CR and the
// next LF come from memchr; most messages hold no CR at all.
class LineSplitter
{
public:
    explicit LineSplitter(std::string_view text)
        : text_(text), cr_(text.find('\r')), lf_(text.find('\n'))
    {
    }

    // Where the next line starts.
    std::size_t pos() const { return pos_; }
    // Whether a CR lies at or after from (no earlier than pos()); looked up
    // again only when the one found before lies behind.
    bool hasCrFrom(std::size_t from)
    {
        if (cr_ < from)
            cr_ = text_.find('\r', from);
        return cr_ != npos;
    }

    // The next line without its end; false at the end of the text.
    bool next(std::string_view *line)
    {
        if (pos_ >= text_.size())
            return false;
        if (cr_ < pos_)
            cr_ = text_.find('\r', pos_);
        if (lf_ < pos_)
            lf_ = text_.find('\n', pos_);
        const std::size_t end = std::min(cr_, lf_);
        if (end == npos) {
            *line = text_.substr(pos_);
            pos_ = text_.size();
            return true;
        }
        *line = text_.substr(pos_, end - pos_);
        pos_ = end == cr_ && lf_ == cr_ + 1 ? lf_ + 1 : end + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t cr_;
    std::size_t lf_;
};

// Writes text to out with every line end (LF, CR LF or CR) made one CR; a
// last line without an end keeps having none. hasCr tells whether text holds
// a CR. Answers the length written, never more than text.size().
std::size_t toCrLineEnds(std::string_view text, bool hasCr, char *out)
{
    if (!hasCr) {
        std::replace_copy(text.begin(), text.end(), out, '\n', '\r');
        return text.size();
    }
    char *p = out;
    LineSplitter lines(text);
    std::string_view line;
    while (lines.next(&line)) {
        std::memcpy(p, line.data(), line.size());
        p += line.size();
        if (line.data() + line.size() != text.data() + text.size())
            *p++ = '\r';
    }
    return std::size_t(p - out);
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline std::string_view trimmed(std::string_view s)
{
    const char *begin = s.data();
    const char *end = begin + s.size();
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    return std::string_view(begin, std::size_t(end - begin)); // still inside s when empty
}

std::string_view unquoted(std::string_view s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// The characters nextPiece() acts on; all others are passed over at once.
constexpr std::array<bool, 256> kPieceMarks = [] {
    std::array<bool, 256> marks{};
    for (unsigned char c : {'"', '\\', '<', '>', '(', ')', ',', ';'})
        marks[c] = true;
    return marks;
}();

// The piece of text from *pos to the next `separator` outside quotes, angle
// brackets and comments; *pos moves past that separator, to npos after the
// last piece. An empty text is one empty piece. The separator is ',' or ';'.
std::string_view nextPiece(std::string_view text, std::size_t *pos, char separator)
{
    const std::size_t begin = *pos;
    bool quoted = false;
    int angle = 0;
    int comment = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (!kPieceMarks[static_cast<unsigned char>(c)])
            continue;
        if (quoted) {
            if (c == '\\')
                ++i; // the escaped character cannot end the quote
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            ++angle;
        } else if (c == '>' && angle > 0) {
            --angle;
        } else if (c == '(') {
            ++comment;
        } else if (c == ')' && comment > 0) {
            --comment;
        } else if (c == separator && angle == 0 && comment == 0) {
            *pos = i + 1;
            return text.substr(begin, i - begin);
        }
    }
    *pos = npos;
    return text.substr(std::min(begin, text.size()));
}

MessageFile::AddressView parseAddress(std::string_view piece)
{
    MessageFile::AddressView result;
    const std::size_t open = piece.find('<');
    const std::size_t close = piece.find('>', open == npos ? 0 : open);
    if (open != npos && close != npos) {
        result.address = trimmed(piece.substr(open + 1, close - open - 1));
        result.realname = unquoted(trimmed(piece.substr(0, open)));
        return result;
    }
    const std::size_t paren = piece.find('(');
    const std::size_t endParen = piece.rfind(')');
    if (paren != npos && endParen != npos && endParen > paren) {
        result.address = trimmed(piece.substr(0, paren));
        result.realname = trimmed(piece.substr(paren + 1, endParen - paren - 1));
        return result;
    }
    result.address = trimmed(piece);
    return result;
}

// "a/b; n=v; m=\"w\"": the first piece, then the parameters (the first
// MessageFile::kMaxParams of them).
std::string_view parseParams(std::string_view value, MessageFile::Params *params)
{
    std::size_t pos = 0;
    const std::string_view first = trimmed(nextPiece(value, &pos, ';'));
    while (pos != npos && params->size() < MessageFile::kMaxParams) {
        const std::string_view piece = trimmed(nextPiece(value, &pos, ';'));
        if (piece.empty())
            continue;
        const std::size_t eq = piece.find('=');
        if (eq == npos)
            params->emplace_back(piece, std::string());
        else
            params->emplace_back(trimmed(piece.substr(0, eq)),
                                 unquoted(trimmed(piece.substr(eq + 1))));
    }
    return first;
}

bool isMimeHeader(std::string_view name)
{
    return equalsNoCase(name, "Content-Type") || equalsNoCase(name, "Content-Transfer-Encoding") ||
           equalsNoCase(name, "Content-Disposition") || equalsNoCase(name, "MIME-Version");
}

} // namespace

bool MessageFile::load(const std::string &path, std::string *error)
{
    std::string bytes;
    if (!HostFile::read(path, read_bounds::message, &bytes, error))
        return false;
    // An envelope line may begin one message; more of them make a mailbox.
    if (const std::size_t count = Mailbox::isMbox(bytes) ? Mailbox::envelopeCount(bytes) : 0;
        count > 1) {
        *error = path + " is a mailbox of " + std::to_string(count) +
                 " messages, not one message: give each message a file of its own, or "
                 "import the mailbox with import-mbox";
        return false;
    }
    *this = MessageFile();
    parse(std::move(bytes));
    return true;
}

MessageFile MessageFile::fromBytes(std::string_view bytes)
{
    MessageFile message;
    message.parse(std::string(bytes));
    return message;
}

void MessageFile::parse(std::string bytes)
{
    const std::size_t size = bytes.size();
    bytes_ = std::move(bytes);
    bytes_.push_back('\0'); // the spare byte
    char *data = &bytes_[0];
    LineSplitter lines(std::string_view(data, size));
    std::string_view line;
    // The envelope line of an mbox is the store's separator, not a header.
    if (std::string_view(data, size).substr(0, 5) == "From ")
        lines.next(&line);
    headersStart_ = lines.pos();
    // The header block is rewritten in place, each line moved up to where the
    // last one ended plus its CR; one CR never takes more room than the line
    // end it replaces, and a last line without an end takes the spare byte.
    std::size_t out = headersStart_;
    headers_.reserve(kUsualHeaders);
    while (lines.next(&line)) {
        if (line.empty())
            break;
        const std::size_t at = out - headersStart_; // where the line starts in rawHeaders()
        if (isBlank(line[0]) && !headers_.empty()) {
            headers_.back().folded = true;
        } else if (const std::size_t colon = line.find(':'); colon != npos) {
            const std::string_view name = trimmed(line.substr(0, colon));
            const std::string_view value = trimmed(line.substr(colon + 1));
            // Filled in place: a Field built aside and copied in stalls on its own stores.
            Field &field = headers_.emplace_back();
            field.line = at;
            field.name = at + std::size_t(name.data() - line.data());
            field.nameSize = name.size();
            field.value = at + std::size_t(value.data() - line.data());
            field.valueSize = value.size();
            field.folded = false;
        }
        if (line.data() != data + out)
            std::memmove(data + out, line.data(), line.size());
        out += line.size();
        data[out++] = '\r';
    }
    headersSize_ = out - headersStart_;
    bodyStart_ = lines.pos();
    bodySize_ = size - bodyStart_;
    bodyHasCr_ = lines.hasCrFrom(bodyStart_);
}

std::string MessageFile::bodyWithCrLineEnds() const
{
    std::string text(bodySize_, '\0');
    text.resize(bodyWithCrLineEnds(&text[0]));
    return text;
}

std::size_t MessageFile::bodyWithCrLineEnds(char *out) const
{
    return toCrLineEnds(body(), bodyHasCr_, out);
}

const MessageFile::Field *MessageFile::find(std::string_view name) const
{
    // Most names differ in length, so that is looked at before any byte.
    const char *raw = bytes_.data() + headersStart_;
    for (const Field &field : headers_) {
        if (field.nameSize == name.size() &&
            equalsNoCase(std::string_view(raw + field.name, field.nameSize), name))
            return &field;
    }
    return nullptr;
}

std::string_view MessageFile::nameOf(const Field &field) const
{
    return rawHeaders().substr(field.name, field.nameSize);
}

std::string_view MessageFile::valueOf(const Field &field, std::string *storage) const
{
    const std::string_view raw = rawHeaders();
    const std::string_view first = raw.substr(field.value, field.valueSize);
    if (!field.folded)
        return first;
    // Continuation lines join with one space; lines without a colon between
    // them are no header and are passed over, as when the block was read.
    // Blank pieces add nothing, so that the value is trimmed as an unfolded one is.
    storage->assign(first.data(), first.size());
    std::size_t pos = raw.find('\r', field.line) + 1;
    while (pos < raw.size()) {
        const std::size_t end = raw.find('\r', pos); // every line has its CR
        const std::string_view line = raw.substr(pos, end - pos);
        pos = end + 1;
        if (isBlank(line[0])) {
            const std::string_view more = trimmed(line);
            if (more.empty())
                continue;
            if (!storage->empty())
                *storage += ' ';
            storage->append(more.data(), more.size());
        } else if (line.find(':') != npos) {
            break;
        }
    }
    return *storage;
}

std::string_view MessageFile::headerView(std::string_view name, std::string *storage) const
{
    const Field *field = find(name);
    return field ? valueOf(*field, storage) : std::string_view();
}

std::string MessageFile::header(std::string_view name) const
{
    std::string storage;
    const std::string_view value = headerView(name, &storage);
    return std::string(value.data(), value.size());
}

bool MessageFile::hasHeader(std::string_view name) const
{
    return find(name) != nullptr;
}

void MessageFile::addressViews(std::string_view name, std::string *storage,
                               std::vector<AddressView> *views) const
{
    views->clear();
    const std::string_view list = headerView(name, storage);
    for (std::size_t pos = 0; pos != npos && views->size() < kMaxAddresses;) {
        const AddressView address = parseAddress(nextPiece(list, &pos, ','));
        if (!address.address.empty())
            views->push_back(address);
    }
}

std::vector<MessageFile::Address> MessageFile::addresses(std::string_view name) const
{
    std::string storage;
    std::vector<AddressView> views;
    addressViews(name, &storage, &views);
    std::vector<Address> result;
    for (const AddressView &view : views)
        result.push_back(Address{std::string(view.address), std::string(view.realname)});
    return result;
}

MessageFile::MimeType MessageFile::mimeType() const
{
    MimeType mime;
    std::string storage;
    mime.version = std::string(headerView("MIME-Version", &storage));
    std::string_view type = parseParams(headerView("Content-Type", &storage), &mime.params);
    if (type.empty() || type.find('/') == npos) {
        type = "text/plain";
        mime.params.clear();
    }
    const std::size_t cut = type.find('/');
    mime.type = std::string(trimmed(type.substr(0, cut)));
    mime.subtype = std::string(trimmed(type.substr(cut + 1)));
    mime.disposition = std::string(
        parseParams(headerView("Content-Disposition", &storage), &mime.dispositionParams));
    return mime;
}

std::string MessageFile::translatorHeaders() const
{
    std::string text;
    std::string storage;
    for (const Field &field : headers_) {
        const std::string_view name = nameOf(field);
        if (!isMimeHeader(name))
            continue;
        const std::string_view value = valueOf(field, &storage);
        text.append(name.data(), name.size());
        text += ": ";
        text.append(value.data(), value.size());
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

std::string MessageFile::shownHeaders() const
{
    std::string text;
    text.reserve(rawHeaders().size() * 2 + 2);
    for (const char c : rawHeaders()) {
        text += c;
        if (c == '\r')
            text += '\n';
    }
    text += "\r\n";
    return text;
}

std::string MessageFile::translatorInput() const
{
    std::string text = translatorHeaders();
    text += body();
    return text;
}
