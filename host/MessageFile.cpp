#include "MessageFile.h"

#include <QFile>

#include <algorithm>
#include <cctype>

namespace
{

// Reads one line starting at pos (ended by LF, CR LF or CR alone); false at the end.
bool nextLine(const std::string &text, size_t *pos, std::string *line)
{
    if (*pos >= text.size())
        return false;
    size_t end = *pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
        ++end;
    if (end == text.size()) {
        line->assign(text, *pos, std::string::npos);
        *pos = text.size();
        return true;
    }
    line->assign(text, *pos, end - *pos);
    *pos = end + 1;
    if (text[end] == '\r' && *pos < text.size() && text[*pos] == '\n')
        ++*pos;
    return true;
}

bool equalsNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string trimmed(const std::string &s)
{
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

std::string unquoted(const std::string &s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// Splits at `separator` outside quotes, angle brackets and comments.
std::vector<std::string> splitOutside(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    int angle = 0;
    int comment = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size())
                piece += text[i++];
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
            pieces.push_back(piece);
            piece.clear();
            continue;
        }
        piece += c;
    }
    pieces.push_back(piece);
    return pieces;
}

MessageFile::Address parseAddress(const std::string &piece)
{
    MessageFile::Address result;
    const size_t open = piece.find('<');
    const size_t close = piece.find('>', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) {
        result.address = trimmed(piece.substr(open + 1, close - open - 1));
        result.realname = unquoted(trimmed(piece.substr(0, open)));
        return result;
    }
    const size_t paren = piece.find('(');
    const size_t endParen = piece.rfind(')');
    if (paren != std::string::npos && endParen != std::string::npos && endParen > paren) {
        result.address = trimmed(piece.substr(0, paren));
        result.realname = trimmed(piece.substr(paren + 1, endParen - paren - 1));
        return result;
    }
    result.address = trimmed(piece);
    return result;
}

// "a/b; n=v; m=\"w\"": the first piece, then the parameters.
std::string parseParams(const std::string &value, MessageFile::Params *params)
{
    const std::vector<std::string> pieces = splitOutside(value, ';');
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string piece = trimmed(pieces[i]);
        const size_t eq = piece.find('=');
        if (piece.empty())
            continue;
        if (eq == std::string::npos)
            params->emplace_back(piece, std::string());
        else
            params->emplace_back(trimmed(piece.substr(0, eq)),
                                 unquoted(trimmed(piece.substr(eq + 1))));
    }
    return trimmed(pieces[0]);
}

bool isMimeHeader(const std::string &name)
{
    return equalsNoCase(name, "Content-Type") || equalsNoCase(name, "Content-Transfer-Encoding") ||
           equalsNoCase(name, "Content-Disposition") || equalsNoCase(name, "MIME-Version");
}

} // namespace

bool MessageFile::load(const std::string &path, std::string *error)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + path + ": " + file.errorString().toLocal8Bit().toStdString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    *this = fromBytes(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    return true;
}

MessageFile MessageFile::fromBytes(const std::string &bytes)
{
    MessageFile message;
    size_t pos = 0;
    std::string line;
    // The envelope line of an mbox is the store's separator, not a header.
    if (bytes.compare(0, 5, "From ") == 0)
        nextLine(bytes, &pos, &line);
    while (nextLine(bytes, &pos, &line)) {
        if (line.empty())
            break;
        message.rawHeaders_ += line;
        message.rawHeaders_ += '\r';
        if ((line[0] == ' ' || line[0] == '\t') && !message.headers_.empty()) {
            message.headers_.back().second += ' ' + trimmed(line);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        message.headers_.emplace_back(trimmed(line.substr(0, colon)),
                                      trimmed(line.substr(colon + 1)));
    }
    if (pos < bytes.size())
        message.body_.assign(bytes, pos, std::string::npos);
    return message;
}

std::string MessageFile::bodyWithCrLineEnds() const
{
    // Every line end (LF, CR LF or CR) becomes one CR; a last line without an
    // end keeps having none.
    std::string text;
    text.reserve(body_.size());
    size_t pos = 0;
    // The next CR and the next LF come from memchr; most bodies hold no CR at all.
    size_t cr = body_.find('\r'), lf = body_.find('\n');
    for (;;) {
        const size_t end = std::min(cr, lf);
        if (end == std::string::npos)
            break;
        text.append(body_, pos, end - pos);
        text += '\r';
        pos = end == cr && lf == cr + 1 ? lf + 1 : end + 1;
        if (cr < pos)
            cr = body_.find('\r', pos);
        if (lf < pos)
            lf = body_.find('\n', pos);
    }
    text.append(body_, pos, std::string::npos);
    return text;
}

std::string MessageFile::header(const std::string &name) const
{
    for (const auto &h : headers_) {
        if (equalsNoCase(h.first, name))
            return h.second;
    }
    return std::string();
}

bool MessageFile::hasHeader(const std::string &name) const
{
    for (const auto &h : headers_) {
        if (equalsNoCase(h.first, name))
            return true;
    }
    return false;
}

std::vector<MessageFile::Address> MessageFile::addresses(const std::string &name) const
{
    std::vector<Address> result;
    for (const std::string &piece : splitOutside(header(name), ',')) {
        Address address = parseAddress(piece);
        if (!address.address.empty())
            result.push_back(address);
    }
    return result;
}

MessageFile::MimeType MessageFile::mimeType() const
{
    MimeType mime;
    mime.version = header("MIME-Version");
    std::string type = parseParams(header("Content-Type"), &mime.params);
    const size_t slash = type.find('/');
    if (type.empty() || slash == std::string::npos) {
        type = "text/plain";
        mime.params.clear();
    }
    const size_t cut = type.find('/');
    mime.type = trimmed(type.substr(0, cut));
    mime.subtype = trimmed(type.substr(cut + 1));
    mime.disposition = parseParams(header("Content-Disposition"), &mime.dispositionParams);
    return mime;
}

std::string MessageFile::translatorInput() const
{
    std::string text;
    for (const auto &h : headers_) {
        if (isMimeHeader(h.first))
            text += h.first + ": " + h.second + "\r\n";
    }
    text += "\r\n";
    text += body_;
    return text;
}
