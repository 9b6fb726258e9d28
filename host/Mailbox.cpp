/*
 * Reads and writes a host mailbox: a data file of messages in the host's form, plus a table of
 * contents kept as one resource in its fork. An import reads an mbox file and splitMbox cuts it at
 * each line that begins "From ". append then converts each piece with appendHostForm, records its
 * offset and length, and rewrites the data and the fork together through HostFile::write. Before
 * that, append reads any existing data and, when it is not empty, its table through readToc.
 * readToc opens the resource file with OpenResFile, which restores the current resource file on
 * return. create writes empty data with an empty table.
 */
#include "Mailbox.h"

#include "HostFile.h"

#include <Carbon/MacMemory.h>
#include <Carbon/Resources.h>
#include <Standin/AppleDouble.h>
#include <Standin/FileSpec.h>
#include <Standin/FourCC.h>
#include <Standin/HostMemory.h>
#include <Standin/ResourceForkWriter.h>

#include <ctime>
#include <limits>

namespace
{

const std::uint32_t kTocType = standin::fourcc("TOCF");
constexpr std::int16_t kTocId = 1001;
constexpr std::size_t kTocCount = 48;    // 16-bit message count
constexpr std::size_t kTocRecords = 278; // first message record
constexpr std::size_t kTocRecordSize = 220;
constexpr std::size_t kRecordOffset = 0;
constexpr std::size_t kRecordLength = 4;

// What begins every message of an mbox file.
constexpr std::string_view kEnvelope = "From ";

const std::uint32_t kTextType = standin::fourcc("TEXT");
const std::uint32_t kHostCreator = standin::fourcc("CSOm");
// What the host's envelope line may add to a message: its sender and a date.
constexpr std::size_t kEnvelopeRoom = 64;

// The host's separator: its sender is unknown, the date is when it stored the mail.
std::string envelopeLine(std::string_view mboxEnvelope)
{
    // "From sender date": keep the mbox's date when it has one.
    const std::size_t sender = mboxEnvelope.find(' ');
    const std::size_t date =
        sender == std::string::npos ? std::string::npos : mboxEnvelope.find(' ', sender + 1);
    // With no second space, or nothing after it, the current time is used. The empty view that
    // appendHostForm passes always takes this path.
    if (date != std::string::npos && date + 1 < mboxEnvelope.size())
        return "From ???@??? " + std::string(mboxEnvelope.substr(date + 1));
    const std::time_t now = std::time(nullptr);
    char text[32] = {0};
    // ctime_r writes a 26-byte text, ending in a newline, into the 32-byte buffer; the loop below
    // strips that end.
    ctime_r(&now, text);
    std::string line = std::string("From ???@??? ") + text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Why the table of contents of the mailbox at path, kept in its sidecar,
// could not be opened (err, the resource call's answer), in words.
std::string tocUnopened(const std::string &path, OSErr err)
{
    standin::SidecarEntries entries;
    // The sidecar is read again only to tell why the open failed. Its own read error wins, then
    // eofErr as "no resources", then any other code.
    const standin::Status read = standin::readSidecar(path, &entries);
    if (!read)
        return read.message();
    if (err == eofErr)
        return "its sidecar " + standin::sidecarPath(path) + " holds no resources";
    return "its sidecar " + standin::sidecarPath(path) + " holds damaged resources (" +
           std::to_string(err) + ")";
}

// Restores the current resource file and closes the opened one on every way out.
class OpenResFile
{
public:
    // The current resource file is saved before opening, because FSpOpenResFile makes the opened
    // file current and the destructor restores the saved one.
    explicit OpenResFile(const FSSpec &spec) : previous_(CurResFile())
    {
        ref_ = FSpOpenResFile(&spec, fsRdPerm);
        error_ = ResError();
    }
    ~OpenResFile()
    {
        // A failed open leaves ref_ at -1 or another value not above zero, so only a file that
        // opened is closed.
        if (ref_ > 0)
            CloseResFile(ref_);
        UseResFile(previous_);
    }
    OpenResFile(const OpenResFile &) = delete;
    OpenResFile &operator=(const OpenResFile &) = delete;

    bool ok() const { return ref_ > 0; }
    int error() const { return error_; }

private:
    ResFileRefNum previous_;
    ResFileRefNum ref_ = -1;
    int error_ = 0;
};

} // namespace

std::vector<std::string> Mailbox::splitMbox(const std::string &bytes)
{
    // Each line beginning "From " closes the message before it and starts a new one, so every
    // piece keeps its envelope line. "From a\nx\nFrom b\ny" gives "From a\nx\n" and "From b\ny".
    // An empty input gives no messages.
    std::vector<std::string> messages;
    std::size_t start = std::string::npos;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        // end points past the newline, or at the size for a last line without one.
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (bytes.compare(pos, kEnvelope.size(), kEnvelope) == 0) {
            if (start != std::string::npos)
                messages.push_back(bytes.substr(start, pos - start));
            start = pos;
        } else if (start == std::string::npos) {
            start = pos; // text before the first envelope line is a message of its own
        }
        pos = end;
    }
    if (start != std::string::npos && start < bytes.size())
        messages.push_back(bytes.substr(start));
    return messages;
}

