/*
 * Builds the host's records in the host interface's big-endian layout inside HostHeap's arena, and
 * reads back fields the plug-in writes into them. Most builders take a block of the record's size,
 * store that size in its first word, and fill the fields at HostLayout's byte offsets. A pointer
 * to another block is stored as its 32-bit arena address through HostHeap::address, and strings
 * and lists are stored as handles. Linked lists are built from the last node to the first. The
 * static readers decode words, handles, the junk score, the idle period and FSSpec paths.
 */
#include "HostRecords.h"

#include "HostHeap.h"
#include "HostLayout.h"

#include <Carbon/Files.h>
#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <algorithm>
#include <cstring>

namespace
{

using namespace hostlayout;

// The size is stored as the record's first big-endian 32-bit word.
void putSize(char *record, int size)
{
    standin::putBE32(record, 0, static_cast<std::uint32_t>(size));
}

void putStr63(char *record, int offset, std::string_view text)
{
    // A length byte followed by at most kStr63Size - 1 bytes of text, so longer text is cut; the
    // field's bytes after the text are not written.
    const std::size_t n = std::min<std::size_t>(text.size(), kStr63Size - 1);
    record[offset] = static_cast<char>(n);
    if (n)
        std::memcpy(record + offset + 1, text.data(), n);
}

} // namespace

char *HostRecords::mailConfig(const std::string &configDir, const MessageFile::Address &user,
                              const std::vector<std::uint32_t> &callbacks, std::string *error)
{
    char *record = heap_.block(kMailConfigSize);
    putSize(record, kMailConfigSize);
    FSSpec spec;
    if (standin::pathToFSSpec(configDir, &spec) != noErr) {
        *error = "cannot name the configuration folder " + configDir;
        return nullptr;
    }
    // kFSSpecSize bytes of the FSSpec are copied as they lie in memory.
    std::memcpy(record + kMailConfigDir, &spec, kFSSpecSize);
    // The user address is a record nested inside this one, with its own size word and its two
    // string handles.
    char *address = record + kMailConfigUser;
    putSize(address, kAddressSize);
    standin::putBE32(address, kAddressText, heap_.stringHandle(user.address));
    standin::putBE32(address, kAddressRealname, heap_.stringHandle(user.realname));
    // At most kCallbacks entries are stored; extra callbacks are ignored, and the slots of missing
    // ones are not written.
    for (int i = 0; i < kCallbacks && i < static_cast<int>(callbacks.size()); ++i)
        standin::putBE32(record, kMailConfigCallbacks + 4 * i,
                         callbacks[static_cast<std::size_t>(i)]);
    return record;
}

char *HostRecords::pluginInfo()
{
    char *record = heap_.block(kPluginInfoSize);
    putSize(record, kPluginInfoSize);
    return record;
}

char *HostRecords::translator(std::int32_t id)
{
    char *record = heap_.block(kTranslatorSize);
    putSize(record, kTranslatorSize);
    standin::putBE32(record, kTranslatorId, static_cast<std::uint32_t>(id));
    return record;
}

char *HostRecords::resultStatus()
{
    char *record = heap_.block(kResultStatusSize);
    putSize(record, kResultStatusSize);
    standin::putBE32(record, kResultStatusCode, 0);
    return record;
}

char *HostRecords::menu(std::int32_t hostId)
{
    char *record = heap_.block(kMenuSize);
    putSize(record, kMenuSize);
    standin::putBE32(record, kMenuId, static_cast<std::uint32_t>(hostId));
    return record;
}

char *HostRecords::dataFile(std::int32_t context, Handle mimeInfo, const char *header,
                            const std::string &path, std::string *error)
{
    FSSpec spec;
    if (standin::pathToFSSpec(path, &spec) != noErr) {
        *error = "cannot name the file " + path;
        return nullptr;
    }
    // The path is converted before any block is taken, so a failure here uses no arena room.
    char *record = heap_.block(kDataFileSize);
    putSize(record, kDataFileSize);
    standin::putBE32(record, kDataFileContext, static_cast<std::uint32_t>(context));
    standin::putBE32(record, kDataFileMime, mimeInfo);
    standin::putBE32(record, kDataFileHeader, HostHeap::address(header));
    std::memcpy(record + kDataFileSpec, &spec, kFSSpecSize);
    return record;
}

Handle HostRecords::addressList(const std::vector<MessageFile::AddressView> &addresses)
{
    // Built from the end, so each record can name the handle of the next.
    Handle next = 0;
    // For addresses A, B: B is built first with next 0, then A with next set to B's handle, and
    // A's handle is returned. An empty list returns 0.
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
        // Zero-filled, so the bytes that no put writes stay zero.
        char bytes[kAddressSize] = {};
        standin::putBE32(bytes, 0, kAddressSize);
        standin::putBE32(bytes, kAddressText, heap_.stringHandle(it->address));
        standin::putBE32(bytes, kAddressRealname, heap_.stringHandle(it->realname));
        standin::putBE32(bytes, kAddressNext, next);
        next = heap_.handle(std::string_view(bytes, sizeof bytes));
    }
    return next;
}

Handle HostRecords::addressList(const MessageFile &message, std::string_view name,
                                std::vector<MessageFile::AddressView> *views, std::string *storage)
{
    message.addressViews(name, storage, views);
    return addressList(*views);
}

