#pragma once
// The host's records in their Mac form, laid out as the host interface
// defines them: 68k-packed, big-endian, 32-bit addresses and handles, all in
// the host arena. The host builds them on its own from the byte offsets, so
// an offset error of the plug-in's binding shows up instead of being shared.

#include "MessageFile.h"

#include <Carbon/MacTypes.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class HostHeap;

class HostRecords
{
public:
    explicit HostRecords(HostHeap &heap) : heap_(heap) {}

    // emsMailConfig; null with a message when the folder has no FSSpec.
    char *mailConfig(const std::string &configDir, const MessageFile::Address &user,
                     const std::vector<std::uint32_t> &callbacks, std::string *error);
    char *pluginInfo();
    char *translator(std::int32_t id);
    char *resultStatus();
    char *menu(std::int32_t hostId);
    // emsDataFile naming a file whose folder exists; null with a message otherwise.
    char *dataFile(std::int32_t context, Handle mimeInfo, const char *header,
                   const std::string &path, std::string *error);
    char *headerData(const MessageFile &message);
    Handle mimeTypeHandle(const MessageFile::MimeType &mime);
    char *messageInfo(const MessageFile &message, std::uint32_t messageId);
    // The context bits and, as its second word, the plug-in's id.
    char *junkInfo(std::uint32_t context, std::uint32_t pluginId);
    char *junkScore(std::int8_t score);
    // emsIdleData with its period word, which the plug-in may change.
    char *idleData(std::uint32_t flags, std::int32_t period);

    // Readers of what the plug-in wrote back.
    static std::int32_t word(const char *record, int offset);
    static Handle handleAt(const char *record, int offset);
    static std::int8_t junkScoreOf(const char *junkScore);
    static std::int32_t idlePeriodOf(const char *idleData);
    // The POSIX path of the FSSpec at spec; false when it names nothing.
    static bool specPath(const char *spec, std::string *path);

private:
    Handle addressList(const std::vector<MessageFile::AddressView> &addresses);
    // The address list of the message's header of that name; *views and
    // *storage are scratch room kept from one header to the next.
    Handle addressList(const MessageFile &message, std::string_view name,
                       std::vector<MessageFile::AddressView> *views, std::string *storage);
    Handle paramList(const MessageFile::Params &params);
    // Fills a zero-filled emsMIMEtype record.
    void putMimeType(char *record, const MessageFile::MimeType &mime);

    HostHeap &heap_;
};
