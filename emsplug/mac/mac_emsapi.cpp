// The fourteen exported entries: each builds the converters of its host records
// on its stack, calls the portable entry, and lets the converters write the
// results back as they are destroyed in reverse order.
#include "mac_emsapi.h"

#include "MacRecords.h"
#include "file_reader.h"
#include "file_rules.h"
#include "file_writer.h"
#include "mac_callbacks.h"
#include "mac_path.h"
#include "mac_shims.h"
#include "macho_callbacks.h"
#include "mime.h"
#include "mime_mac.h"
#include "win_ems.h"
#include "x_emsDataFile.h"
#include "x_emsMailConfig.h"
#include "x_emsMenu.h"
#include "x_emsMessageInfo.h"
#include "x_emsResultStatus.h"
#include "x_emsTranslator.h"

#include <Standin/HostMemory.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

// Host callback stubs made by each ems_plugin_init that has a mail config; the callbacks in
// mac_callbacks read them.
macho_callbacks *eu_cb = nullptr;
// Set in ems_plugin_init before the plug-in starts; CreateMailBox resolves parent paths against
// it.
std::string mail_folder;
// Set by each ems_translate_file and not cleared afterwards, so it holds the progress function of
// the latest translation.
emsMacProgress mac_progress_cb = nullptr;

int link_mac_emsapi = 0; // C linkage, as declared
void _link_mac_emsapi()
{
    link_mac_emsapi = 1;
}

namespace
{

// Gives a host record pointer as char* so the byte offsets of MacRecords.h can be added to it.
char *rec(void *host)
{
    return static_cast<char *>(host);
}

uintptr_t icon_word(emsIconHandle icon)
{
    return reinterpret_cast<uintptr_t>(icon);
}

// The host's mail folder: the configuration folder less two components, then "Mail Folder".
std::string mail_folder_of(const std::string &config_dir)
{
    // Each pass cuts the last "/" and what follows: "/a/b/Settings/Config" becomes
    // "/a/b/Settings", then "/a/b", giving "/a/b/Mail Folder". A name with no slash stays whole:
    // "Config/Mail Folder".
    std::string folder = config_dir;
    for (int i = 0; i < 2; ++i) {
        const size_t slash = folder.rfind('/');
        if (slash != std::string::npos)
            folder.erase(slash);
    }
    return folder + "/Mail Folder";
}

// Copy of a Mac text input with every CR turned into LF, deleted when this goes.
// Made with a fresh name beside the input (input path, ".tmp" and a unique
// suffix), never by opening a name someone could have planted.
class MacTextCopy
{
public:
    // An empty input, a failed read or a failed create leaves ok false and path empty.
    explicit MacTextCopy(const std::string &input)
    {
        if (input.empty())
            return;
        // Through the file reader: a FIFO or device handed over is never
        // waited on, and no more than a message's bound is read.
        std::string text;
        if (read_file(input, read_bounds::message, text) != 0)
            return;
        std::replace(text.begin(), text.end(), '\r', '\n');
        std::string name = input + ".tmpXXXXXX";
        // path is set only after create_file succeeds, so the destructor never removes a file this
        // object did not make.
        ok = create_file(name, {text}) == 0;
        if (ok)
            path = name;
    }
    ~MacTextCopy()
    {
        if (!path.empty())
            remove_file(path);
    }
    MacTextCopy(const MacTextCopy &) = delete;
    MacTextCopy &operator=(const MacTextCopy &) = delete;

    bool ok = false; // the whole input is in the copy
    std::string path;
};

bool is_mac_text(const emsMIMEtypeS *mime)
{
    // The match is exact and case-sensitive; a record with a missing type or subtype never
    // matches.
    return mime && mime->type && mime->subtype && std::strcmp(mime->type, "application") == 0 &&
           std::strcmp(mime->subtype, "x-mac-text") == 0;
}

// The content type the plug-in left in the output record, as a new host handle (0: none).
Handle host_mime_type(const emsMIMEtypeS *mime)
{
    // The line from string_mime_type is freed after parsing; no line yields 0, which is stored as
    // "no content type".
    char *line = string_mime_type(mime);
    if (!line)
        return 0;
    const Handle h = ParseMakeMimeType(line);
    win_ems_free(line);
    return h;
}

typedef int32_t (*junk_entry)(void *, emsTranslatorS *, emsJunkInfoS *, emsMessageInfoS *,
                              emsJunkScoreS *, emsResultStatusS *);

// The nested scopes fix the write-back order: the status converter is destroyed first, then the
// score byte is written, then the message, then the translator.
int32_t junk_call(junk_entry entry, void *globals, void *trans, void *junkInfo, void *message,
                  void *junkScore, void *status)
{
    x_emsTranslator t(rec(trans));
    // Junk info is only copied in; nothing in it is written back to the host.
    emsJunkInfoS junk{};
    junk.size = emsJunkInfoS::kSize;
    junk.context = int32_t(standin::getBE32(junkInfo, mac::JunkInfo::context));
    junk.pluginID = int32_t(standin::getBE32(junkInfo, mac::JunkInfo::pluginID));
    int32_t result;
    {
        x_emsMessageInfo msg(rec(message));
        emsJunkScoreS score{};
        score.size = emsJunkScoreS::kSize;
        // The score is read as a signed byte and stored back as a byte after the call, so the
        // plug-in can change it.
        score.score = int8_t(standin::get8(rec(junkScore) + mac::JunkScore::score));
        {
            x_emsResultStatus st(rec(status));
            result = entry(globals, t.s(), &junk, msg.s(), &score, st.s());
        }
        standin::put8(rec(junkScore) + mac::JunkScore::score, uint8_t(score.score));
    }
    return result;
}

} // namespace