bool Mailbox::isMbox(std::string_view bytes)
{
    // Only the first five bytes are checked.
    return bytes.empty() || bytes.substr(0, kEnvelope.size()) == kEnvelope;
}

std::size_t Mailbox::envelopeCount(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    // Counts an envelope at the very start plus every "From " right after an LF; "From a\nFrom b"
    // counts 2.
    std::size_t count = bytes.substr(0, kEnvelope.size()) == kEnvelope ? 1 : 0;
    const std::string_view lineStart = "\nFrom ";
    for (std::size_t at = bytes.find(lineStart); at != std::string_view::npos;
         at = bytes.find(lineStart, at + 1))
        ++count;
    return count;
}

std::string Mailbox::hostForm(std::string_view message)
{
    std::string text;
    appendHostForm(message, &text);
    return text;
}

void Mailbox::appendHostForm(std::string_view message, std::string *text)
{
    // Line by line straight into *text: a message may be as large as a mailbox.
    std::size_t pos = 0;
    bool first = true;
    while (pos < message.size()) {
        std::size_t end = message.find_first_of("\r\n", pos);
        const std::size_t lineEnd = end == std::string::npos ? message.size() : end;
        const std::string_view line = message.substr(pos, lineEnd - pos);
        pos = lineEnd;
        if (pos < message.size()) {
            ++pos;
            // A CR directly followed by LF is one line end.
            if (message[lineEnd] == '\r' && pos < message.size() && message[pos] == '\n')
                ++pos;
        }
        if (first) {
            first = false;
            if (line.compare(0, 5, "From ") == 0) {
                *text += envelopeLine(line) + '\r';
                continue;
            }
            *text += envelopeLine(std::string_view()) + '\r';
        }
        text->append(line);
        *text += '\r';
    }
    // An empty message still gets an envelope line.
    if (first)
        *text += envelopeLine(std::string_view()) + '\r';
}

std::string Mailbox::tocResource(const Toc &toc)
{
    // The buffer starts zero-filled, so only the count, offsets and lengths are set. Two messages
    // give 278 + 2 × 220 = 718 bytes.
    std::string data(kTocRecords + kTocRecordSize * toc.size(), '\0');
    // append keeps the table at 32767 entries at most, so the count fits.
    standin::putBE16(&data[kTocCount], static_cast<std::uint16_t>(toc.size()));
    for (std::size_t i = 0; i < toc.size(); ++i) {
        char *record = &data[kTocRecords + kTocRecordSize * i];
        standin::putBE32(record, kRecordOffset, static_cast<std::uint32_t>(toc[i].first));
        standin::putBE32(record, kRecordLength, static_cast<std::uint32_t>(toc[i].second));
    }
    return data;
}

bool Mailbox::create(std::string *error) const
{
    // An existing path is refused, so its messages are never overwritten.
    if (HostFile::exists(path_)) {
        *error = "the mailbox " + path_ + " exists";
        return false;
    }
    standin::ResourceForkWriter fork;
    fork.add(kTocType, kTocId, tocResource(Toc()));
    return HostFile::write(path_, std::string(), kTextType, kHostCreator, fork.build(), error);
}

