// The host-record converters of the Mac binding: a message record (header data
// with four address lists, subject, raw headers; a MIME type with two parameter
// lists; a body) and a mail configuration (the user's address list), built in
// the host arena from the fuzzer's bytes and converted on a thread with a
// host's small stack, the same thread for every input. Lists may be long, end
// in a block too short for a record, or turn back on themselves. Checked:
// every portable list holds the records the host's list reaches, in order,
// with their texts, and the body keeps no lone CR.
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
constexpr size_t kLongStep = 2048;
constexpr size_t kLongest = (256 - kLongFrom) * kLongStep;
constexpr uint8_t kEndOfRecords = 255;
constexpr uint8_t kShort = 1;
constexpr uint8_t kBackToFirst = 2;

Handle new_handle(const char *bytes, size_t size)
{
    Handle h = 0;
    if (PtrToHand(bytes, &h, long(size)) != noErr)
        abort();
    return h;
}

// One host record holding text and naming next, with the handle of its text;
// each handle made is handed to keep. A short record is a block of 8 bytes.
template <class Keep>
Handle host_record(const std::string &text, Handle next, bool params, bool short_block, Keep keep)
{
    static_assert(mac::MIMEparam::kSize >= mac::Address::kSize, "one buffer for both");
    char bytes[mac::MIMEparam::kSize] = {};
    const auto made = [&keep](const char *p, size_t n) {
        const Handle h = new_handle(p, n);
        keep(h);
        return h;
    };
    if (params) {
        const size_t n = std::min<size_t>(text.size(), 63);
        bytes[mac::MIMEparam::name] = char(n);
        std::memcpy(&bytes[mac::MIMEparam::name + 1], text.data(), n);
        standin::putBE32(bytes, mac::MIMEparam::value, made(text.data(), text.size()));
        standin::putBE32(bytes, mac::MIMEparam::next, next);
    } else {
        const std::string pstring = std::string(1, char(text.size())) + text;
        standin::putBE32(bytes, mac::Address::address, made(pstring.data(), pstring.size()));
        standin::putBE32(bytes, mac::Address::next, next);
    }
    const size_t size = params ? mac::MIMEparam::kSize : mac::Address::kSize;
    return made(bytes, short_block ? 8 : size);
}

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
    Handle handle(const std::string &bytes) { return keep(new_handle(bytes.data(), bytes.size())); }
    Handle keep(Handle h)
    {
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

// The longest run of plain records a list gets at its end, in one record
// layout, made once for the whole process: a list of n more records links on
// the run's nth record from its end. The converters only read host records,
// so every input can share it: made anew for each input it cost more than the
// conversion.
class Tail
{
public:
    explicit Tail(bool params) : handles(kLongest)
    {
        Handle next = 0;
        for (size_t i = kLongest; i-- > 0;)
            next = handles[i] = host_record(text(i), next, params, false, [](Handle) {});
    }
    Tail(const Tail &) = delete;
    Tail &operator=(const Tail &) = delete;

    // The first of the run's last n records (n from 1 to kLongest).
    Handle last(size_t n) const { return handles[kLongest - n]; }
    static std::string text(size_t i) { return "x" + std::to_string(i); }

private:
    std::vector<Handle> handles;
};

const Tail &tail(bool params)
{
    static const Tail addresses(false), parameters(true);
    return params ? parameters : addresses;
}

struct Record {
    std::string text;
    uint8_t flags;
};

// One list of the input: its own records, then `extra` records of the tail.
struct InputList {
    std::vector<Record> records;
    size_t extra = 0;
};

// What the portable list must hold: the input's texts up to a short block, or
// through the record that turns back; after all of them, the tail's.
class Expected
{
public:
    explicit Expected(const InputList &list) : records(list.records)
    {
        for (const Record &r : records) {
            if (r.flags & kShort)
                return;
            ++own;
            if (r.flags & kBackToFirst)
                return;
        }
        from_tail = list.extra;
    }
    size_t size() const { return own + from_tail; }
    std::string at(size_t i) const
    {
        return i < own ? records[i].text : Tail::text(kLongest - from_tail + (i - own));
    }

private:
    const std::vector<Record> &records;
    size_t own = 0;
    size_t from_tail = 0;
};

// The host list of the input's records, each the block of a handle, built
// from the end so that each names the handle of the next, the last one the
// tail's records.
Handle host_list(Arena &arena, const InputList &list, bool params)
{
    const std::vector<Record> &records = list.records;
    Handle next = list.extra ? tail(params).last(list.extra) : 0;
    std::vector<Handle> made(records.size());
    for (size_t i = records.size(); i-- > 0;) {
        const Record &r = records[i];
        next = made[i] = host_record(r.text, next, params, r.flags & kShort,
                                     [&arena](Handle h) { arena.keep(h); });
    }
    const int next_at = params ? mac::MIMEparam::next : mac::Address::next;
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

void check_addresses(const emsAddressS *list, const Expected &texts)
{
    size_t i = 0;
    for (; list && i < texts.size(); list = list->next, ++i)
        if (!list->address || list->address != c_text(texts.at(i)) || list->realname)
            abort();
    if (list || i != texts.size())
        abort();
}

// A parameter's name as a Str63 keeps 63 bytes and stops at a NUL; its value
// is the whole text, read as a C string.
void check_params(const emsMIMEparamS *list, const Expected &texts)
{
    size_t i = 0;
    for (; list && i < texts.size(); list = list->next, ++i) {
        const std::string text = texts.at(i);
        const std::string name = list->name ? list->name : "";
        if (name != c_text(text.substr(0, 63)) || !list->value || list->value != c_text(text))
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
    const size_t extra = scale >= kLongFrom ? (scale - kLongFrom + 1) * kLongStep : 0;
    const int lengthened = in.byte() % kLists;
    InputList lists[kLists];
    lists[lengthened].extra = extra;
    while (in.size() > 0) {
        const uint8_t named = in.byte();
        if (named == kEndOfRecords)
            break;
        const int list = named % kLists;
        const uint8_t flags = in.byte();
        std::string text;
        for (int n = in.byte(); n > 0 && in.size() > 0; --n)
            text.push_back(char(in.byte()));
        lists[list].records.push_back({text, flags});
    }
    std::string body = in.rest();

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

    // One thread for every input: a thread made and ended for each cost far
    // more than the conversion itself.
    static smallstack::Thread host_thread;
    const bool ran = host_thread.run([&] {
        x_emsMessageInfo info(message);
        const emsHeaderDataS *h = info.s()->header;
        check_addresses(h->to, Expected(lists[kTo]));
        check_addresses(h->from, Expected(lists[kFrom]));
        check_addresses(h->cc, Expected(lists[kCc]));
        check_addresses(h->bcc, Expected(lists[kBcc]));
        check_params(info.s()->textType->params, Expected(lists[kParams]));
        check_params(info.s()->textType->contentParams, Expected(lists[kContentParams]));
        const char *b = info.s()->body;
        for (long i = 0; i < info.s()->bodyLength; ++i)
            if (b[i] == '\r' && (i + 1 == info.s()->bodyLength || b[i + 1] != '\n'))
                abort();

        x_emsMailConfig conv(config);
        check_addresses(conv.s()->userAddr.next, Expected(lists[kUser]));
    });
    if (!ran)
        abort();
    return 0;
}
