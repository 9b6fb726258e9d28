/*
 * Builds, reads and frees MIME content-type records in host form. A 268-byte type record in a
 * handle's block has a params field that heads a singly linked list of 76-byte parameter records,
 * each holding a Str63 name and a value handle of its own. Every read goes through record(), which
 * demands a valid handle of at least the record's size. walk_params visits at most kMaxMimeParams
 * records and stops at the first block that is no record, which bounds every walk over a damaged
 * or cyclic list. Parsing and AddMimeParameter build records through new_param and link_param, and
 * FreeMimeType releases both lists and then the record.
 */
#include "mime_mac.h"

#include "MacRecords.h"
#include "rfc822.h"
#include "rfc822_mac.h"
#include "strhelp.h"

#include <Standin/HostMemory.h>
#include <Standin/PascalString.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

constexpr Size kMimeTypeSize = 268;
constexpr Size kMimeParamSize = 76;
constexpr char kContentType[] = "Content-Type:";

// The record's block, or null for a handle that does not hold a whole record.
char *record(Handle h, Size size)
{
    // A null, invalid or too-short handle gives null, so no caller reads past the end of a block.
    if (!h || !standin::isValidHandle(h) || GetHandleSize(h) < size)
        return nullptr;
    return standin::deref(h);
}

std::string str63_at(const char *rec, int offset)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(rec + offset);
    // The length byte is clamped to the field's 63 bytes: a length byte of 200 reads only 63.
    const size_t n = p[0] > 63 ? 63 : p[0];
    return std::string(reinterpret_cast<const char *>(p + 1), n);
}

std::string pstr(ConstStr255Param p)
{
    return p ? standin::pstring(p) : std::string();
}

bool same_nocase(const std::string &a, const std::string &b)
{
    // strnicmp stops at the first NUL, so the embedded-NUL test keeps "ab\0x" from matching
    // "ab\0y" of the same size.
    return a.size() == b.size() && strnicmp(a.c_str(), b.c_str(), a.size()) == 0 &&
           a.find('\0') == std::string::npos;
}

Handle next_param(Handle param)
{
    const char *r = record(param, kMimeParamSize);
    // A handle that is no parameter record ends the chain with 0.
    return r ? standin::getBE32(r, mac::MIMEparam::next) : 0;
}

// The field holding the first parameter handle, walked to the link to change.
template <class Visit> void walk_params(Handle mime, Visit visit)
{
    if (!record(mime, kMimeTypeSize))
        return;
    Handle param = standin::getBE32(standin::deref(mime), mac::MIMEtype::params);
    Handle prev = 0;
    // The walk ends at a null link, after kMaxMimeParams records, at a block that is no record, or
    // when visit returns true. prev is 0 for the first record.
    for (int i = 0; param && i < kMaxMimeParams && record(param, kMimeParamSize); ++i) {
        if (visit(prev, param))
            return;
        prev = param;
        param = next_param(param);
    }
}

std::string value_of(Handle param)
{
    const char *r = record(param, kMimeParamSize);
    const Handle value = r ? standin::getBE32(r, mac::MIMEparam::value) : 0;
    if (!value || !standin::isValidHandle(value))
        return std::string();
    std::string v(standin::deref(value), GetHandleSize(value));
    // A value block holds no terminator of its own, so the text is cut at the first NUL if there
    // is one and is the whole block otherwise.
    return v.substr(0, v.find('\0'));
}

std::string quoted(const std::string &text)
{
    // The string is sized to the quoted length first, so rfc822_quote_strcpy can write straight
    // into its buffer.
    std::string out(rfc822_quoted_strlen(text.c_str()), '\0');
    rfc822_quote_strcpy(&out[0], text.c_str());
    return out;
}

// A new parameter record of name and value (any number of bytes), or 0 with
// the Memory Manager's result in *err.
Handle new_param(const std::string &name, const std::string &value, OSErr *err)
{
    // The block is cleared, so the new record's next link starts as 0.
    Handle param = NewHandleClear(kMimeParamSize);
    if (!param) {
        *err = MemError();
        return 0;
    }
    Handle value_block = 0;
    *err = PtrToHand(value.data(), &value_block, static_cast<long>(value.size()));
    if (*err != noErr) {
        // The record is released when the value cannot be copied, so a failure leaves nothing
        // allocated.
        DisposeHandle(param);
        return 0;
    }
    char *p = standin::deref(param);
    // The first word holds the record's own size, 76, just as MakeMimeType stores 268 in a type
    // record.
    standin::putBE32(p, 0, kMimeParamSize);
    standin::setPString(reinterpret_cast<unsigned char *>(p + mac::MIMEparam::name),
                        mac::kStr63Size, name);
    standin::putBE32(p, mac::MIMEparam::value, value_block);
    return param;
}