// Answers 0 whatever the portable entry returns; only the version is passed on.
int32_t ems_plugin_version(void *, void *apiVersion)
{
    short version = 0;
    win_ems_plugin_version(&version);
    standin::putBE16(apiVersion, uint16_t(version));
    return 0;
}

int32_t ems_plugin_init(void **globals, int16_t hostVersion, void *mailConfig, void *pluginInfo)
{
    // Missing records are forwarded as nulls, so the portable entry refuses them with its own
    // failure report.
    if (!mailConfig || !pluginInfo)
        return win_ems_plugin_init(globals, hostVersion, nullptr, nullptr);

    // A previous set of stubs stays: the plug-in of an earlier session may hold them.
    eu_cb = new macho_callbacks(rec(mailConfig) + mac::MailConfig::callBacks);
    x_emsMailConfig config(rec(mailConfig));

    emsPluginInfoS info{};
    info.size = emsPluginInfoS::kSize;
    char *host = rec(pluginInfo);
    // The out converter is destroyed at function end, after the writes below, and only then puts
    // info.desc into the host's handle.
    x_StringHandle desc(x_StringHandle::out, host + mac::PluginInfo::desc, &info.desc);

    // Set before the plug-in starts so that a mailbox created during its start-up resolves against
    // the right folder.
    mail_folder = mail_folder_of(config.s()->configDir);
    const int32_t result = win_ems_plugin_init(globals, hostVersion, config.s(), &info);

    using namespace mac::PluginInfo;
    // The counts and fields are written back even when init fails, from whatever the plug-in left
    // in the zeroed info.
    standin::putBE32(host, numTrans, uint32_t(info.numTrans));
    standin::putBE32(host, numAttach, uint32_t(info.numAttach));
    standin::putBE32(host, numSpecials, uint32_t(info.numSpecials));
    standin::putBE32(host, id, uint32_t(info.id));
    // The icon handle goes to the host as its raw 32-bit value.
    standin::putBE32(host, icon, uint32_t(icon_word(info.icon)));
    standin::putBE32(host, reserved1, 0);
    standin::putBE32(host, reserved2, 0);
    standin::putBE32(host, idleTimeFreq, uint32_t(info.idleTimeFreq));
    standin::putBE32(host, reserved3, 0);
    return result;
}

int32_t ems_translator_info(void *globals, void *trans)
{
    if (!trans)
        return win_ems_translator_info(globals, nullptr);
    x_emsTranslator t(rec(trans));
    return win_ems_translator_info(globals, t.s());
}

int32_t ems_can_translate(void *globals, void *trans, void *inFile, void *status)
{
    // A message without a header record is taken without asking the plug-in.
    if (inFile && standin::getBE32(inFile, mac::DataFile::header) == 0)
        return EMSR_NOW;
    x_emsTranslator t(rec(trans));
    std::unique_ptr<x_emsDataFile> in;
    if (inFile)
        in = std::make_unique<x_emsDataFile>(rec(inFile));
    x_emsResultStatus st(rec(status));
    return win_ems_can_translate(globals, t.s(), in ? in->s() : nullptr, st.s());
}

int32_t ems_translate_file(void *globals, void *trans, void *inFile, emsMacProgress progress,
                           void *outFile, void *status)
{
    x_emsTranslator t(rec(trans));
    x_emsDataFile in(rec(inFile));
    // Kept in a global because the portable progress callback win_emsProgressCB has no parameter
    // for it.
    mac_progress_cb = progress;
    x_emsResultStatus st(rec(status));

    char out_path[mac::kPathMax];
    // The plug-in writes its output at the POSIX path of the host's output FSSpec.
    mac_path(rec(outFile) + mac::DataFile::file, out_path);
    emsDataFileS out{};
    out.size = emsDataFileS::kSize;
    out.file = out_path;

    // When the CR-to-LF copy is not whole, the plug-in is never called and this value is returned.
    int32_t result = EMSR_DATA_UNCHANGED;
    {
        std::unique_ptr<MacTextCopy> copy;
        char text[] = "text", plain[] = "plain";
        emsDataFileS *input = in.s();
        // Mac text is given to the plug-in as an LF copy relabelled text/plain; the copy is
        // deleted when the block ends.
        if (is_mac_text(input->mimeInfo)) {
            copy = std::make_unique<MacTextCopy>(input->file);
            input->file = &copy->path[0];
            input->mimeInfo->type = text;
            input->mimeInfo->subtype = plain;
        }
        // A copy that is not whole would hand the plug-in a cut message.
        if (!copy || copy->ok)
            result = win_ems_translate_file(globals, t.s(), input, win_emsProgressCB, &out, st.s());
    }

    // Whatever content type the plug-in set becomes a new host handle in the output record; the
    // portable record is freed afterwards.
    standin::putBE32(outFile, mac::DataFile::mimeInfo, host_mime_type(out.mimeInfo));
    free_mime_type(out.mimeInfo);
    return result;
}

