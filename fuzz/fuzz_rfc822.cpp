// RFC 822 headers, addresses, words and MIME content types. The first byte
// picks a field name, the rest is the text. Checked: the one-pass search of
// several fields agrees with the single search, a removed field is the field
// found, quoting is undone by unquoting, and a content type parsed, rendered
// and parsed again is the same record.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "mime.h"
#include "rfc822.h"

namespace
{

const char *const kNames[] = {
    "Subject:",  "From:",     "To:", "Cc:", "Content-Type:", "Content-Transfer-Encoding:",
    "Received:", "X-Brevane:"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

struct Free {
    void operator()(char *p) const { free(p); }
    void operator()(emsMIMEtypeS *m) const { free_mime_type(m); }
};

bool same(const char *a, const char *b)
{
    return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

bool same_mime(const emsMIMEtypeS *a, const emsMIMEtypeS *b)
{
    if (!same(a->type, b->type) || !same(a->subtype, b->subtype))
        return false;
    const emsMIMEparamS *p = a->params, *q = b->params;
    for (; p && q; p = p->next, q = q->next)
        if (!same(p->name, q->name) || !same(p->value, q->value))
            return false;
    return !p && !q;
}

void check_mime(const std::string &line)
{
    std::unique_ptr<emsMIMEtypeS, Free> m(parse_make_mime_type(line.c_str()));
    if (!m)
        return;
    match_mime_type(m.get(), "text", nullptr);
    std::unique_ptr<char, Free> text(string_mime_type(m.get()));
    if (!text)
        abort();
    std::unique_ptr<emsMIMEtypeS, Free> again(parse_make_mime_type(text.get()));
    if (!again || !same_mime(m.get(), again.get()))
        abort();
}

void check_words(const std::string &line)
{
    const char *p = line.c_str();
    for (int i = 0; i < 64; ++i) {
        std::unique_ptr<char, Free> token(rfc822_extract_token(&p));
        if (!token)
            break;
    }
    // Quoted and read back as one word: the same text.
    if (line.empty())
        return;
    std::string quoted(rfc822_quoted_strlen(line.c_str()), '\0');
    char *end = rfc822_quote_strcpy(&quoted[0], line.c_str());
    if (static_cast<size_t>(end - quoted.c_str()) != quoted.size())
        abort();
    const char *q = quoted.c_str();
    std::unique_ptr<char, Free> word(rfc822_extract_token(&q));
    if (!word || line != word.get() || *q)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    const char *name = kNames[in.byte() % kNameCount];
    const std::string text = in.rest();
    const std::string ctext(text.c_str()); // as the C-string callers see it

    std::string field, value;
    rfc822_extract_header(text, name, nullptr, field);
    rfc822_extract_header_val(text, name, "default", value);
    const std::vector<std::string> all = rfc822_extract_headers(text, kNames, kNameCount);
    for (size_t i = 0; i < kNameCount; ++i)
        if (all[i] != rfc822_extract_header(text, kNames[i], nullptr))
            abort();

    // The field cut out of the text is the field found in it.
    std::string copy = ctext;
    std::unique_ptr<char, Free> removed(rfc822_remove_header(&copy[0], name));
    const std::string found = rfc822_extract_header(ctext.c_str(), name, nullptr);
    const size_t nl = strlen(name);
    if (!removed != found.empty() ||
        (removed && (strlen(removed.get()) != found.size() ||
                     strcmp(removed.get() + nl, found.c_str() + nl) != 0)))
        abort();
    if (removed && strlen(copy.c_str()) >= ctext.size())
        abort();

    // The header block read from a file and from a stream.
    if (FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "rb")) {
        free(rfc822_read_header(f));
        fclose(f);
    }
    std::istringstream stream(text);
    std::string block;
    rfc822_read_header(stream, block);

    const std::string addr = rfc822_extract_email_addr(value);
    if (!addr.empty() && addr.find('@') == std::string::npos)
        abort();

    check_mime(ctext.compare(0, 13, "Content-Type:") == 0 ? ctext : "Content-Type:" + ctext);
    check_words(ctext.substr(0, 256));
    return 0;
}