bool Mailbox::readToc(Toc *toc, std::string *error) const
{
    toc->clear();
    FSSpec spec;
    if (standin::pathToFSSpec(path_, &spec) != noErr) {
        *error = "cannot name the mailbox " + path_;
        return false;
    }
    OpenResFile file(spec);
    if (!file.ok()) {
        *error = "cannot open the table of contents of " + path_ + ": " +
                 tocUnopened(path_, file.error());
        return false;
    }
    // Get1Resource looks only in the current resource file, which is the one just opened.
    Handle resource = Get1Resource(kTocType, kTocId);
    const char *data = standin::deref(resource);
    const std::size_t size = resource ? static_cast<std::size_t>(GetHandleSize(resource)) : 0;
    if (!data || size < kTocRecords) {
        *error = "no table of contents in " + path_;
        return false;
    }
    // The stored count is read as signed 16 bits and must equal the number of whole records that
    // fit. Bytes after the last whole record are ignored.
    const int count = static_cast<std::int16_t>(standin::getBE16(data + kTocCount));
    for (std::size_t at = kTocRecords; at + kTocRecordSize <= size; at += kTocRecordSize) {
        toc->emplace_back(static_cast<std::int32_t>(standin::getBE32(data, at + kRecordOffset)),
                          static_cast<std::int32_t>(standin::getBE32(data, at + kRecordLength)));
    }
    if (count != static_cast<int>(toc->size())) {
        *error = "the table of contents of " + path_ + " does not match its count";
        return false;
    }
    return true;
}

bool Mailbox::append(const std::vector<std::string> &messages, std::string *error) const
{
    std::string data;
    Toc toc;
    // A missing file starts from empty data and an empty table.
    if (HostFile::exists(path_) && !HostFile::read(path_, read_bounds::mailbox, &data, error))
        return false;
    // An empty file (as the plug-in makes a mailbox) needs no table yet.
    if (!data.empty() && !readToc(&toc, error))
        return false;
    // Room for the messages at once: a mailbox grown by doubling would hold
    // its old bytes beside new room for twice as many.
    std::size_t room = data.size();
    for (const std::string &message : messages)
        room += message.size() + kEnvelopeRoom;
    data.reserve(room);
    for (const std::string &message : messages) {
        const std::size_t start = data.size();
        appendHostForm(message, &data);
        // Both limits are checked per message before anything is written, so a refusal leaves the
        // file as it was.
        if (toc.size() >= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
            *error = "too many messages for one mailbox: " + path_;
            return false;
        }
        if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            *error = path_ + " would pass the " +
                     std::to_string(std::numeric_limits<std::int32_t>::max()) +
                     " bytes a mailbox can hold";
            return false;
        }
        // The check above keeps every offset and length within a signed 32-bit value.
        toc.emplace_back(static_cast<std::int32_t>(start),
                         static_cast<std::int32_t>(data.size() - start));
    }
    standin::ResourceForkWriter fork;
    fork.add(kTocType, kTocId, tocResource(toc));
    return HostFile::write(path_, data, kTextType, kHostCreator, fork.build(), error);
}

bool Mailbox::importMbox(const std::string &mboxPath, std::size_t *count, std::string *error) const
{
    std::string bytes;
    if (!HostFile::read(mboxPath, read_bounds::mailbox, &bytes, error))
        return false;
    if (!isMbox(bytes)) {
        *error = mboxPath + " is not a mailbox: it does not begin with a \"From \" line";
        return false;
    }
    const std::vector<std::string> messages = splitMbox(bytes);
    // Swapping with an empty string frees the buffer, which clear() need not do.
    std::string().swap(bytes); // the messages hold their own copies: a mailbox is gigabytes
    *count = messages.size();
    // The folder is made only after the mbox was read and recognised. A path without a slash, or
    // with its only slash at position 0, needs no folder.
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        !HostFile::makeFolder(path_.substr(0, slash), error))
        return false;
    return append(messages, error);
}