int32_t ems_plugin_config(void *globals, void *mailConfig)
{
    if (!mailConfig)
        return win_ems_plugin_config(globals, nullptr);
    x_emsMailConfig config(rec(mailConfig));
    return win_ems_plugin_config(globals, config.s());
}

int32_t ems_plugin_finish(void *globals)
{
    return win_ems_plugin_finish(globals);
}

int32_t ems_attacher_info(void *globals, void *menu)
{
    if (!menu)
        return win_ems_attacher_info(globals, nullptr);
    x_emsMenu m(rec(menu));
    return win_ems_attacher_info(globals, m.s());
}

int32_t ems_attacher_hook(void *globals, void *menu, const FSSpec *attachDir, void *numAttach,
                          void *attachFiles)
{
    x_emsMenu m(rec(menu));
    char folder[mac::kPathMax];
    mac_path(attachDir, folder);

    // The host's count is read as signed 32-bit, given to the plug-in and written back as the
    // plug-in left it.
    long count = long(int32_t(standin::getBE32(numAttach)));
    emsDataFileS **files = nullptr;
    int32_t result = win_ems_attacher_hook(globals, m.s(), folder, &count, &files);
    standin::putBE32(numAttach, uint32_t(count));

    // Without a list or with a count of 0 or less, an empty handle is still stored.
    const long n = files && count > 0 ? count : 0;
    // Each slot is 86 bytes, so three files take 258 bytes.
    const Handle list = NewHandleClear(Size(n * mac::DataFile::kSize));
    if (!list && n > 0)
        throw std::bad_alloc();
    for (long i = 0; i < n; ++i) {
        char *slot = standin::deref(list) + i * mac::DataFile::kSize;
        standin::putBE32(slot, mac::DataFile::size, mac::DataFile::kSize);
        FSSpec *spec = reinterpret_cast<FSSpec *>(slot + mac::DataFile::file);
        // A slot whose file is missing or cannot become an FSSpec is zeroed and fails the whole
        // call, while later slots are still filled.
        if (!files[i] || !files[i]->file || osx_path_to_fsspec(files[i]->file, spec) != 0) {
            std::memset(spec, 0, mac::kFSSpecSize);
            result = EMSR_UNKNOWN_FAIL;
        }
    }
    // Every entry's path, then the entry, then the array are freed after conversion, whether or
    // not the conversion succeeded.
    for (long i = 0; i < n; ++i) {
        if (files[i])
            win_ems_free(files[i]->file);
        win_ems_free(files[i]);
    }
    win_ems_free(files);

    standin::putBE32(attachFiles, list);
    return result;
}

int32_t ems_special_info(void *globals, void *menu)
{
    if (!menu)
        return win_ems_special_info(globals, nullptr);
    x_emsMenu m(rec(menu));
    return win_ems_special_info(globals, m.s());
}

int32_t ems_special_hook(void *globals, void *menu)
{
    x_emsMenu m(rec(menu));
    return win_ems_special_hook(globals, m.s());
}

int32_t ems_idle(void *globals, void *idleData)
{
    emsIdleDataS idle{};
    idle.size = emsIdleDataS::kSize;
    idle.flags = int32_t(standin::getBE32(idleData, mac::IdleData::flags));
    // The period is a host address inside the record; it is read and written back only when the
    // host gave one.
    void *period = standin::toPointer(standin::getBE32(idleData, mac::IdleData::period));
    idle.period = period ? int32_t(standin::getBE32(period)) : 0;
    const int32_t result = win_ems_idle(globals, &idle);
    if (period)
        standin::putBE32(period, uint32_t(idle.period));
    return result;
}

int32_t ems_score_junk(void *globals, void *trans, void *junkInfo, void *message, void *junkScore,
                       void *status)
{
    // Both junk entries share junk_call, so they convert and write back the same records.
    return junk_call(win_ems_score_junk, globals, trans, junkInfo, message, junkScore, status);
}

int32_t ems_user_mark_junk(void *globals, void *trans, void *junkInfo, void *message,
                           void *junkScore, void *status)
{
    return junk_call(win_ems_user_mark_junk, globals, trans, junkInfo, message, junkScore, status);
}
