/*
 * Reads the host's settings from the current resource file at start-up. From them it warns about
 * IMAP personalities and old-style tables of contents, collects the user's own addresses, and
 * merges the host's address books into the plug-in's address set with those own addresses removed.
 * Each warning is remembered by an INI marker. The marker is cleared once the setting that caused
 * it goes away, so the warning returns if the setting comes back. Plug-in and configuration
 * folders are only listed to the log.
 */
#include "EuWarnings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <QMessageBox>
#include <QString>

#include <Standin/FourCC.h>
#include <Standin/MacRoman.h>

#include "Brevane_Prefix.h"
#include "EuResFile.h"
#include "Exception.h"
#include "QOSGlue.h"
#include "file_reader.h"
#include "latin1.h"
#include "mac_shims.h"
#include "rfc822.h"
#include "stdio_file.h"
#include "strhelp.h"

namespace
{

// The name under which the dominant personality's IMAP markers are keyed.
const char kDominant[] = "Dominant";

// Host resources (the meanings are the host's).
constexpr std::int16_t kDominantList = 700;
constexpr int kDominantImap = 44;
constexpr int kDominantMinimal = 69;
constexpr std::int16_t kMiscList = 900;
constexpr int kOldTocEntry = 26;
constexpr std::int16_t kAddressList = 1000;
constexpr std::int16_t kPersImap = 744;
constexpr std::int16_t kPersMinimal = 769;
constexpr std::int16_t kPersAddress1 = 1003;
constexpr std::int16_t kPersAddress2 = 1005;
constexpr std::size_t kPersNameAt = 10;
constexpr int kMaxPersonality = 0xFF; // "ST%02X" has two digits

// A line longer than this buffer is joined from several reads by read_line.
constexpr int kLineBuffer = 1024;
constexpr std::size_t kAliasListAt = 6; // after "alias" and one separator

const char kWarningCaption[] = BREVANE_WARNING_CAPTION;

const char kOldTocText[] =
    "<p>Eudora is configured to use old-style \".toc\" mailbox tables of contents.  In this "
    "mode, the Brevane: Settings Training tab will be unable to train on entire mailboxes at a "
    "time.<p>To change Eudora to use new-style tables of contents:<ol><li>Select the Special "
    "menu.<li>Select the Settings... menu item.<li>Select the Miscellaneous tab.<li>Un-check the "
    "box next to 'Use old-style \".toc\" files'.</ol>";

const char kImapOldHostText[] =
    "Your \"%s\" Eudora personality uses IMAP to download email.  Brevane works with IMAP "
    "personalities with Eudora 6 or newer, but not with the version of Eudora you are "
    "using.\n\nUntil you upgrade to Eudora 6, Brevane will not block any spam you receive via "
    "IMAP.\n\nDo you want to see this warning message the next time you start Eudora?";

const char kImapMinimalText[] =
    "<p>Your \"%1\" Eudora personality uses IMAP to access email, but is configured to download "
    "\"Minimal headers only.\"  This means that Brevane can only use the From and Subject fields "
    "to identify spam instead of the whole message body.\n\n<p>You can change your \"%2\" "
    "personality settings to download \"Full message except attachments.\"  This will make "
    "updating your Inbox slower, but will make Brevane much more accurate.  For detailed "
    "instructions, press Help.\n\n<p>Do you want to see this warning message the next time you "
    "start Eudora?";

// Opened in the system browser when Help is pressed in the minimal-headers warning.
const char kImapHelpPage[] = BREVANE_WEB_SITE BREVANE_HELP_PAGE "#imap_help";

bool entry_is(std::int16_t list, int index, const char *value)
{
    std::string text;
    // False when the list is missing, the entry is missing, or the text differs.
    return EuResFile::string_entry(list, index, text) == EuResFile::kFound && text == value;
}

// "ST01", "ST02", ...: the resource type of personality `index`.
ResType personality_type(int index)
{
    // Only the low byte is used, so the result always has two hex digits. It replaces the last two
    // characters of "ST00": for example, index 0x1A gives 'ST1A'.
    const std::string digits = strprintf("%02X", index & 0xFF);
    return (standin::fourcc("ST00") & 0xFFFF0000u) | static_cast<ResType>(digits[0]) << 8 |
           static_cast<ResType>(digits[1]);
}

QString roman_text(const std::string &roman)
{
    return QString::fromUtf8(standin::macRomanToUtf8(roman).c_str());
}

// The toolkit's warning box over the parent's window; answers the 0-based index
// of the pressed button.
int warning_box(QWidget *parent, const QString &text, const char *button0, const char *button1,
                const char *button2, int default_and_escape)
{
    // The same button index serves as both default and escape, so closing the box answers as that
    // button does.
    return QOSGlue::modalBox(QMessageBox::Warning, latin1(kWarningCaption), text, latin1(button0),
                             latin1(button1), latin1(button2), default_and_escape,
                             default_and_escape, parent);
}

// Reads one CR-ended line whole, however long; false at the end of the file.
bool read_line(FILE *f, std::string &line)
{
    line.clear();
    char buf[kLineBuffer];
    // A chunk ending in '\n' completes the line. A chunk without one filled the buffer, so reading
    // goes on. A last line with no line end is still returned, and the next call then finds
    // nothing and answers false.
    while (fgets_cr(buf, sizeof buf, f)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    return !line.empty();
}

void log_folder(Brevane *b, const std::string &folder)
{
    b->log("Searching %s\n", folder.c_str());
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        b->log("\topendir failed: %d\n", errno);
        return;
    }
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        // "." and ".." are left out of the listing.
        if (name != "." && name != "..")
            b->log("\t%s\n", name.c_str());
    }
    closedir(dir);
}

} // namespace