// Links param after last, the list's last record (0: as its first).
void link_param(Handle mime, Handle last, Handle param)
{
    // last must be the list's current tail. Otherwise the records after it would be cut off.
    if (last)
        standin::putBE32(standin::deref(last), mac::MIMEparam::next, param);
    else
        standin::putBE32(standin::deref(mime), mac::MIMEtype::params, param);
}

// The list's last record (0 for an empty list) in *last; false when nothing
// may be linked on: the list is full, or its walk stops before its end (too
// long, cyclic, or a next that is no record), where a new record would cut
// off the rest.
bool last_param(Handle mime, Handle *last)
{
    *last = 0;
    int count = 0;
    walk_params(mime, [&](Handle, Handle h) {
        *last = h;
        ++count;
        return false;
    });
    if (count == kMaxMimeParams)
        return false;
    const Handle first = standin::getBE32(standin::deref(mime), mac::MIMEtype::params);
    // The walk must have reached the true end. A tail whose next is still set, or an empty walk
    // over a non-zero first link, means the list is damaged.
    return *last ? next_param(*last) == 0 : first == 0;
}

struct PtrDisposer {
    void operator()(char *p) const { DisposePtr(p); }
};

} // namespace

Handle MakeMimeType(ConstStr255Param type, ConstStr255Param subtype, ConstStr255Param version)
{
    // A null or empty type or subtype gives no record.
    if (!type || !subtype || type[0] == 0 || subtype[0] == 0)
        return 0;
    Handle h = NewHandleClear(kMimeTypeSize);
    if (!h)
        return 0;
    unsigned char *r = reinterpret_cast<unsigned char *>(standin::deref(h));
    standin::putBE32(r, 0, kMimeTypeSize);
    // A null version is stored as "1.0".
    standin::setPString(r + mac::MIMEtype::version, mac::kStr63Size,
                        version ? pstr(version) : std::string("1.0"));
    standin::setPString(r + mac::MIMEtype::type, mac::kStr63Size, pstr(type));
    standin::setPString(r + mac::MIMEtype::subtype, mac::kStr63Size, pstr(subtype));
    return h;
}

Handle ParseMakeMimeType(const char *line)
{
    // The prefix is matched without regard to letter case, and parsing starts just after its
    // colon.
    if (!line || strnicmp(line, kContentType, sizeof kContentType - 1) != 0)
        return 0;
    const char *p = line + sizeof kContentType - 1;
    auto token = [&p]() {
        // RFC822_ExtractToken hands back a pointer block. It is copied into a std::string and then
        // released with DisposePtr.
        std::unique_ptr<char, PtrDisposer> t(RFC822_ExtractToken(&p));
        return t ? std::string(t.get()) : std::string();
    };
    const std::string type = token();
    // Parsing stops unless '/' follows the type immediately.
    if (type.empty() || *p != '/')
        return 0;
    ++p;
    const std::string subtype = token();
    if (subtype.empty())
        return 0;
    Str255 ptype, psubtype;
    c2pstrcpy(ptype, type.c_str());
    c2pstrcpy(psubtype, subtype.c_str());
    Handle mime = MakeMimeType(ptype, psubtype, nullptr);
    if (!mime)
        return 0;
    // The list's end is kept, so each parameter is linked on in constant time.
    Handle last = 0;
    int count = 0;
    // Parameters past the first kMaxMimeParams are ignored, and the record is still returned.
    while (*p == ';' && count < kMaxMimeParams) {
        ++p;
        const std::string name = token();
        // A malformed name ends parsing but keeps the record with the parameters read so far.
        if (name.empty() || *p != '=')
            break;
        ++p;
        const std::string value = token();
        // A parameter with an empty value is skipped, and parsing goes on at the next ';'.
        if (value.empty())
            continue;
        // Values keep their full length: the record holds them in blocks of their own.
        OSErr err = noErr;
        const Handle param = new_param(name, value, &err);
        if (!param) {
            // An allocation failure frees the record together with every parameter already linked,
            // and the parse gives 0.
            FreeMimeType(&mime);
            return 0;
        }
        link_param(mime, last, param);
        last = param;
        ++count;
    }
    return mime;
}

