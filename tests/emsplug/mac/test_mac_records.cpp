// Host records in Mac form and their converters: string rules, header and body
// line ends, lists, MIME types, menu ids and the write-back of each record.
#include "CaseName.h"
#include "MacHostMemory.h"
#include "SmallStack.h"

#include "MacRecords.h"
#include "x_Str.h"
#include "x_StringHandle.h"
#include "x_emsHeaderData.h"
#include "x_emsMIMEtypeH.h"
#include "x_emsMailConfig.h"
#include "x_emsMenu.h"
#include "x_emsMessageInfo.h"
#include "x_emsResultStatus.h"
#include "x_emsTranslator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>

using namespace hostmem;

// Checks that the Mac host records are read and written the way the host lays them out. First, a
// table of every field offset the binding uses is compared with the host's own offset. Then each
// converter is built over a record filled in by hand with big-endian put helpers: string handles,
// Str63 fields, header data, message info, MIME types, mail config, translator, menu and result
// status. The test checks either the portable struct the converter gives at construction, or what
// it writes back into the host record once its scope closes. The same converters are also run over
// lists of 200,000 records on a small stack, and over looping or short-block lists, to show that
// each list walk ends.
class EmsPlugin;
// No test here uses a plug-in, so this definition just answers null.
EmsPlugin *create_plugin()
{
    return nullptr;
}