std::string EuIniKeyPart(const std::string &text)
{
    // '%' is escaped as well, so different names always give different keys. For example, "a=b"
    // becomes "a%3Db".
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E || c == '=' || c == '[' || c == ']' || c == ';' || c == '%')
            out += strprintf("%%%02X", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

void EuWarnings(Brevane *b, QWidget *parent)
{
    std::string unused;
    // Entry 1 is probed only to tell a missing list, which is logged, from missing entries, which
    // entry_is reads as false.
    if (EuResFile::string_entry(kDominantList, 1, unused) == EuResFile::kNoResource)
        b->log("cannot read STR# 700 resource: %d\n", ResError());
    else
        EuMaybeWarnIMAP(b, parent, kDominant, entry_is(kDominantList, kDominantImap, "y"),
                        entry_is(kDominantList, kDominantMinimal, "n"), 1);

    if (EuResFile::string_entry(kMiscList, 1, unused) == EuResFile::kNoResource) {
        b->log("cannot read STR# 900 resource: %d\n", ResError());
    } else {
        // The marker is cleared when the old-style setting is gone, so the warning shows again if
        // the user turns it back on.
        const bool old = entry_is(kMiscList, kOldTocEntry, "n");
        const int marker = b->IniReadInt(Brevane::kSettings, "old-toc-warned", 0);
        if (marker && !old)
            b->IniWrite(Brevane::kSettings, "old-toc-warned", 0);
        else if (!marker && old &&
                 warning_box(parent, latin1(kOldTocText), "Don't warn me again", "OK", "", 1) == 0)
            b->IniWrite(Brevane::kSettings, "old-toc-warned", 1);
    }

    // Personalities are read by 1-based index until the first missing one, never past 255.
    for (int i = 1; i <= kMaxPersonality; ++i) {
        std::string record;
        if (!EuResFile::indexed_data(standin::fourcc("Pers"), i, record))
            break;
        // A record too short for its name is passed over, never over-read.
        if (record.size() <= kPersNameAt ||
            record.size() < kPersNameAt + 1 + static_cast<unsigned char>(record[kPersNameAt])) {
            b->log("Personality %d: record too short\n", i);
            continue;
        }
        const std::string name =
            record.substr(kPersNameAt + 1, static_cast<unsigned char>(record[kPersNameAt]));
        b->log("Personality %d: %s\n", i, name.c_str());
        std::string text;
        // Each personality's settings live under its own 'STxx' type, at ids 744 and 769.
        const bool imap =
            EuResFile::string_resource(personality_type(i), kPersImap, text) && text == "y";
        const bool minimal =
            EuResFile::string_resource(personality_type(i), kPersMinimal, text) && text == "n";
        EuMaybeWarnIMAP(b, parent, name, imap, minimal, 1);
    }
}

void EuMaybeWarnIMAP(Brevane *b, QWidget *parent, const std::string &name, int imap, int minimal,
                     int third)
{
    // With ems_version() 5 or lower, IMAP itself is the warning's condition, keyed
    // "imap-warned-<name>". Answering No sets the marker.
    if (b->ems_version() <= 5) {
        const std::string key = "imap-warned-" + EuIniKeyPart(name);
        const int marker = b->IniReadInt(Brevane::kSettings, key.c_str(), 0);
        if (!marker && imap) {
            const std::string shown = standin::macRomanToUtf8(name);
            // The Mac OS Roman name is converted to UTF-8 before it is formatted into the text.
            if (b->mbprintf(QOSGlue::windowOf(parent), MB_YESNO | MB_ICONWARNING, kImapOldHostText,
                            shown.c_str()) == IDNO)
                b->IniWrite(Brevane::kSettings, key.c_str(), 1);
        } else if (marker && imap) {
            b->log("%s is set\n", key.c_str());
        } else if (marker && !imap) {
            b->IniWrite(Brevane::kSettings, key.c_str(), 0);
        }
        return;
    }
    const std::string key = "imap-dlopt-warned-" + EuIniKeyPart(name);
    const int marker = b->IniReadInt(Brevane::kSettings, key.c_str(), 0);
    // With a third argument of 0, IMAP alone is enough for the condition. EuWarnings always passes
    // 1, so from there IMAP must also come with the minimal-headers setting.
    const bool condition = imap && (minimal || third == 0);
    if (!marker && condition) {
        // The box text is rich text, so the name is HTML-escaped before it fills both %1 and %2.
        const QString shown = roman_text(name).toHtmlEscaped();
        const int answer = warning_box(parent, latin1(kImapMinimalText).arg(shown, shown), "&Yes",
                                       "&No", "&Help", 0);
        // Button 1, No, sets the marker. Help opens the page but leaves the marker unset, so the
        // warning is shown again at the next start.
        if (answer == 1)
            b->IniWrite(Brevane::kSettings, key.c_str(), 1);
        else if (answer == 2)
            ShellExecute(0, "open", kImapHelpPage, nullptr, nullptr, 0);
    } else if (marker && condition) {
        b->log("%s is set\n", key.c_str());
    } else if (marker && !condition) {
        b->IniWrite(Brevane::kSettings, key.c_str(), 0);
    }
}

void EuMergeAddressBook(Brevane *b)
{
    if (!b->accept_addrbook)
        return;
    b->log("Merging Address Books:\n");
    // The main nicknames file is read first, then every entry of the nicknames folder. A missing
    // folder is passed over without a log line.
    _EuMergeAddressBook(b, b->mail_dir() + "/Eudora Nicknames", b->addrbook);
    const std::string folder = b->mail_dir() + "/Nicknames Folder";
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            // "._" files are the sidecars of the address books, not address books.
            if (name == "." || name == ".." || name.compare(0, 2, "._") == 0)
                continue;
            _EuMergeAddressBook(b, folder + "/" + name, b->addrbook);
        }
        closedir(dir);
    }
    // Own addresses are removed only after all books are merged, so none can come back from a
    // later book.
    EuStripMyAddrs(b, b->addrbook);
}

