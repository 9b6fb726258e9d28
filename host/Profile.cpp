#include "Profile.h"

#include "HostFile.h"
#include "HostOptions.h"
#include "Mailbox.h"

#include <Standin/FourCC.h>
#include <Standin/ResourceForkWriter.h>

#include <QDir>
#include <QStringList>

#include <vector>

namespace
{

const char *const kUserAddress = "user@example.com";
const char *const kUserName = "Example User";
const char *const kPersonality = "Dominant";

const char *const kMailboxes[] = {"In", "Out", "Junk", "Trash"};

const std::uint32_t kTextType = standin::fourcc("TEXT");
const std::uint32_t kPrefType = standin::fourcc("PREF");
const std::uint32_t kHostCreator = standin::fourcc("CSOm");

// Junk settings mask: bit 0 set, the host's own junk feature is off; bit 7 set,
// no server option. The host's junk threshold is its usual 50.
const char *const kJunkSettings = "134217727";
const char *const kJunkThreshold = "50";

std::string pstring(const std::string &text)
{
    std::string bytes(1, static_cast<char>(text.size() > 255 ? 255 : text.size()));
    bytes.append(text, 0, 255);
    return bytes;
}

// A 'STR#' list of n entries, all empty but those given (1-based).
std::vector<std::string> stringList(std::size_t n,
                                    std::initializer_list<std::pair<std::size_t, const char *>> set)
{
    std::vector<std::string> list(n);
    for (const auto &entry : set)
        list[entry.first - 1] = entry.second;
    return list;
}

} // namespace

Profile::Profile(const std::string &root)
{
    // Absolute, so paths agree with those the File Manager makes.
    root_ = QDir::cleanPath(QDir().absoluteFilePath(QString::fromLocal8Bit(root.c_str())))
                .toLocal8Bit()
                .toStdString();
}

MessageFile::Address Profile::user()
{
    return {kUserAddress, kUserName};
}

bool Profile::mailboxFor(const std::string &name, std::string *path, std::string *error) const
{
    const QStringList parts = QString::fromLocal8Bit(name.c_str()).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part.startsWith(QLatin1Char('.'))) {
            *error = "not a mailbox name: \"" + HostOptions::echo(name) + "\"";
            return false;
        }
    }
    *path = mailboxPath(name);
    return true;
}

bool Profile::exists() const
{
    return HostFile::exists(settingsFile());
}

std::string Profile::settingsResources()
{
    standin::ResourceForkWriter fork;
    // The dominant personality: POP, full messages, the user's addresses.
    fork.addStringList(700, stringList(69, {{44, "n"}, {69, "y"}}));
    // New-style tables of contents.
    fork.addStringList(900, stringList(26, {{26, "y"}}));
    fork.addStringList(1000, stringList(5, {{3, kUserAddress}, {5, kUserAddress}}));
    fork.addStringList(20100, stringList(62, {{62, kJunkSettings}}));
    fork.addString(32470, kJunkThreshold);
    // The personality record names it at byte 10; its settings are type "ST01".
    fork.add(standin::fourcc("Pers"), 128, std::string(10, '\0') + pstring(kPersonality));
    const std::uint32_t st01 = standin::fourcc("ST01");
    fork.add(st01, 744, pstring("n"));
    fork.add(st01, 769, pstring("y"));
    fork.add(st01, 1003, pstring(kUserAddress));
    fork.add(st01, 1005, pstring(kUserAddress));
    return fork.build();
}

bool Profile::create(std::string *error) const
{
    if (exists()) {
        *error = "a profile exists already in " + root_;
        return false;
    }
    for (const std::string &folder : {root_, mailFolder(), pluginFilters(), spoolDir()}) {
        if (!HostFile::makeFolder(folder, error))
            return false;
    }
    for (const char *name : kMailboxes) {
        const Mailbox mailbox(mailboxPath(name));
        if (!HostFile::exists(mailboxPath(name)) && !mailbox.create(error))
            return false;
    }
    const std::string nicknames = "alias friend Friend <friend@example.org>\r";
    if (!HostFile::write(root_ + "/Eudora Filters", std::string(), kTextType, kHostCreator,
                         std::string(), error) ||
        !HostFile::write(root_ + "/Eudora Nicknames", nicknames, kTextType, kHostCreator,
                         std::string(), error))
        return false;
    // Written last: its presence marks a whole profile.
    return HostFile::write(settingsFile(), std::string(), kPrefType, kHostCreator,
                           settingsResources(), error);
}
