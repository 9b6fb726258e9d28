// The drivers of the message commands: junk scores, Junk / Not Junk marks
// and translators, each on one message file.

#include "HostSession.h"

#include "HostFile.h"
#include "HostInterface.h"
#include "HostLayout.h"
#include "HostOptions.h"
#include "HostRecords.h"
#include "MessageFile.h"

#include <Standin/AppleDouble.h>
#include <Standin/MacRoman.h>

#include <charconv>
#include <ostream>

namespace
{

using namespace hostlayout;
using namespace hostinterface;

// A spool file that goes when the call is done with it, unless kept. The
// host made it under a unique name of its own.
// Removed when its message is done with, unless kept; a removal the system
// refuses is told, as the file then stays in the spool.
struct SpoolFile {
    explicit SpoolFile(std::ostream &err) : err_(err) {}
    ~SpoolFile()
    {
        if (path.empty() || kept)
            return;
        const standin::Status removed = standin::removeWithSidecar(path);
        if (!removed)
            err_ << "ems-host: " << removed.message() << "\n";
    }
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;

    std::string path;
    bool kept = false;

private:
    std::ostream &err_;
};

// The file's name as a spool file's stem, which the File Manager must name in
// Mac OS Roman: a name that is no such text has its bytes past ASCII made '_'.
std::string spoolStem(const std::string &path)
{
    std::string stem = path.substr(path.rfind('/') + 1);
    std::string macRoman;
    if (standin::utf8ToMacRoman(stem, &macRoman))
        return stem;
    for (char &c : stem) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '_';
    }
    return stem;
}

} // namespace

const HostSession::Item *HostSession::onArrivalTranslator()
{
    for (const Item &item : translators_) {
        if (item.flags & kOnArrival)
            return &item;
    }
    err_ << "ems-host: the plug-in has no on-arrival translator\n";
    return nullptr;
}

bool HostSession::loadMessage(const std::string &file, MessageFile *message)
{
    // Asked before the file is read: the host keeps a message in its arena.
    std::size_t size = 0;
    if (HostFile::regularFileSize(file, &size) && !HostHeap::hasRoomFor(size)) {
        err_ << "ems-host: cannot hold " << file << ": " << size
             << " bytes is more than the host arena has room for\n";
        return false;
    }
    std::string error;
    if (message->load(file, &error))
        return true;
    err_ << "ems-host: " << error << "\n";
    return false;
}

bool HostSession::junkCall(const std::string &file, std::uint32_t junkFlags, JunkEntry entry,
                           std::int32_t *result, std::int8_t *score, std::string *why)
{
    const Item *translator = onArrivalTranslator();
    MessageFile message;
    if (!translator || !loadMessage(file, &message))
        return false;
    HostHeap heap;
    HostRecords records(heap);
    char *trans = records.translator(translator->id);
    char *junkInfo = records.junkInfo(junkFlags, static_cast<std::uint32_t>(pluginId_));
    char *messageInfo = records.messageInfo(message, ++messageCounter_);
    char *junkScore = records.junkScore(0);
    char *status = records.resultStatus();
    *result = entry(globals_, trans, junkInfo, messageInfo, junkScore, status);
    adoptHandles(heap, trans, {kTranslatorDesc, kTranslatorProperties});
    adoptHandles(heap, status, {kStatusDesc, kStatusError});
    *score = HostRecords::junkScoreOf(junkScore);
    if (why)
        *why = HostHeap::stringHandleText(HostRecords::handleAt(status, kStatusError));
    return true;
}

bool HostSession::score(const std::string &file)
{
    std::int32_t result;
    std::int8_t score;
    std::string why;
    if (!junkCall(file, kJunkOnArrival, module_.entries().score_junk, &result, &score, &why))
        return false;
    if (result != kOk) {
        // The plug-in's reason as the marks tell it; the bare answer only where it gives none.
        if (why.empty())
            err_ << "ems-host: ems_score_junk answered " << result << " for " << file << "\n";
        else
            err_ << "ems-host: " << file << ": " << why << "\n";
        return false;
    }
    // One answer line per message: the number without the stream's locale road.
    char number[8];
    const char *end = std::to_chars(number, number + sizeof number, static_cast<int>(score)).ptr;
    out_.write(number, end - number).put('\t');
    out_.write(file.data(), static_cast<std::streamsize>(file.size())).put('\n');
    return true;
}