namespace
{

// The host's record layout, written out from the host interface's own tables:
// every offset the binding uses must be the host's.
struct FieldOffset {
    // Record name, printed with the field name when an offset differs, so a failure points at the
    // exact field.
    const char *record;
    const char *field;
    int used;     // what the binding reads and writes at
    int expected; // the host's offset
};

// One row per field, with record sizes and counts checked too. For example, an emsAddress is 16
// bytes: address at 4, realname at 8, next at 12, each one 4-byte word. Most records start their
// fields at 4, but emsDataFile and emsIdleData start at 0.
const FieldOffset kHostLayout[] = {
    {"emsMailConfig", "configDir", mac::MailConfig::configDir, 4},
    {"emsMailConfig", "userAddr", mac::MailConfig::userAddr, 74},
    {"emsMailConfig", "callBacks", mac::MailConfig::callBacks, 90},
    {"emsMailConfig", "callback count", mac::MailConfig::kCallbacks, 21},
    {"callback table", "get mailbox", mac::CallbackTable::kGetMailBox, 0},
    {"callback table", "regenerate", mac::CallbackTable::kRegenerate, 4},
    {"callback table", "create mailbox", mac::CallbackTable::kCreateMailBox, 20},
    {"emsAddress", "address", mac::Address::address, 4},
    {"emsAddress", "realname", mac::Address::realname, 8},
    {"emsAddress", "next", mac::Address::next, 12},
    {"emsAddress", "record size", mac::Address::kSize, 16},
    {"emsPluginInfo", "id", mac::PluginInfo::id, 4},
    {"emsPluginInfo", "numTrans", mac::PluginInfo::numTrans, 8},
    {"emsPluginInfo", "numAttach", mac::PluginInfo::numAttach, 12},
    {"emsPluginInfo", "numSpecials", mac::PluginInfo::numSpecials, 16},
    {"emsPluginInfo", "desc", mac::PluginInfo::desc, 20},
    {"emsPluginInfo", "icon", mac::PluginInfo::icon, 24},
    {"emsPluginInfo", "reserved1", mac::PluginInfo::reserved1, 28},
    {"emsPluginInfo", "reserved2", mac::PluginInfo::reserved2, 32},
    {"emsPluginInfo", "idleTimeFreq", mac::PluginInfo::idleTimeFreq, 36},
    {"emsPluginInfo", "reserved3", mac::PluginInfo::reserved3, 40},
    {"emsTranslator", "id", mac::Translator::id, 4},
    {"emsTranslator", "type", mac::Translator::type, 8},
    {"emsTranslator", "flags", mac::Translator::flags, 12},
    {"emsTranslator", "desc", mac::Translator::desc, 16},
    {"emsTranslator", "icon", mac::Translator::icon, 20},
    {"emsTranslator", "properties", mac::Translator::properties, 24},
    {"emsDataFile", "size", mac::DataFile::size, 0},
    {"emsDataFile", "context", mac::DataFile::context, 4},
    {"emsDataFile", "mimeInfo", mac::DataFile::mimeInfo, 8},
    {"emsDataFile", "header", mac::DataFile::header, 12},
    {"emsDataFile", "file", mac::DataFile::file, 16},
    {"emsDataFile", "record size", mac::DataFile::kSize, 86},
    {"emsMIMEtype", "version", mac::MIMEtype::version, 4},
    {"emsMIMEtype", "type", mac::MIMEtype::type, 68},
    {"emsMIMEtype", "subtype", mac::MIMEtype::subtype, 132},
    {"emsMIMEtype", "params", mac::MIMEtype::params, 196},
    {"emsMIMEtype", "contentDisp", mac::MIMEtype::contentDisp, 200},
    {"emsMIMEtype", "contentParams", mac::MIMEtype::contentParams, 264},
    {"emsMIMEparam", "name", mac::MIMEparam::name, 4},
    {"emsMIMEparam", "value", mac::MIMEparam::value, 68},
    {"emsMIMEparam", "next", mac::MIMEparam::next, 72},
    {"emsMIMEparam", "record size", mac::MIMEparam::kSize, 76},
    {"emsHeaderData", "to", mac::HeaderData::to, 4},
    {"emsHeaderData", "from", mac::HeaderData::from, 8},
    {"emsHeaderData", "subject", mac::HeaderData::subject, 12},
    {"emsHeaderData", "cc", mac::HeaderData::cc, 16},
    {"emsHeaderData", "bcc", mac::HeaderData::bcc, 20},
    {"emsHeaderData", "rawHeaders", mac::HeaderData::rawHeaders, 24},
    {"emsMessageInfo", "first identifier", mac::MessageInfo::messageID, 4},
    {"emsMessageInfo", "second identifier", mac::MessageInfo::mailboxID, 8},
    {"emsMessageInfo", "16-bit value", mac::MessageInfo::textKind, 12},
    {"emsMessageInfo", "header", mac::MessageInfo::header, 14},
    {"emsMessageInfo", "textType", mac::MessageInfo::textType, 18},
    {"emsMessageInfo", "body", mac::MessageInfo::body, 22},
    {"emsResultStatus", "desc", mac::ResultStatus::desc, 4},
    {"emsResultStatus", "error", mac::ResultStatus::error, 8},
    {"emsResultStatus", "code", mac::ResultStatus::code, 12},
    {"emsMenu", "id", mac::Menu::id, 4},
    {"emsMenu", "desc", mac::Menu::desc, 8},
    {"emsMenu", "icon", mac::Menu::icon, 12},
    {"emsMenu", "flags", mac::Menu::flags, 16},
    {"emsJunkInfo", "context", mac::JunkInfo::context, 4},
    {"emsJunkInfo", "second word", mac::JunkInfo::pluginID, 8},
    {"emsJunkScore", "score", mac::JunkScore::score, 4},
    {"emsIdleData", "flags", mac::IdleData::flags, 0},
    {"emsIdleData", "period", mac::IdleData::period, 4},
    {"emsProgressData", "value", mac::ProgressData::value, 4},
    {"emsProgressData", "message", mac::ProgressData::message, 8},
    {"emsProgressData", "size word", mac::ProgressData::kSize, 12},
    {"emsGetMailBoxData", "word", mac::GetMailBoxData::word, 4},
    {"emsGetMailBoxData", "prompt", mac::GetMailBoxData::prompt, 8},
    {"emsGetMailBoxData", "alias", mac::GetMailBoxData::alias, 12},
    {"emsGetMailBoxData", "size word", mac::GetMailBoxData::kSize, 16},
    {"emsCreateMailBoxData", "parent", mac::CreateMailBoxData::parent, 4},
    {"emsCreateMailBoxData", "name", mac::CreateMailBoxData::name, 8},
    {"emsCreateMailBoxData", "flag", mac::CreateMailBoxData::flag, 12},
    {"emsCreateMailBoxData", "size word", mac::CreateMailBoxData::kSize, 18},
    {"emsRegenerateData", "kind", mac::RegenerateData::kind, 4},
    {"emsRegenerateData", "size word", mac::RegenerateData::kSize, 8},
    {"strings", "Str63 field", mac::kStr63Size, 64},
    {"strings", "Str255 length", mac::kStr255Max, 255},
    {"FSSpec", "size", mac::kFSSpecSize, 70},
};

TEST(MacRecordLayout, EveryOffsetIsTheHosts)
{
    // Each row is checked on its own, so one failure names the record and the field that moved
    // without hiding the others.
    for (const FieldOffset &f : kHostLayout)
        EXPECT_EQ(f.used, f.expected) << f.record << " " << f.field;
}

struct StringInCase {
    const char *name;
    // When true, the field's handle word is left as record() gave it, which these cases read as a
    // null handle.
    bool null_handle;
    // Pascal form: a length byte, then that many bytes.
    std::string block;    // the handle's whole block
    const char *expected; // null: a null portable string
};

TEST(MacStringHandle, InputRule)
{
    // The last case's length byte claims 9 bytes but only 3 follow, so the converter must give
    // just the 3 that exist.
    const StringInCase cases[] = {
        {"null handle", true, "", nullptr},
        {"empty string", false, std::string(1, '\0'), ""},
        {"text", false, "\x05hello", "hello"},
        {"length byte past the block", false,
         "\x09"
         "abc",
         "abc"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh 4-byte field holding one big-endian handle.
        char *field = record(4);
        if (!c.null_handle)
            standin::putBE32(field, bytes_handle(c.block));
        // Starts from a non-null marker, so a converter that leaves the pointer untouched fails
        // the null-handle case.
        char *portable = reinterpret_cast<char *>(1);
        // An input converter fills portable during construction, so the checks can run right away
        // inside the same scope.
        x_StringHandle conv(x_StringHandle::in, field, &portable);
        if (!c.expected)
            EXPECT_EQ(portable, nullptr) << c.name;
        else
            EXPECT_STREQ(portable, c.expected) << c.name;
    }
}

TEST(MacStringHandle, OutputRuleCutsAt255)
{
    // Handle size is the text length plus the length byte, capped at 256. For example, 300
    // characters give a 256-byte block holding only the first 255.
    const struct {
        size_t length;
        size_t handle_size;
    } cases[] = {{0, 1}, {200, 201}, {255, 256}, {300, 256}};
    for (const auto &c : cases) {
        std::string text;
        // The text cycles through a to z, so a cut at the wrong place shows up in the compare.
        for (size_t i = 0; i < c.length; ++i)
            text += char('a' + i % 26);
        char *field = record(4);
        {
            char *portable = reinterpret_cast<char *>(1);
            // An output converter nulls portable at construction and writes the host handle only
            // when it is destroyed, at the end of this block.
            x_StringHandle conv(x_StringHandle::out, field, &portable);
            EXPECT_EQ(portable, nullptr) << "the plug-in starts from a null text";
            portable = strdup(text.c_str()); // as the plug-in allocates it
        }
        // Read only after the scope has closed, because the write-back happens in the destructor.
        const Handle h = standin::getBE32(field);
        ASSERT_NE(h, 0u) << c.length;
        EXPECT_EQ(size_t(GetHandleSize(h)), c.handle_size) << c.length;
        EXPECT_EQ(string_field(field, 0), text.substr(0, 255)) << c.length;
    }
}

TEST(MacStringHandle, UnfilledOutputLeavesANullHandle)
{
    char *field = record(4);
    // A handle already in the field must be replaced by zero, not kept, when the plug-in gives no
    // text.
    standin::putBE32(field, string_handle("old"));
    {
        char *portable = nullptr;
        x_StringHandle conv(x_StringHandle::out, field, &portable);
    }
    EXPECT_EQ(standin::getBE32(field), 0u);
}

TEST(MacStr63, LengthByteRules)
{
    // A Str63 field is 64 bytes: a length byte, then up to 63 characters. A zero length gives
    // null, not an empty string, and a length byte above 63 is held to 63.
    const struct {
        const char *name;
        std::string field;
        bool null;
        std::string expected;
    } cases[] = {
        {"empty", std::string(64, '\0'), true, ""},
        {"text", std::string("\x04text") + std::string(59, '\0'), false, "text"},
        {"length byte above 63", "\xC8" + std::string(63, 'x'), false, std::string(63, 'x')},
    };
    for (const auto &c : cases) {
        char *portable = reinterpret_cast<char *>(1);
        // Fills portable during construction, straight from the field's bytes.
        x_Str<63> conv(c.field.data(), &portable);
        if (c.null)
            EXPECT_EQ(portable, nullptr) << c.name;
        else
            EXPECT_EQ(std::string(portable), c.expected) << c.name;
    }
}

TEST(MacHeaderData, RawHeadersGetAnLfAfterEveryCr)
{
    // An LF is added after every CR even when an LF already follows, so CR LF becomes CR LF LF.
    // Text with no CR is unchanged.
    const struct {
        const char *name;
        std::string host;
        std::string portable;
    } cases[] = {
        {"CR lines", "From: a\rTo: b\r", "From: a\r\nTo: b\r\n"},
        {"CR LF already", "A: 1\r\n", "A: 1\r\n\n"},
        {"no line end", "A: 1", "A: 1"},
        {"empty", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(x_emsHeaderData::crlf_headers(c.host.data(), c.host.size()), c.portable)
            << c.name;
}

TEST(MacHeaderData, ConvertsFieldsAndLocksRawHeadersForItsLife)
{
    using namespace mac::HeaderData;
    // 28 bytes: the size word, then six handles at 4 through 24.
    char *host = record(28);
    const Handle raw = bytes_handle("Subject: hi\rFrom: a@b\r");
    standin::putBE32(host, rawHeaders, raw);
    standin::putBE32(host, subject, string_handle("hi"));

    char *second = record(16);
    standin::putBE32(second, mac::Address::address, string_handle("c@d"));
    char *first = record(16);
    standin::putBE32(first, mac::Address::address, string_handle("a@b"));
    standin::putBE32(first, mac::Address::realname, string_handle("A B"));
    // The second record is copied into a handle first, so the first record can hold that handle as
    // next before it is copied in turn.
    Handle second_h = 0, first_h = 0;
    PtrToHand(second, &second_h, 16);
    standin::putBE32(first, mac::Address::next, second_h);
    PtrToHand(first, &first_h, 16);
    standin::putBE32(host, from, first_h);
    {
        // Conversion happens at construction, and the raw-headers block stays locked until conv is
        // destroyed.
        x_emsHeaderData conv(host);
        emsHeaderDataS *s = conv.s();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->size, 28);
        EXPECT_STREQ(s->rawHeaders, "Subject: hi\r\nFrom: a@b\r\n");
        EXPECT_STREQ(s->subject, "hi");
        EXPECT_EQ(s->to, nullptr);
        EXPECT_EQ(s->cc, nullptr);
        ASSERT_NE(s->from, nullptr);
        EXPECT_STREQ(s->from->address, "a@b");
        EXPECT_STREQ(s->from->realname, "A B");
        ASSERT_NE(s->from->next, nullptr);
        EXPECT_STREQ(s->from->next->address, "c@d");
        // No realname handle was set on the second record, so it comes through as null.
        EXPECT_EQ(s->from->next->realname, nullptr);
        EXPECT_EQ(s->from->next->next, nullptr);

        // A megabyte cannot fit where the block sits, so the error shows the block is still locked
        // while conv lives.
        SetHandleSize(raw, 1 << 20); // a locked block cannot move
        EXPECT_EQ(MemError(), memLockedErr);
    }
    // Once conv is gone, the same resize must succeed.
    SetHandleSize(raw, 1 << 20);
    EXPECT_EQ(MemError(), noErr) << "unlocked after the call";

    // A null record gives a null portable struct.
    x_emsHeaderData none(nullptr);
    EXPECT_EQ(none.s(), nullptr);
}

TEST(MacMessageInfo, BodyLoneCrsBecomeLfsInTheHostBlock)
{
    using namespace mac::MessageInfo;
    // 26 bytes: ids at 4 and 8, a 16-bit kind at 12, then handles at 14, 18 and 22.
    char *host = record(26);
    // The length of 7 is given explicitly. Lone CRs are rewritten to LF in the host block itself,
    // while CR LF pairs stay, so x\ry\r\nz\r becomes x\ny\r\nz\n and the length does not change.
    const Handle body_h = bytes_handle(std::string("x\ry\r\nz\r", 7));
    standin::putBE32(host, body, body_h);
    x_emsMessageInfo conv(host);
    EXPECT_EQ(conv.s()->bodyLength, 7);
    EXPECT_EQ(conv.s()->body, standin::deref(body_h)) << "not copied";
    EXPECT_EQ(block(body_h), std::string("x\ny\r\nz\n", 7));
    EXPECT_EQ(conv.s()->header, nullptr);
    EXPECT_EQ(conv.s()->textType, nullptr);
}

TEST(MacMessageInfo, FieldsAndTextKind)
{
    using namespace mac::MessageInfo;
    const struct {
        uint16_t host;
        int32_t portable;
    } kinds[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}, {0xFFFF, 0}};
    for (const auto &k : kinds) {
        char *host = record(26);
        standin::putBE32(host, messageID, 0x11223344);
        standin::putBE32(host, mailboxID, 0x55667788);
        // textKind is a 16-bit field, so it is written with the 16-bit helper.
        standin::putBE16(host, textKind, k.host);
        x_emsMessageInfo conv(host);
        emsMessageInfoS *s = conv.s();
        // The portable size is 32 even though the host record is 26 bytes.
        EXPECT_EQ(s->size, 32);
        EXPECT_EQ(s->messageID, 0x11223344);
        EXPECT_EQ(s->mailboxID, 0x55667788);
        EXPECT_EQ(s->textKind, k.portable) << k.host;
        // With no body handle set, the length is 0 and the pointer is null.
        EXPECT_EQ(s->bodyLength, 0);
        EXPECT_EQ(s->body, nullptr);
    }
}

// Builds one 76-byte emsMIMEparam in a new handle: the name as a Str63 at 4, the value as a handle
// of raw bytes with no length byte at 68, and next at 72. Passing the previous head as next builds
// a list in the reverse order of the calls.
Handle mime_param(const std::string &name, const std::string &value, Handle next)
{
    char *p = record(76);
    set_str63(p + mac::MIMEparam::name, name);
    standin::putBE32(p, mac::MIMEparam::value, bytes_handle(value));
    standin::putBE32(p, mac::MIMEparam::next, next);
    Handle h = 0;
    PtrToHand(p, &h, 76);
    return h;
}

TEST(MacMIMEtype, StrFieldsAndParameterListsInHostOrder)
{
    using namespace mac::MIMEtype;
    char *host = record(268);
    set_str63(host + version, "1.0");
    set_str63(host + type, "text");
    set_str63(host + subtype, "plain");
    // Built as c, then b, then a, so the host order is a, b, c; the portable list must keep that
    // order.
    Handle list = mime_param("c", "3", 0);
    // An empty value must come through as an empty string, which the b= in the expected text
    // shows.
    list = mime_param("b", "", list);
    list = mime_param("a", "1", list);
    standin::putBE32(host, contentParams, list);

    x_emsMIMEtypeH conv(host);
    emsMIMEtypeS *s = conv.s();
    ASSERT_NE(s, nullptr);
    // The portable struct reports 28 as its size, not the host's 268.
    EXPECT_EQ(s->size, 28);
    EXPECT_STREQ(s->version, "1.0");
    EXPECT_STREQ(s->type, "text");
    EXPECT_STREQ(s->subtype, "plain");
    EXPECT_EQ(s->contentDisp, nullptr);
    EXPECT_EQ(s->params, nullptr);
    std::string seen;
    for (emsMIMEparamS *p = s->contentParams; p; p = p->next)
        seen += std::string(p->name) + "=" + p->value + ";";
    EXPECT_EQ(seen, "a=1;b=;c=3;");

    // As with the header converter, a null record gives a null portable struct.
    x_emsMIMEtypeH none(nullptr);
    EXPECT_EQ(none.s(), nullptr);
}

TEST(MacMailConfig, PathAddressesAndCallbackRecord)
{
    TempFolder temp;
    const std::string root = temp.path;
    const std::string config = root + "/Eudora Folder/Plugins";
    // Both folders must exist; a missing one gives an empty path, as the next test shows.
    ASSERT_EQ(mkdir((root + "/Eudora Folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);

    // 174 bytes: an FSSpec at 4, an inline address record at 74, and 21 callback words from 90,
    // since 90 + 21 × 4 = 174.
    char *host = record(174);
    spec_of(config, host + mac::MailConfig::configDir);
    // The user address is held inline in the record, not through a handle; only its next is a
    // handle.
    char *user = host + mac::MailConfig::userAddr;
    standin::putBE32(user, mac::Address::address, string_handle("me@here"));
    char *other = record(16);
    standin::putBE32(other, mac::Address::address, string_handle("me@there"));
    Handle other_h = 0;
    PtrToHand(other, &other_h, 16);
    standin::putBE32(user, mac::Address::next, other_h);
    // Only the regenerate position holds a vector.
    standin::putBE32(host, mac::MailConfig::callBacks + 4 * mac::CallbackTable::kRegenerate,
                     0x00001000);

    x_emsMailConfig conv(host);
    emsMailConfigS *s = conv.s();
    EXPECT_EQ(s->size, 36);
    EXPECT_EQ(std::string(s->configDir), config);
    // The plug-in gets a pointer to a window value even though the host record holds none; that
    // value is 0.
    ASSERT_NE(s->mainWindow, nullptr);
    EXPECT_EQ(*s->mainWindow, 0);
    EXPECT_EQ(s->userAddr.size, 16);
    EXPECT_STREQ(s->userAddr.address, "me@here");
    EXPECT_EQ(s->userAddr.realname, nullptr);
    ASSERT_NE(s->userAddr.next, nullptr);
    EXPECT_STREQ(s->userAddr.next->address, "me@there");
    ASSERT_NE(s->callBacks, nullptr);
    // The portable table is 68 bytes. Only the entry whose host word is nonzero here, regenerate,
    // comes through as non-null.
    EXPECT_EQ(s->callBacks->size, 68);
    EXPECT_NE(s->callBacks->EMSRegenerateCB, nullptr);
    EXPECT_EQ(s->callBacks->EMSGetMailBoxCB, nullptr) << "no host vector, no entry";
    EXPECT_EQ(s->callBacks->EMSCreateMailBoxCB, nullptr);
    EXPECT_EQ(s->callBacks->EMSCreateMessageCB, nullptr);
}

TEST(MacMailConfig, MissingConfigFolderGivesAnEmptyPath)
{
    char *host = record(174);
    TempFolder temp;
    const std::string root = temp.path;
    // Points at a folder that was never made, so the converter falls back to an empty path.
    spec_of(root + "/gone", host + mac::MailConfig::configDir);
    x_emsMailConfig conv(host);
    EXPECT_STREQ(conv.s()->configDir, "");
}

TEST(MacTranslator, WritesTypeFlagsIconThenStrings)
{
    using namespace mac::Translator;
    // 28 bytes: id at 4, then type, flags, desc, icon and properties at 4-byte steps.
    char *host = record(28);
    standin::putBE32(host, id, 3);
    // A stale desc handle must be replaced by the plug-in's text on write-back.
    standin::putBE32(host, desc, string_handle("stale"));
    {
        x_emsTranslator conv(host);
        EXPECT_EQ(conv.s()->size, 28);
        EXPECT_EQ(conv.s()->id, 3);
        // The plug-in's changes are made while the converter lives, and they all reach the host
        // only at destruction.
        conv.s()->type = 16;
        conv.s()->flags = 0x1234;
        conv.s()->icon = reinterpret_cast<emsIconHandle>(uintptr_t(0xABCD));
        conv.s()->desc = strdup("Brevane: Identify spam");
    }
    // The id is written back unchanged.
    EXPECT_EQ(standin::getBE32(host, id), 3u);
    EXPECT_EQ(standin::getBE32(host, type), 16u);
    EXPECT_EQ(standin::getBE32(host, flags), 0x1234u);
    EXPECT_EQ(standin::getBE32(host, icon), 0xABCDu);
    EXPECT_EQ(string_field(host, desc), "Brevane: Identify spam");
    // properties was never set, so it reads back as string_field's marker for a null handle.
    EXPECT_EQ(string_field(host, properties), "<null>");
}

TEST(MacMenu, HostIdCountsFromZeroAndIsNotWrittenBack)
{
    using namespace mac::Menu;
    char *host = record(20);
    standin::putBE32(host, id, 4);
    {
        x_emsMenu conv(host);
        EXPECT_EQ(conv.s()->size, 20);
        // Host 4 shows as 5 to the plug-in: host ids count from 0 and portable ones count from 1.
        EXPECT_EQ(conv.s()->id, 5);
        // This change must not reach the host, whose id word stays 4.
        conv.s()->id = 9;
        conv.s()->flags = 0x8000;
        conv.s()->desc = strdup("Brevane: Settings");
    }
    EXPECT_EQ(standin::getBE32(host, id), 4u);
    EXPECT_EQ(standin::getBE32(host, flags), 0x8000u);
    // The icon was never set, so it stays 0.
    EXPECT_EQ(standin::getBE32(host, icon), 0u);
    EXPECT_EQ(string_field(host, desc), "Brevane: Settings");
}

TEST(MacResultStatus, CodeInAndOutWithTexts)
{
    using namespace mac::ResultStatus;
    // 16 bytes: desc at 4, error at 8, code at 12.
    char *host = record(16);
    standin::putBE32(host, code, 7);
    {
        x_emsResultStatus conv(host);
        EXPECT_EQ(conv.s()->size, 16);
        EXPECT_EQ(conv.s()->code, 7);
        conv.s()->code = 12;
        conv.s()->error = strdup("no engine");
    }
    EXPECT_EQ(standin::getBE32(host, code), 12u);
    EXPECT_EQ(string_field(host, error), "no engine");
    // desc was left null by the plug-in, so no text is written for it.
    EXPECT_EQ(string_field(host, desc), "<null>");
}

// Host lists as long as a stranger's message can make them: a Content-Type of
// 100,000 parameters, a To: of 120,000 addresses.
constexpr int kLongList = 200000;

// A host address list of n records, built from the end.
Handle address_list(int n)
{
    Handle next = 0;
    // Builds from the last record back, so each new record can hold the previous handle as its
    // next. An n of 0 gives a null list.
    for (int i = n; i-- > 0;) {
        char bytes[16] = {};
        standin::putBE32(bytes, mac::Address::address, string_handle("a@b"));
        standin::putBE32(bytes, mac::Address::next, next);
        // The 16 stack bytes are copied into a new handle, so the buffer is remade fresh each
        // round.
        next = bytes_handle(std::string(bytes, sizeof bytes));
    }
    return next;
}

// Same back-to-front build as address_list, with every parameter named p and valued v.
Handle param_list(int n)
{
    Handle next = 0;
    for (int i = n; i-- > 0;)
        next = mime_param("p", "v", next);
    return next;
}

// Counts portable records by following next; a null list counts 0.
template <class Portable> int length(const Portable *list)
{
    int n = 0;
    for (; list; list = list->next)
        ++n;
    return n;
}

struct LongListCase {
    const char *name;
    // Builds a host record holding long lists, converts it and answers the
    // length of every portable list it gave, added up.
    std::function<int()> convert;
    int lists; // how many lists of kLongList the record holds
};

const LongListCase kLongLists[] = {
    {"HeaderAddresses",
     [] {
         char *host = record(28);
         standin::putBE32(host, mac::HeaderData::to, address_list(kLongList));
         standin::putBE32(host, mac::HeaderData::bcc, address_list(kLongList));
         // conv is destroyed when the lambda returns, so freeing the portable lists also happens
         // on the small stack.
         x_emsHeaderData conv(host);
         return length(conv.s()->to) + length(conv.s()->bcc);
     },
     2},
    {"MimeParameters",
     [] {
         char *host = record(268);
         standin::putBE32(host, mac::MIMEtype::params, param_list(kLongList));
         standin::putBE32(host, mac::MIMEtype::contentParams, param_list(kLongList));
         x_emsMIMEtypeH conv(host);
         return length(conv.s()->params) + length(conv.s()->contentParams);
     },
     2},
    {"MailConfigAddresses",
     [] {
         char *host = record(174);
         // Only next is set, so the count covers just the 200,000 chained records, not the inline
         // record itself.
         standin::putBE32(host + mac::MailConfig::userAddr, mac::Address::next,
                          address_list(kLongList));
         x_emsMailConfig conv(host);
         return length(conv.s()->userAddr.next);
     },
     1},
};

using table_case::operator<<;

class MacLongList : public ::testing::TestWithParam<LongListCase>
{
};

TEST_P(MacLongList, ConvertsAndFreesOnAHostThreadsStack)
{
    int converted = -1;
    // run must report success; converted stays -1 if the lambda never returned.
    ASSERT_TRUE(smallstack::run([&] { converted = GetParam().convert(); }));
    // For example, two lists give 2 × 200,000 = 400,000.
    EXPECT_EQ(converted, GetParam().lists * kLongList);
}

// CaseName names each instance from the case's name field.
INSTANTIATE_TEST_SUITE_P(Lists, MacLongList, ::testing::ValuesIn(kLongLists), CaseName());

TEST(MacLists, ACycleEndsAtTheFirstRecordSeenAgain)
{
    // c's next is pointed back at a, so the host chain is a, b, c, a, and so on. The converter
    // must stop at the first record it sees a second time, giving abc.
    const Handle last = mime_param("c", "3", 0);
    const Handle first = mime_param("a", "1", mime_param("b", "2", last));
    standin::putBE32(standin::deref(last), mac::MIMEparam::next, first);
    char *host = record(268);
    standin::putBE32(host, mac::MIMEtype::params, first);
    x_emsMIMEtypeH conv(host);
    std::string seen;
    for (emsMIMEparamS *p = conv.s()->params; p; p = p->next)
        seen += p->name;
    EXPECT_EQ(seen, "abc");
}

TEST(MacLists, ABlockTooShortForARecordEndsTheList)
{
    char *first = record(16);
    standin::putBE32(first, mac::Address::address, string_handle("a@b"));
    // Host memory after the short block would read as a further record.
    standin::putBE32(first, mac::Address::next, bytes_handle(std::string(8, '\x01')));
    char *host = record(28);
    // cc holds a handle to a copy of the first record.
    standin::putBE32(host, mac::HeaderData::cc, bytes_handle(std::string(first, 16)));
    x_emsHeaderData conv(host);
    // Only the first record is converted; the short block is not read as a second one.
    EXPECT_EQ(length(conv.s()->cc), 1);
}

} // namespace