char *HostRecords::headerData(const MessageFile &message)
{
    char *record = heap_.block(kHeaderDataSize);
    putSize(record, kHeaderDataSize);
    std::vector<MessageFile::AddressView> views;
    std::string storage;
    // Each header's list is turned into handles before the next call reuses views and storage.
    standin::putBE32(record, kHeaderTo, addressList(message, "To", &views, &storage));
    standin::putBE32(record, kHeaderFrom, addressList(message, "From", &views, &storage));
    standin::putBE32(record, kHeaderSubject,
                     heap_.stringHandle(message.headerView("Subject", &storage)));
    standin::putBE32(record, kHeaderCc, addressList(message, "Cc", &views, &storage));
    standin::putBE32(record, kHeaderBcc, addressList(message, "Bcc", &views, &storage));
    standin::putBE32(record, kHeaderRaw, heap_.handle(message.rawHeaders()));
    return record;
}

Handle HostRecords::paramList(const MessageFile::Params &params)
{
    Handle next = 0;
    // Built back to front like the address list, so an empty parameter list gives handle 0.
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
        char bytes[kMimeParamSize] = {};
        standin::putBE32(bytes, 0, kMimeParamSize);
        putStr63(bytes, kMimeParamName, it->first);
        standin::putBE32(bytes, kMimeParamValue, heap_.handle(it->second));
        standin::putBE32(bytes, kMimeParamNext, next);
        next = heap_.handle(std::string_view(bytes, sizeof bytes));
    }
    return next;
}

void HostRecords::putMimeType(char *record, const MessageFile::MimeType &mime)
{
    putSize(record, kMimeTypeSize);
    putStr63(record, kMimeVersion, mime.version);
    putStr63(record, kMimeType, mime.type);
    putStr63(record, kMimeSubtype, mime.subtype);
    standin::putBE32(record, kMimeParams, paramList(mime.params));
    putStr63(record, kMimeDisposition, mime.disposition);
    standin::putBE32(record, kMimeDispositionParams, paramList(mime.dispositionParams));
}

Handle HostRecords::mimeTypeHandle(const MessageFile::MimeType &mime)
{
    // A zero-filled stack record is filled and then stored in a new handle of the same size.
    char bytes[kMimeTypeSize] = {};
    putMimeType(bytes, mime);
    return heap_.handle(std::string_view(bytes, sizeof bytes));
}

char *HostRecords::messageInfo(const MessageFile &message, std::uint32_t messageId)
{
    char *record = heap_.block(kMessageInfoSize);
    putSize(record, kMessageInfoSize);
    standin::putBE32(record, kMessageId, messageId);
    // The mailbox id and the text kind are both written as zero.
    standin::putBE32(record, kMessageMailboxId, 0);
    standin::putBE16(record, kMessageTextKind, 0);
    standin::putBE32(record, kMessageHeader, HostHeap::address(headerData(message)));
    char *textType = heap_.block(kMimeTypeSize);
    putMimeType(textType, message.mimeType());
    standin::putBE32(record, kMessageTextType, HostHeap::address(textType));
    // Written in place: CR line ends never make the text longer.
    const Handle body = heap_.handleOfSize(message.body().size());
    // The handle is first sized to the body, then cut down to the byte count the conversion
    // returns.
    SetHandleSize(body, static_cast<Size>(message.bodyWithCrLineEnds(standin::deref(body))));
    standin::putBE32(record, kMessageBody, body);
    return record;
}

char *HostRecords::junkInfo(std::uint32_t context, std::uint32_t pluginId)
{
    char *record = heap_.block(kJunkInfoSize);
    putSize(record, kJunkInfoSize);
    standin::putBE32(record, kJunkInfoContext, context);
    standin::putBE32(record, kJunkInfoPlugin, pluginId);
    return record;
}

char *HostRecords::junkScore(std::int8_t score)
{
    char *record = heap_.block(kJunkScoreSize);
    putSize(record, kJunkScoreSize);
    // Stored as one byte in two's complement: a score of -5 becomes 0xfb, and junkScoreOf turns it
    // back into -5.
    standin::put8(record + kJunkScoreValue, static_cast<std::uint8_t>(score));
    return record;
}

char *HostRecords::idleData(std::uint32_t flags, std::int32_t period)
{
    // No size word is written here. The period sits in a block of its own, so a new period the
    // plug-in writes there is what idlePeriodOf reads.
    char *record = heap_.block(kIdleDataSize);
    char *periodWord = heap_.block(4);
    standin::putBE32(periodWord, 0, static_cast<std::uint32_t>(period));
    standin::putBE32(record, kIdleFlags, flags);
    standin::putBE32(record, kIdlePeriod, HostHeap::address(periodWord));
    return record;
}

std::int32_t HostRecords::word(const char *record, int offset)
{
    return static_cast<std::int32_t>(standin::getBE32(record, static_cast<std::size_t>(offset)));
}

Handle HostRecords::handleAt(const char *record, int offset)
{
    return standin::getBE32(record, static_cast<std::size_t>(offset));
}

std::int8_t HostRecords::junkScoreOf(const char *junkScore)
{
    return static_cast<std::int8_t>(standin::get8(junkScore + kJunkScoreValue));
}

std::int32_t HostRecords::idlePeriodOf(const char *idleData)
{
    const void *period = standin::toPointer(standin::getBE32(idleData, kIdlePeriod));
    // A null period address reads as 0.
    return period ? static_cast<std::int32_t>(standin::getBE32(period)) : 0;
}

bool HostRecords::specPath(const char *spec, std::string *path)
{
    FSSpec copy;
    // Records are packed, so the FSSpec's bytes are copied into an aligned local before
    // conversion.
    std::memcpy(&copy, spec, kFSSpecSize);
    // A conversion that succeeds but gives an empty path also counts as naming nothing.
    return standin::fsSpecToPath(&copy, path) == noErr && !path->empty();
}