void _EuMergeAddressBook(Brevane *b, const std::string &path, Brevane::addr_set &addrs)
{
    // Only a regular file of an address book's size: a FIFO or a device among
    // the nicknames must not hold the start.
    FileReader reader(path, read_bounds::address_book);
    FilePtr f = reader.stdio();
    if (!f) {
        b->log("\tcannot open for reading: %s\n", path.c_str());
        // A missing file (ENOENT) only gets the open line, while any other failure also logs the
        // reader's reason.
        if (reader.error() != ENOENT)
            b->log("\t%s\n", reader.why().c_str());
        return;
    }
    b->log("\t%s (%lld): ", path.c_str(), static_cast<long long>(reader.size()));
    std::string line;
    // errno is cleared first so that after ferror it holds the failed read's code.
    errno = 0;
    while (read_line(f.get(), line)) {
        // Only "alias" lines with text after the separator are read. That text is split at commas:
        // for example, "alias a@b,c@d" gives "a@b" and "c@d".
        if (line.compare(0, 5, "alias") != 0 || line.size() <= kAliasListAt)
            continue;
        std::size_t start = kAliasListAt;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            const std::string piece =
                line.substr(start, comma == std::string::npos ? comma : comma - start);
            std::string addr;
            rfc822_extract_email_addr_into(piece, addr);
            // Only extracted results containing '@' are kept.
            if (addr.find('@') != std::string::npos)
                addrs.insert(addr);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (std::ferror(f.get())) {
        const int err = errno;
        // The addresses read before a refused read still count; the rest are told missing.
        if (err != EFBIG) {
            // The logged count is the size of b->addrbook, the plug-in's whole set, not only what
            // this file added.
            b->log("%d\n\tcannot read %s: %s\n", static_cast<int>(b->addrbook.size()), path.c_str(),
                   std::strerror(err));
            return;
        }
        // A book that grew past its bound while read is taken as far as the bound.
        b->log("\treading stopped: %s\n", std::strerror(err));
    }
    b->log("%d\n", static_cast<int>(b->addrbook.size()));
}

void _EuGetMyAddrs(Brevane *b, std::set<std::string> &addrs)
{
    std::string text;
    // A missing list is logged and gives no addresses, while missing entries are simply skipped.
    if (EuResFile::string_entry(kAddressList, 1, text) == EuResFile::kNoResource) {
        b->log("cannot read Prefs resource: %d\n", ResError());
        return;
    }
    // Entries 3 and 5 of 'STR#' 1000 are added when present.
    for (int entry : {3, 5})
        if (EuResFile::string_entry(kAddressList, entry, text) == EuResFile::kFound)
            addrs.insert(text);
    // The loop stops at the first personality lacking id 1003. One lacking 1005 still has its 1003
    // address added before the loop ends.
    for (int i = 1; i <= kMaxPersonality; ++i) {
        if (!EuResFile::string_resource(personality_type(i), kPersAddress1, text))
            break;
        addrs.insert(text);
        if (!EuResFile::string_resource(personality_type(i), kPersAddress2, text))
            break;
        addrs.insert(text);
    }
}

void EuCheckHostSettings(Brevane *b, const EuResFile &prefs)
{
    // Nothing is done when the file opened. An unopened file throws only when the system gave no
    // refusal reason; a refused file is logged and reading goes on.
    if (prefs.ok())
        return;
    if (prefs.refusal().empty())
        throw Exception("cannot open %s: %d", b->eu_prefs_file().c_str(), prefs.error());
    b->log("cannot read %s: %s\n", b->eu_prefs_file().c_str(), prefs.refusal().c_str());
}

void EuGetMyAddrs(Brevane *b, std::set<std::string> &addrs)
{
    // prefs makes the settings file current for _EuGetMyAddrs and makes the previous file current
    // again on return or on a throw.
    const EuResFile prefs(b->eu_prefs_file());
    EuCheckHostSettings(b, prefs);
    _EuGetMyAddrs(b, addrs);
}

void EuStripMyAddrs(Brevane *b, Brevane::addr_set &addrs)
{
    std::set<std::string> mine;
    _EuGetMyAddrs(b, mine);
    for (const std::string &addr : mine) {
        b->log("\tstripping: %s\n", addr.c_str());
        // Erasing an address the set does not hold changes nothing.
        addrs.erase(addr);
    }
}

void EuEnumeratePlugins(Brevane *b)
{
    log_folder(b, b->plugin_dir());
    // The configuration folder is listed only when its path differs from the plug-in folder's,
    // ignoring case, so one folder is never listed twice.
    if (stricmp(b->config_dir().c_str(), b->plugin_dir().c_str()) != 0)
        log_folder(b, b->config_dir());
}