bool HostSession::markJunk(const std::string &file, bool junk)
{
    std::int32_t result;
    std::int8_t score;
    const std::uint32_t flags = (junk ? kJunkIsJunk : kJunkNotJunk) | kJunkUserInit;
    std::string why;
    if (!junkCall(file, flags, module_.entries().user_mark_junk, &result, &score, &why))
        return false;
    out_ << result << "\t" << file << "\n";
    if (result != kOk && !why.empty())
        err_ << "ems-host: " << file << ": " << why << "\n";
    return result == kOk;
}

bool HostSession::spoolFile(const std::string &file, const std::string &base,
                            std::initializer_list<std::string_view> pieces, std::string *path)
{
    std::string error;
    if (!HostFile::makeFolder(profile_.spoolDir(), &error)) {
        err_ << "ems-host: " << error << "\n";
        return false;
    }
    if (HostFile::create(profile_.spoolDir(), base, pieces, path, &error))
        return true;
    err_ << "ems-host: cannot spool " << file << " in " << profile_.spoolDir() << ": " << error
         << "\n";
    return false;
}

bool HostSession::arrive(const std::string &file)
{
    const Item *translator = onArrivalTranslator();
    return translator && runTranslator(translator, kOnArrival, file);
}

bool HostSession::translate(const std::string &name, const std::string &file)
{
    if (const Item *item = findItem(translators_, name))
        return runTranslator(item, kOnRequest, file);
    err_ << "ems-host: the plug-in has no translator \"" << HostOptions::echo(name)
         << "\"; its translators: " << itemNames(translators_) << "\n";
    return false;
}

bool HostSession::runTranslator(const Item *translator, std::int32_t context,
                                const std::string &file)
{
    MessageFile message;
    if (!loadMessage(file, &message))
        return false;
    SpoolFile input(err_);
    SpoolFile output(err_);
    const std::string base = spoolStem(file);
    // A command of the message menu works on the message as the user sees it,
    // its sender and subject included; the arrival road has those in rawHeaders.
    const std::string headers =
        context == kOnRequest ? message.shownHeaders() : message.translatorHeaders();
    if (!spoolFile(file, base + ".in", {headers, message.body()}, &input.path) ||
        !spoolFile(file, base + ".out", {}, &output.path))
        return false;
    HostHeap heap;
    HostRecords records(heap);
    std::string error;
    char *trans = records.translator(translator->id);
    char *header = records.headerData(message);
    char *inFile = records.dataFile(context, records.mimeTypeHandle(message.mimeType()), header,
                                    input.path, &error);
    char *outFile = records.dataFile(0, 0, nullptr, output.path, &error);
    char *status = records.resultStatus();
    char *translateStatus = records.resultStatus();
    // The records hold all the plug-in reads: the message is not held beside them.
    message = MessageFile();
    std::int32_t result = -1;
    if (inFile && outFile) {
        const PluginModule::Entries &e = module_.entries();
        result = e.can_translate(globals_, trans, inFile, status);
        adoptHandles(heap, trans, {kTranslatorDesc, kTranslatorProperties});
        adoptHandles(heap, status, {kStatusDesc, kStatusError});
        if (result == kTranslateNow) {
            result = e.translate_file(globals_, trans, inFile, &HostCallbacks::progress, outFile,
                                      translateStatus);
            adoptHandles(heap, trans, {kTranslatorDesc, kTranslatorProperties});
            adoptHandles(heap, translateStatus, {kStatusDesc, kStatusError});
            adoptHandles(heap, outFile, {kDataFileMime});
            output.kept = result == kOk;
        }
    } else {
        err_ << "ems-host: " << error << "\n";
    }
    out_ << result << "\t" << file << "\t" << (output.kept ? output.path : std::string()) << "\n";
    return inFile && outFile && result != kFailure;
}
