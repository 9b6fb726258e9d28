/*
 * Creates, parses, edits, renders and frees portable MIME-type records. Their strings and
 * parameter nodes all come from the C heap, so free_mime_type and free_param_type can release any
 * of them. Parsing walks a Content-Type line with rfc822_extract_token and appends through
 * append_parameter; HeapString and MimePtr free partial results when a step fails.
 */
#include "mime.h"

#include "rfc822.h"
#include "strhelp.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace
{

constexpr char kContentType[] = "Content-Type:";
constexpr size_t kContentTypeLen = sizeof kContentType - 1;

struct FreeDeleter {
    void operator()(char *p) const { free(p); }
};
using HeapString = std::unique_ptr<char, FreeDeleter>;

struct MimeDeleter {
    void operator()(emsMIMEtypeS *m) const { free_mime_type(m); }
};
using MimePtr = std::unique_ptr<emsMIMEtypeS, MimeDeleter>;

std::string quoted(const char *text)
{
    // Sized by rfc822_quoted_strlen, which counts the quotes and backslashes that
    // rfc822_quote_strcpy adds.
    std::string out(rfc822_quoted_strlen(text), '\0');
    rfc822_quote_strcpy(&out[0], text);
    return out;
}

// Puts a new parameter at *end, the null link that ends a list; answers the
// new end (so a builder appends in constant time), or null when an allocation
// fails.
emsMIMEparamS **append_parameter(emsMIMEparamS **end, const char *name, const char *value)
{
    auto *param = static_cast<emsMIMEparamS *>(calloc(1, sizeof(emsMIMEparamS)));
    if (!param)
        return nullptr;
    param->size = emsMIMEparamS::kSize;
    param->name = strdup(name);
    param->value = strdup(value);
    // The node is not linked yet, so freeing it whole leaves the list as it was.
    if (!param->name || !param->value) {
        free_param_type(param);
        return nullptr;
    }
    *end = param;
    return &param->next;
}

} // namespace

emsMIMEtypeS *make_mime_type(const char *type, const char *subtype, const char *version)
{
    if (!type || !subtype)
        return nullptr;
    auto *m = static_cast<emsMIMEtypeS *>(calloc(1, sizeof(emsMIMEtypeS)));
    if (!m)
        return nullptr;
    m->size = emsMIMEtypeS::kSize;
    m->type = strdup(type);
    m->subtype = strdup(subtype);
    // A null version becomes "1.0".
    m->version = strdup(version ? version : "1.0");
    if (!m->type || !m->subtype || !m->version) {
        free_mime_type(m);
        return nullptr;
    }
    return m;
}

emsMIMEtypeS *parse_make_mime_type(const char *line, int max_params)
{
    // The header name is compared without regard to case.
    if (!line || strnicmp(line, kContentType, kContentTypeLen) != 0)
        return nullptr;
    const char *p = line + kContentTypeLen;
    // rfc822_skipword stops at '/', ';' and '='. So "Content-Type: text/plain; charset=us-ascii"
    // gives text, then plain, then the parameter charset with value us-ascii.
    HeapString type(rfc822_extract_token(&p));
    if (!type || !*type || *p != '/')
        return nullptr;
    ++p;
    HeapString subtype(rfc822_extract_token(&p));
    if (!subtype || !*subtype)
        return nullptr;
    // From here on, mime frees the record and any parameters already appended on every early
    // return.
    MimePtr mime(make_mime_type(type.get(), subtype.get(), "1.0"));
    if (!mime)
        return nullptr;
    emsMIMEparamS **end = &mime->params;
    for (int count = 0; *p && count < max_params;) {
        // Anything other than ';' ends the parameter list, and the parameters already read are
        // kept.
        if (*p != ';')
            break;
        ++p;
        HeapString name(rfc822_extract_token(&p));
        if (!name || *p != '=')
            break;
        ++p;
        HeapString value(rfc822_extract_token(&p));
        if (!value)
            break;
        // A quoted empty name or value such as charset="" is skipped without being counted; a
        // missing unquoted value gives a null token and stops the loop.
        if (!*name || !*value)
            continue;
        // If an allocation fails, the whole record is dropped.
        if (!(end = append_parameter(end, name.get(), value.get())))
            return nullptr;
        ++count;
    }
    return mime.release();
}

int add_mime_parameter(emsMIMEtypeS *mime, const char *name, const char *value)
{
    if (!mime || !name || !value)
        return 0;
    emsMIMEparamS **end = &mime->params;
    // Walks to the final null link, so each append costs the length of the list.
    while (*end)
        end = &(*end)->next;
    return append_parameter(end, name, value) ? 1 : 0;
}

const char *get_mime_parameter(const emsMIMEtypeS *mime, const char *name)
{
    if (!mime || !name)
        return nullptr;
    for (const emsMIMEparamS *p = mime->params; p; p = p->next)
        if (p->name && strcmp(p->name, name) == 0)
            return p->value;
    return nullptr;
}

int remove_mime_parameter(emsMIMEtypeS *mime, const char *name)
{
    if (!mime || !name)
        return 0;
    for (emsMIMEparamS **link = &mime->params; *link; link = &(*link)->next) {
        emsMIMEparamS *p = *link;
        if (p->name && strcmp(p->name, name) == 0) {
            *link = p->next;
            p->next = nullptr;
            free_param_type(p);
            return 1;
        }
    }
    return 0;
}

int match_mime_type(const emsMIMEtypeS *mime, const char *type, const char *subtype)
{
    if (!mime)
        return 0;
    // A record without type or subtype matches only where the caller asks for anything.
    if (type && (!mime->type || stricmp(mime->type, type) != 0))
        return 0;
    if (subtype && (!mime->subtype || stricmp(mime->subtype, subtype) != 0))
        return 0;
    return 1;
}

char *string_mime_type(const emsMIMEtypeS *mime)
{
    if (!mime || !mime->type || !mime->subtype)
        return nullptr;
    try {
        // Each part goes through quoted, so a part holding '/' or a space is put in quotes, with
        // backslashes and quotes escaped.
        std::string s = "Content-Type: " + quoted(mime->type) + "/" + quoted(mime->subtype);
        for (const emsMIMEparamS *p = mime->params; p; p = p->next) {
            if (!p->name || !p->value)
                continue; // never hand a null to the text
            s += "; " + quoted(p->name) + "=" + quoted(p->value);
        }
        return strdup(s.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void free_param_type(emsMIMEparamS *list)
{
    // Frees each node with its name and value, following next to the end of the chain.
    while (list) {
        emsMIMEparamS *next = list->next;
        free(list->name);
        free(list->value);
        free(list);
        list = next;
    }
}

void free_mime_type(emsMIMEtypeS *mime)
{
    if (!mime)
        return;
    // free does nothing on a null pointer, so fields that were never set need no check.
    free(mime->version);
    free(mime->type);
    free(mime->subtype);
    free(mime->contentDisp);
    free_param_type(mime->params);
    free_param_type(mime->contentParams);
    free(mime);
}
