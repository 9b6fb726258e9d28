// Services every translator gets: the default decision whether the host may
// hand it a message, the reader that turns the host's styled rendering of a
// message back into plain text, and folder creation.

#include "EmsTranslator.h"

#include "EmsPlugin.h"
#include "file_reader.h"
#include "latin1.h"
#include "mime.h"
#include "rfc822.h"
#include "stdio_file.h"
#include "strhelp.h"

#include <QRegExp>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kOnRequestContext = 4; // the host runs the translator from a menu
constexpr int kModeRealHeaders = 2000;
constexpr int kLogCut = 40; // characters of a text quoted in a log line
constexpr size_t kReadBlock = 1023;
constexpr char kContentTypePrefix[] = "Content-Type: ";

const char *text_or_null(const char *s)
{
    return s ? s : "(null)";
}

// A real message's headers start with a From line or hold one of these lines;
// anything else is a fragment of a message.
bool looks_like_mail_headers(const char *header)
{
    if (strnicmp(header, "From:", 5) == 0 || strnicmp(header, "From ", 5) == 0)
        return true;
    for (const char *line : {"\r\nFrom:", "\r\nReceived:", "\r\nTo:", "\r\nSubject:"})
        if (stristr(header, line))
            return true;
    return false;
}

// Through the file reader, in pieces so that the bytes are not held beside
// the text: a FIFO or device handed over is never waited on, and a file past
// a message's bound is no message. Either reads as empty.
QString read_latin1(EmsPlugin *plugin, const char *path)
{
    QString text;
    FileReader reader(path ? path : "", read_bounds::message);
    FilePtr f = reader.stdio();
    if (!f) {
        plugin->log("cannot read %s: %s\n", path ? path : "", reader.why().c_str());
        return text;
    }
    char buf[kReadBlock];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f.get())) > 0)
        text += latin1(buf, got);
    if (ferror(f.get())) {
        plugin->log("cannot read %s: %s\n", path ? path : "", std::strerror(errno));
        text.clear();
    }
    return text;
}

// The host's rendering of the header lines: "<br>" line ends, entities and its
// own header markup.
QString clean_header_part(QString part)
{
    static const struct {
        const char *find;
        const char *replace;
    } kReplacements[] = {
        {"<html>\r\n", ""}, {"<body>\r\n", ""}, {"<br>", " "},    {"&lt;", "<"},     {"&gt;", ">"},
        {"&quot;", "\""},   {"&nbsp;", " "},    {"<x-tab>", " "}, {"</x-tab>", " "},
    };
    for (const auto &r : kReplacements)
        part.replace(latin1(r.find), latin1(r.replace), Qt::CaseInsensitive);
    static const QRegExp span(QStringLiteral("<span\\s+class=eudoraheader>"), Qt::CaseInsensitive);
    part.replace(QRegExp(span), QStringLiteral(" "));
    part.replace(QStringLiteral("</span>"), QString(), Qt::CaseInsensitive);
    return part;
}

void strip_markup(QString &text)
{
    static const char *const kTags[] = {"<div>", "</div>", "<br>", "</body>", "</html>",
                                        "<DIV>", "</DIV>", "<BR>", "</BODY>", "</HTML>"};
    for (const char *tag : kTags)
        text.remove(latin1(tag), Qt::CaseSensitive);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
}

} // namespace

int EmsTranslator::can_translate(emsDataFileS *file, emsMIMEtypeS *type, const char *header)
{
    const char *mtype = type ? type->type : nullptr;
    const char *msubtype = type ? type->subtype : nullptr;
    plugin_->log("ems_can_translate: %s (%s/%s) ", int_name_.c_str(), text_or_null(mtype),
                 text_or_null(msubtype));

    const int file_context = file ? file->context : 0;
    if ((context_ & file_context) == 0) {
        plugin_->log("wrong context: %x/%x\n", context_, file_context);
        return EMSR_CANT_TRANS;
    }
    if ((mime_type_ && (!mtype || stricmp(mime_type_, mtype) != 0)) ||
        (mime_subtype_ && (!msubtype || stricmp(mime_subtype_, msubtype) != 0))) {
        plugin_->log("wrong mime type: %s/%s\n", text_or_null(mtype), text_or_null(msubtype));
        return EMSR_CANT_TRANS;
    }

    char *rendered = string_mime_type(type);
    if (!rendered) {
        plugin_->log("mimechk: is null\n");
        return EMSR_CANT_TRANS;
    }
    const bool ours = strstr(rendered, mime_tag_.c_str()) != nullptr;
    if (ours) {
        // Already rewritten by this translator.
        const char *rest = rendered + sizeof kContentTypePrefix - 1;
        plugin_->log("mimechk: %.*s\n", strlento(rest, kLogCut, '\n'), rest);
    }
    free(rendered);
    if (ours)
        return EMSR_CANT_TRANS;

    if (mode_ == kModeRealHeaders) {
        if (!header) {
            if (file_context & kOnRequestContext) {
                plugin_->log("yes\n");
                return EMSR_NOW;
            }
            plugin_->log("no headers\n");
            return EMSR_CANT_TRANS;
        }
        if (!looks_like_mail_headers(header)) {
            plugin_->log("partial: %.*s\n", strlento(header, kLogCut, '\n'), header);
            return EMSR_CANT_TRANS;
        }
    }
    plugin_->log("yes\n");
    return EMSR_NOW;
}

void EmsTranslator::read_and_de_htmlify(const char *path, const char *header, QString &out)
{
    out = read_latin1(plugin_, path);

    static const QString kHeaderEnd = QStringLiteral("<br>\r\n<br>\r\n");
    const int end = out.indexOf(kHeaderEnd);
    if (end >= 0) {
        const int len = end + kHeaderEnd.size();
        out.replace(0, len, clean_header_part(out.left(len)));
    }

    const std::string content_type = rfc822_extract_header(header, "Content-Type:", nullptr);
    // A message whose own type is HTML keeps its markup in the body.
    if (content_type.find("text/html") == std::string::npos)
        strip_markup(out);
}

int EmsTranslator::make_directory(const char *path)
{
    return plugin_->make_directory(path);
}
