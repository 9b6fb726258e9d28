/*
 * Builds the callback table that the plug-in's mail configuration points at, and answers the three
 * callbacks the host offers. The constructor wraps one host function per table position in a
 * transition vector; each lambda captures this, so the object must outlive any plug-in call
 * through the table. Each callback gets the host address of its data record and checks that the
 * record lies in the arena before reading big-endian fields at the layout's offsets. It then logs
 * and answers 0 for done or 1 for failed. A mailbox is only created inside the profile's mail
 * folder.
 */
#include "HostCallbacks.h"

#include "HostLayout.h"

#include "HostFile.h"
#include "Mailbox.h"
#include "Profile.h"

#include <Carbon/Aliases.h>
#include <Carbon/MacMemory.h>
#include <Standin/FileSpec.h>
#include <Standin/Glue.h>
#include <Standin/HostMemory.h>
#include <Standin/MacRoman.h>

#include <ostream>

namespace
{

using namespace hostlayout;

constexpr std::int32_t kDone = 0;
constexpr std::int32_t kFailed = 1;

// The first byte is the length, so a 5-character string needs 6 bytes in the arena; a null address
// or bytes running past the arena give an empty string.
std::string pstringAt(std::uint32_t address)
{
    const auto *p = static_cast<const unsigned char *>(standin::toPointer(address));
    if (!p || !standin::inArena(p, 1u + p[0]))
        return std::string();
    return std::string(reinterpret_cast<const char *>(p + 1), p[0]);
}

// Comparing against folder plus a slash keeps a sibling such as /mail2 from counting as inside
// /mail.
bool isInside(const std::string &path, const std::string &folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

} // namespace

HostCallbacks::HostCallbacks(const Profile &profile, std::ostream &log)
    : profile_(profile), log_(log)
{
    // One vector is pushed per position in order, so table_[i] serves position i.
    for (int position = 0; position < kCallbacks; ++position) {
        standin::HostFunction fn;
        switch (position) {
        case kGetMailbox:
            fn = [this](std::uint32_t record) { return getMailbox(record); };
            break;
        case kRegenerate:
            fn = [this](std::uint32_t record) { return regenerate(record); };
            break;
        case kCreateMailbox:
            fn = [this](std::uint32_t record) { return createMailbox(record); };
            break;
        default:
            // position is captured by value because the loop variable changes after this lambda is
            // made.
            fn = [this, position](std::uint32_t) { return notOffered(position); };
        }
        table_.push_back(standin::newTransitionVector(fn));
    }
}

std::int16_t HostCallbacks::progress(void *)
{
    return 0;
}

std::int32_t HostCallbacks::getMailbox(std::uint32_t record)
{
    // No mailbox chooser here: the user's answer is "cancel", the alias stays 0.
    const void *data = standin::toPointer(record);
    // The prompt's address is read only when the record's first 12 bytes are in the arena, which
    // covers the 4-byte field at offset 8; otherwise the log shows an empty prompt.
    const std::string prompt = data && standin::inArena(data, 12)
                                   ? pstringAt(standin::getBE32(data, kGetMailboxPrompt))
                                   : std::string();
    log_ << "ems-host: get mailbox \"" << standin::macRomanToUtf8(prompt) << "\": cancelled\n";
    return kFailed;
}

std::int32_t HostCallbacks::regenerate(std::uint32_t record)
{
    const void *data = standin::toPointer(record);
    if (!data || !standin::inArena(data, 8))
        return kFailed;
    log_ << "ems-host: regenerate " << standin::getBE32(data, kRegenerateKind) << "\n";
    return kDone;
}

std::int32_t HostCallbacks::createMailbox(std::uint32_t record)
{
    const void *data = standin::toPointer(record);
    // 13 bytes covers both address fields, the parent alias at 4 and the name's address at 8.
    if (!data || !standin::inArena(data, 13))
        return kFailed;
    // A zero parent leaves the mail folder itself as the place to create in.
    std::string folder = profile_.mailFolder();
    const Handle parent = standin::getBE32(data, kCreateParent);
    if (parent) {
        FSRef ref;
        Boolean changed = false;
        const bool resolved = FSResolveAlias(nullptr, parent, &ref, &changed) == noErr &&
                              standin::fsRefToPath(&ref, &folder) == noErr;
        // The plug-in hands the parent's alias over to the host.
        DisposeHandle(parent);
        // The alias is disposed of before this check, so it goes whether or not it resolved.
        if (!resolved)
            return kFailed;
    }
    const std::string name =
        standin::macRomanToUtf8(pstringAt(standin::getBE32(data, kCreateName)));
    // Mailboxes live in the mail folder, one name at a time.
    if (!isInside(folder, profile_.mailFolder()) || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name[0] == '.') {
        // For example, a parent that resolves outside the mail folder, or a name such as "a/b" or
        // ".hidden", is refused here.
        log_ << "ems-host: create mailbox refused: \"" << name << "\" in " << folder << "\n";
        return kFailed;
    }
    const std::string path = folder + "/" + name;
    // Anything already at that path counts as done and is not created again.
    if (HostFile::exists(path))
        return kDone;
    std::string error;
    if (!Mailbox(path).create(&error)) {
        log_ << "ems-host: " << error << "\n";
        return kFailed;
    }
    log_ << "ems-host: mailbox " << path << " created\n";
    return kDone;
}

std::int32_t HostCallbacks::notOffered(int position)
{
    log_ << "ems-host: callback " << position << " is not offered\n";
    return kFailed;
}