OSErr AddMimeParameter(Handle mime, ConstStr255Param name, ConstStr255Param value)
{
    Handle last = 0;
    // An invalid record, or a list that is full or damaged, gives paramErr and leaves the list
    // unchanged.
    if (!record(mime, kMimeTypeSize) || !last_param(mime, &last))
        return paramErr;
    OSErr err = noErr;
    const Handle param = new_param(pstr(name), pstr(value), &err);
    // When new_param fails, err holds the Memory Manager's result and nothing is linked.
    if (param)
        link_param(mime, last, param);
    return err;
}

Handle GetMimeParameter(Handle mime, ConstStr255Param name)
{
    const std::string wanted = pstr(name);
    Handle found = 0;
    walk_params(mime, [&](Handle, Handle h) {
        if (!same_nocase(str63_at(standin::deref(h), mac::MIMEparam::name), wanted))
            return false;
        // This is the record's own value handle, not a copy, and it is released along with the
        // record.
        found = standin::getBE32(standin::deref(h), mac::MIMEparam::value);
        return true;
    });
    return found;
}

int RemoveMimeParameter(Handle mime, ConstStr255Param name)
{
    const std::string wanted = pstr(name);
    int removed = 0;
    walk_params(mime, [&](Handle prev, Handle h) {
        if (!same_nocase(str63_at(standin::deref(h), mac::MIMEparam::name), wanted))
            return false;
        const Handle next = next_param(h);
        // The record is unlinked by splicing its successor into the previous record or into the
        // list's head field.
        if (prev)
            standin::putBE32(standin::deref(prev), mac::MIMEparam::next, next);
        else
            standin::putBE32(standin::deref(mime), mac::MIMEtype::params, next);
        // Its next is cleared so FreeParamType releases only this record and not the rest of the
        // list.
        standin::putBE32(standin::deref(h), mac::MIMEparam::next, 0);
        FreeParamType(h);
        // Only the first match is removed; the result is 1, or 0 when no parameter has that name.
        removed = 1;
        return true;
    });
    return removed;
}

int MatchMimeType(Handle mime, ConstStr255Param type, ConstStr255Param subtype)
{
    const char *r = record(mime, kMimeTypeSize);
    if (!r)
        return 0;
    // A null type or subtype skips its test, so null for both matches any valid record.
    if (type && !same_nocase(str63_at(r, mac::MIMEtype::type), pstr(type)))
        return 0;
    if (subtype && !same_nocase(str63_at(r, mac::MIMEtype::subtype), pstr(subtype)))
        return 0;
    return 1;
}

Ptr StringMimeType(Handle mime)
{
    const char *r = record(mime, kMimeTypeSize);
    if (!r)
        return nullptr;
    const std::string type = str63_at(r, mac::MIMEtype::type);
    const std::string subtype = str63_at(r, mac::MIMEtype::subtype);
    if (type.empty() || subtype.empty())
        return nullptr;
    std::string s = "Content-Type: " + quoted(type.c_str()) + "/" + quoted(subtype.c_str());
    walk_params(mime, [&](Handle, Handle h) {
        const std::string name = str63_at(standin::deref(h), mac::MIMEparam::name);
        // Names and values are quoted the same way as type and subtype.
        s += "; " + quoted(name.c_str()) + "=" + quoted(value_of(h));
        return false;
    });
    // One extra byte holds the terminator. NewPtr failing gives null.
    Ptr out = NewPtr(static_cast<Size>(s.size() + 1));
    if (out)
        memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Every record of the list, however long: a freed record is no longer a valid
// handle, so a list that loops back ends there.
void FreeParamType(Handle params)
{
    // The loop also ends at a null handle and at a block too short for a parameter record.
    while (const char *r = record(params, kMimeParamSize)) {
        const Handle value = standin::getBE32(r, mac::MIMEparam::value);
        const Handle next = standin::getBE32(r, mac::MIMEparam::next);
        if (value)
            DisposeHandle(value);
        DisposeHandle(params);
        params = next;
    }
}

void FreeMimeType(Handle *mime)
{
    if (!mime || !*mime)
        return;
    // A block too short for a type record has no lists walked, but its handle is still disposed
    // and cleared.
    if (const char *r = record(*mime, kMimeTypeSize)) {
        const Handle params = standin::getBE32(r, mac::MIMEtype::params);
        const Handle content_params = standin::getBE32(r, mac::MIMEtype::contentParams);
        FreeParamType(params);
        FreeParamType(content_params);
    }
    DisposeHandle(*mime);
    *mime = 0;
}
