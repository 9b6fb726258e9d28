// The host-record converters of the Mac binding: a message record (header data
// with four address lists, subject, raw headers; a MIME type with two parameter
// lists; a body) and a mail configuration (the user's address list), built in
// the host arena from the fuzzer's bytes and converted on a thread with a
// host's small stack. Lists may be long, end in a block too short for a record,
// or turn back on themselves. Checked: every portable list holds the records
// the host's list reaches, in order, with their texts, and the body keeps no
// lone CR.
//
// Input: a byte n and a byte naming a list (its value modulo 7), which gets
// (n - 247) * 2,048 records more at its end when n is 248 or more (up to
// 16,384: far more than a recursion per record leaves room for on the stack,
// and rare, so that most inputs stay quick); then records: a byte naming the
// list, a flag byte (1: a block too short for a record, 2: next is the list's
// first record), a length byte and that many bytes of text; a list byte of
// 255 ends the records, and what follows is the body.

#include <Carbon/Carbon.h>
#include <Standin/HostMemory.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "MacRecords.h"
#include "SmallStack.h"
#include "x_emsMailConfig.h"
#include "x_emsMessageInfo.h"

class EmsPlugin;
EmsPlugin *create_plugin()
{
    return nullptr;
}

namespace
{

enum List { kTo, kFrom, kCc, kBcc, kParams, kContentParams, kUser, kLists };

constexpr unsigned kLongFrom = 248;
constexpr uint8_t kEndOfRecords = 255;
constexpr uint8_t kShort = 1;
constexpr uint8_t kBackToFirst = 2;

// Every handle and block made for one input, released with it.
class Arena
{
public:
    ~Arena()
    {
        for (Handle h : handles)
            DisposeHandle(h);
        for (Ptr p : blocks)
            DisposePtr(p);
    }
    Handle handle(const std::string &bytes)
    {
        Handle h = 0;
        if (PtrToHand(bytes.data(), &h, long(bytes.size())) != noErr)
            abort();
        handles.push_back(h);
        return h;
    }
    char *block(Size size)
    {
        Ptr p = NewPtrClear(size);
        if (!p)
            abort();
        blocks.push_back(p);
        return p;
    }

private:
    std::vector<Handle> handles;
    std::vector<Ptr> blocks;
};

struct Record {
    std::string text;
    uint8_t flags;
};

// What the portable list must hold: the texts up to a short block, or through
// the record that turns back.
std::vector<std::string> reached(const std::vector<Record> &records)
{
    std::vector<std::string> texts;
    for (const Record &r : records) {
        if (r.flags & kShort)
            break;
        texts.push_back(r.text);
        if (r.flags & kBackToFirst)
            break;
    }
    return texts;
}

// The host list of the records, each record the block of a handle, built from
// the end so that each names the handle of the next.
Handle host_list(Arena &arena, const std::vector<Record> &records, bool params)
{
    const int size = params ? mac::MIMEparam::kSize : mac::Address::kSize;
    const int next_at = params ? mac::MIMEparam::next : mac::Address::next;
    Handle next = 0;
    std::vector<Handle> made(records.size());
    for (size_t i = records.size(); i-- > 0;) {
        const Record &r = records[i];
        std::string bytes(size_t(size), '\0');
        if (params) {
            const size_t n = std::min<size_t>(r.text.size(), 63);
            bytes[mac::MIMEparam::name] = char(n);
            std::memcpy(&bytes[mac::MIMEparam::name + 1], r.text.data(), n);
            standin::putBE32(&bytes[0], mac::MIMEparam::value, arena.handle(r.text));
        } else {
            standin::putBE32(&bytes[0], mac::Address::address,
                             arena.handle(std::string(1, char(r.text.size())) + r.text));
        }
        standin::putBE32(&bytes[0], size_t(next_at), next);
        if (r.flags & kShort)
            bytes.resize(8);
        next = made[i] = arena.handle(bytes);
    }
    for (size_t i = 0; i < records.size(); ++i)
        if ((records[i].flags & (kShort | kBackToFirst)) == kBackToFirst)
            standin::putBE32(standin::deref(made[i]), size_t(next_at), made[0]);
    return next;
}

// The text a C string shows of bytes that may hold a NUL.
std::string c_text(const std::string &bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

void check_addresses(const emsAddressS *list, const std::vector<std::string> &texts)
{
    size_t i = 0;
    for (; list && i < texts.size(); list = list->next, ++i)
        if (!list->address || list->address != c_text(texts[i]) || list->realname)
            abort();
    if (list || i != texts.size())
        abort();
}

// A parameter's name as a Str63 keeps 63 bytes and stops at a NUL; its value
// is the whole text, read as a C string.
void check_params(const emsMIMEparamS *list, const std::vector<std::string> &texts)
{
    size_t i = 0;
    for (; list && i < texts.size(); list = list->next, ++i) {
        const std::string name = list->name ? list->name : "";
        if (name != c_text(texts[i].substr(0, 63)) || !list->value ||
            list->value != c_text(texts[i]))
            abort();
    }
    if (list || i != texts.size())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    const unsigned scale = in.byte();
    const unsigned extra = scale >= kLongFrom ? (scale - kLongFrom + 1) * 2048 : 0;
    const int lengthened = in.byte() % kLists;
    std::vector<Record> lists[kLists];
    while (in.size() > 0) {
        const uint8_t named = in.byte();
        if (named == kEndOfRecords)
            break;
        const int list = named % kLists;
        const uint8_t flags = in.byte();
        std::string text;
        for (int n = in.byte(); n > 0 && in.size() > 0; --n)
            text.push_back(char(in.byte()));
        lists[list].push_back({text, flags});
    }
    std::string body = in.rest();
    for (unsigned i = 0; i < extra; ++i)
        lists[lengthened].push_back({"x" + std::to_string(i), 0});

    Arena arena;
    Handle host[kLists];
    for (int l = 0; l < kLists; ++l)
        host[l] = host_list(arena, lists[l], l == kParams || l == kContentParams);

    char *header = arena.block(28);
    standin::putBE32(header, mac::HeaderData::to, host[kTo]);
    standin::putBE32(header, mac::HeaderData::from, host[kFrom]);
    standin::putBE32(header, mac::HeaderData::cc, host[kCc]);
    standin::putBE32(header, mac::HeaderData::bcc, host[kBcc]);
    char *mime = arena.block(268);
    standin::putBE32(mime, mac::MIMEtype::params, host[kParams]);
    standin::putBE32(mime, mac::MIMEtype::contentParams, host[kContentParams]);
    char *message = arena.block(26);
    standin::putBE32(message, mac::MessageInfo::header, standin::toHostAddress(header));
    standin::putBE32(message, mac::MessageInfo::textType, standin::toHostAddress(mime));
    const Handle body_h = body.empty() ? 0 : arena.handle(body);
    standin::putBE32(message, mac::MessageInfo::body, body_h);
    char *config = arena.block(174);
    standin::putBE32(config + mac::MailConfig::userAddr, mac::Address::next, host[kUser]);

    const bool ran = smallstack::run([&] {
        x_emsMessageInfo info(message);
        const emsHeaderDataS *h = info.s()->header;
        check_addresses(h->to, reached(lists[kTo]));
        check_addresses(h->from, reached(lists[kFrom]));
        check_addresses(h->cc, reached(lists[kCc]));
        check_addresses(h->bcc, reached(lists[kBcc]));
        check_params(info.s()->textType->params, reached(lists[kParams]));
        check_params(info.s()->textType->contentParams, reached(lists[kContentParams]));
        const char *b = info.s()->body;
        for (long i = 0; i < info.s()->bodyLength; ++i)
            if (b[i] == '\r' && (i + 1 == info.s()->bodyLength || b[i + 1] != '\n'))
                abort();

        x_emsMailConfig conv(config);
        check_addresses(conv.s()->userAddr.next, reached(lists[kUser]));
    });
    if (!ran)
        abort();
    return 0;
}
