#include "EuConfigureBrevane.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QRegExp>
#include <QString>

#include <Carbon/Files.h>
#include <Standin/AppleDouble.h>
#include <Standin/FourCC.h>
#include <Standin/MacRoman.h>

#include "Brevane.h"
#include "EuResFile.h"
#include "EuWarnings.h"
#include "Exception.h"
#include "QOSGlue.h"
#include "file_reader.h"
#include "file_rules.h"
#include "file_writer.h"
#include "latin1.h"
#include "mac_shims.h"
#include "stdio_file.h"

namespace
{

// The host's junk settings and threshold, and what applies when they are missing.
constexpr std::int16_t kJunkListId = 20100;
constexpr int kJunkEntry = 62;
constexpr std::int16_t kJunkThreshId = 32470;
constexpr std::int64_t kDefaultJunkMask =
    134217727; // bits 0 to 26: host junk off, no server option
constexpr int kDefaultJunkThresh = 50;
constexpr unsigned kHostJunkOffBit = 1u << 0;
constexpr unsigned kNoServerOptionBit = 1u << 7;

// The host names a mailbox's file in a Str63.
constexpr std::size_t kMaxMailboxLevel = 63;

const OSType kMailboxType = standin::fourcc("TEXT");
const OSType kHostCreator = standin::fourcc("CSOm");

const char kMailboxNotMade[] = "Eudora's filters cannot move mail into that mailbox";
const char kHostJunkText[] =
    "Brevane is unable to perform accurate spam blocking because Eudora's Junk feature is "
    "enabled.  After Eudora finishes starting, please turn off Eudora's Junk feature:\n\n1.  "
    "Open the Special menu.\n2.  Select the \"Settings...\" menu item.\n3.  Select Junk Mail "
    "from the list on the left.\n4.  Uncheck \"Hold junk in Junk mailbox\".\n\nThis will enable "
    "Brevane to work reliably, and other Eudora Junk plugins will continue to work.  You do NOT "
    "need to restart Eudora after doing this.";

// Filter templates in the host's syntax; \xC7 and \xC8 are the guillemets in Mac OS Roman.
const char *const kReportFilters[4] = {
    "rule \xC7"
    "Body\xC8:SPAM: Brevane identified\nid 1\nincoming\nheader \xC7"
    "Body\xC8\nverb contains\nvalue SPAM: Brevane identified this message as spam.\n"
    "conjunction and\nheader \xC7"
    "Body\xC8\nverb contains\nvalue SPAM: Action: Quarantine\ntransfer ___MAILBOX___\n"
    "___MARKREAD______DELFETCH______STOP___",
    "rule \xC7"
    "Body\xC8:SPAM: Brevane identified\nid 1\nincoming\nheader \xC7"
    "Body\xC8\nverb contains\nvalue SPAM: Brevane identified this message as spam.\n"
    "conjunction and\nheader \xC7"
    "Body\xC8\nverb contains\nvalue SPAM: Action: Trash\ntransfer ___TRASHBOX___\n"
    "___MARKREAD______DELFETCH______STOP___",
    "",
    "rule \xC7Junk Score\xC8:___JUNKTHRESH___\nid 1\nincoming\nheader \xC7Junk Score\xC8\n"
    "verb greater\nvalue ___JUNKTHRESH___\nconjunction and\nheader \xC7"
    "Body\xC8\nverb !contains\nvalue SPAM: Brevane identified this message as spam.\n"
    "___MARKREAD___transfer :Junk\n",
};
const char *const kJunkScoreFilters[4] = {
    "rule \xC7Junk Score\xC8:___SPAMTHRESH___\nid 1\nincoming\nheader \xC7Junk Score\xC8\n"
    "verb greater\nvalue ___SPAMTHRESH___\ntransfer ___MAILBOX___\n"
    "___MARKREAD______DELFETCH______STOP___",
    "rule \xC7Junk Score\xC8:___TRASHTHRESH___\nid 1\nincoming\nheader \xC7Junk Score\xC8\n"
    "verb greater\nvalue ___TRASHTHRESH___\ntransfer ___TRASHBOX___\n"
    "___MARKREAD______DELFETCH______STOP___",
    "",
    "",
};
enum Slot { kQuarantine = 0, kTrash = 1, kDelete = 2, kHostJunk = 3 };

const char kOldRule[] = "rule .{0,2}Body.{0,2}:SPAM: Brevane.*[ \t\r\n]*id 1[ \t\r\n]*incoming[ "
                        "\t\r\n]*header.*Body.*[ \t\r\n]*verb contains[ \t\r\n]*value SPAM: "
                        "Brevane identified this message as spam.[ \t\r\n]*priority 5[ "
                        "\t\r\n]*transfer :Brevane[ \t\r\n]*stop[ \t\r\n]*";

const QRegExp &old_default_filter_re()
{
    static const QRegExp re = [] {
        QRegExp r(latin1(kOldRule), Qt::CaseInsensitive);
        r.setMinimal(true);
        return r;
    }();
    return re;
}

// Replaces every occurrence; the search goes on after the inserted value.
void replace_all(std::string &text, const std::string &placeholder, const std::string &value)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// A host file read whole within its bound; one there that cannot be read is
// logged with its reason and taken as missing.
bool read_host_file(Brevane *b, const std::string &path, const ReadBound &bound, std::string &out)
{
    std::string why;
    const int err = read_file(path, bound, out, &why);
    if (err && err != ENOENT)
        b->log("\tcannot read %s: %s\n", path.c_str(), why.c_str());
    return err == 0;
}

bool read_template_file(Brevane *b, const std::string &path, std::string &out)
{
    if (!read_host_file(b, path, read_bounds::filter_template, out))
        return false;
    out.resize(strnlen(out.data(), out.size()));
    return true;
}

// Start of every rule: "rule " at the beginning of the text or of a line.
std::vector<int> rule_starts(const QString &text)
{
    std::vector<int> starts;
    for (int at = 0; (at = text.indexOf(QLatin1String("rule "), at, Qt::CaseInsensitive)) >= 0;
         ++at) {
        if (at == 0 || text[at - 1] == QLatin1Char('\r') || text[at - 1] == QLatin1Char('\n'))
            starts.push_back(at);
    }
    return starts;
}

// Removes the older version's rule, each match kept inside one rule of the file
// so that the minimal ".*" cannot run on through the user's own rules.
QString without_old_rule(const QString &text)
{
    std::vector<int> starts = rule_starts(text);
    if (starts.empty())
        return text;
    QString result = text.left(starts.front());
    starts.push_back(text.size());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        QString rule = text.mid(starts[i], starts[i + 1] - starts[i]);
        QRegExp re = old_default_filter_re();
        rule.remove(re);
        result += rule;
    }
    return result;
}

bool has_control(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// What the host's callback reaches: the parent relative to "Mail Folder" (empty
// for the folder itself) and the last level, split at the last "/" or "\".
void split_mailbox(const std::string &name, std::string &parent, std::string &leaf)
{
    const std::size_t at = name.find_last_of("/\\");
    parent = at == std::string::npos ? std::string() : name.substr(0, at);
    leaf = at == std::string::npos ? name : name.substr(at + 1);
}

// The path with Finder aliases resolved; resolution works on the Mac OS Roman form.
std::string resolved_path(const std::string &utf8)
{
    std::string roman;
    if (!standin::utf8ToMacRoman(utf8, &roman))
        return utf8;
    osx_resolve_aliases(roman);
    return standin::macRomanToUtf8(roman);
}

// Makes a missing mailbox file, its folder and its Finder information. Answers
// why it could not, empty when all went well; `made` tells whether the file is
// there now.
std::string create_mailbox_file(Brevane *b, const std::string &path, bool &made)
{
    made = false;
    const std::size_t slash = path.rfind('/');
    try {
        if (slash != std::string::npos && slash > 0)
            b->make_directory(path.substr(0, slash).c_str()); // a fresh profile has no spam folder
    } catch (const Exception &e) {
        b->log("%s", e.c_str());
        return "its folder cannot be created";
    }
    // Made when missing, by the layer's rules; an existing mailbox is left as it is.
    FILE *f = open_append(path, "ab");
    if (!f || std::fclose(f) != 0) {
        const int err = errno;
        b->log("\tcannot create mbx %s: %d\n", path.c_str(), err);
        return std::strerror(err);
    }
    made = true;
    FSSpec spec;
    FInfo info;
    if (osx_path_to_fsspec(path.c_str(), &spec) != 0 || FSpGetFInfo(&spec, &info) != noErr) {
        b->log("\tcannot get mbx info\n");
        return "its file type cannot be read";
    }
    info.fdType = kMailboxType;
    info.fdCreator = kHostCreator;
    if (FSpSetFInfo(&spec, &info) != noErr) {
        b->log("\tcannot set mbx info\n");
        return "its file type cannot be set";
    }
    return std::string();
}

std::int64_t junk_mask(Brevane *b)
{
    std::string text;
    switch (EuResFile::string_entry(kJunkListId, kJunkEntry, text)) {
    case EuResFile::kNoResource:
        b->log("cannot read junk resource: %d\n", ResError());
        return kDefaultJunkMask;
    case EuResFile::kNoEntry:
        b->log("cannot retrieve junk setting: %s\n", "STR# 20100 has no entry 62");
        return kDefaultJunkMask;
    case EuResFile::kFound:
        break;
    }
    std::int64_t mask = kDefaultJunkMask;
    if (!EuResFile::parse_number(text, 0, 0xFFFFFFFFLL, mask))
        b->log("cannot retrieve junk setting: not a number: \"%s\"\n", text.c_str());
    return mask;
}

int junk_threshold(Brevane *b)
{
    std::string text;
    if (!EuResFile::string_resource(standin::fourcc("STR "), kJunkThreshId, text))
        return kDefaultJunkThresh;
    std::int64_t thresh = kDefaultJunkThresh;
    if (!EuResFile::parse_number(text, 0, 100, thresh))
        b->log("cannot retrieve junk threshold: not a number: \"%s\"\n", text.c_str());
    return static_cast<int>(thresh);
}

// The host's filter file and its backup are each written whole by the one
// writer. Its failures are told in this step's three lines: making the file,
// finishing it, giving it its name; the file and the reason follow on a line
// of their own.
bool write_filter_file(Brevane *b, const std::string &path, const std::string &bytes)
{
    FileWriter out(path, FileWriter::kSync);
    out.write(bytes);
    const int err = out.commit();
    if (!err) {
        b->owner_not_kept(path, out.owner_lost());
        return true;
    }
    switch (out.failed_step()) {
    case FileWriter::Step::create:
        b->log("\tcannot create %s\n", path.c_str());
        break;
    case FileWriter::Step::write:
        b->log("\tcannot close out\n");
        break;
    default:
        b->log("\tcannot rename\n");
        break;
    }
    b->log("\t\t%s: %s\n", path.c_str(), strerror(err));
    return false;
}

} // namespace

const char *EuMailboxNameProblem(const std::string &name)
{
    if (name.empty())
        return "empty";
    if (name[0] == '/')
        return "absolute";
    if (has_control(name))
        return "control character";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string level = name.substr(start, end == std::string::npos ? end : end - start);
        if (level.empty() || level == "." || level == "..")
            return "empty, \".\" or \"..\" level";
        std::string roman;
        if (!standin::utf8ToMacRoman(level, &roman))
            return "no Mac OS Roman form";
        if (roman.size() > kMaxMailboxLevel)
            return "a level longer than a host file name";
        if (end == std::string::npos)
            return nullptr;
        start = end + 1;
    }
}

std::string EuHostMailboxName(const std::string &name)
{
    std::string roman;
    const char *why = EuMailboxNameProblem(name);
    if (!why && !standin::utf8ToMacRoman(name, &roman))
        why = "no Mac OS Roman form";
    if (why)
        throw Exception("bad mailbox name \"%s\": %s", name.c_str(), why);
    return roman;
}

std::string fixup_mbx(std::string name)
{
    for (char &c : name)
        if (c == '/')
            c = ':';
    return ":" + name;
}

void EuGetFilter(Brevane *b, std::string &out)
{
    out.clear();
    if (!read_template_file(b, b->data_dir() + "/eufilt.txt", out))
        read_template_file(b, b->install_dir() + "/Brevane/eufilt.txt", out);
    // Only a user's template can delete; the spam report then names that action.
    b->filters_delete = out.find("___DELETETHRESH___") != std::string::npos ||
                                out.find("Action: Delete") != std::string::npos
                            ? 1
                            : 0;

    if (out.empty()) {
        const char *const *table = b->ems_version() >= 6 ? kJunkScoreFilters : kReportFilters;
        if (b->delete_spam)
            out += table[kDelete];
        if (b->user_filters) {
            if (b->config_eudora)
                out += table[kQuarantine];
            if (b->trash_spam)
                out += table[kTrash];
        } else {
            if (b->trash_spam)
                out += table[kTrash];
            if (b->config_eudora)
                out += table[kQuarantine];
        }
        if (b->other_junk)
            out += table[kHostJunk];
    }

    // Names are checked only where a rule uses them.
    const auto host_form = [&out](const char *placeholder, const std::string &box) {
        return out.find(placeholder) == std::string::npos ? std::string()
                                                          : fixup_mbx(EuHostMailboxName(box));
    };
    const std::pair<const char *, std::string> values[] = {
        {"___DELETETHRESH___", std::to_string(b->delete_thresh)},
        {"___TRASHBOX___", host_form("___TRASHBOX___", b->trash_box)},
        {"___TRASHTHRESH___", std::to_string(b->trash_thresh)},
        {"___SPAMTHRESH___", std::to_string(b->spam_thresh)},
        {"___MAILBOX___", host_form("___MAILBOX___", b->spam_box)},
        {"___JUNKTHRESH___", std::to_string(b->junk_thresh)},
        {"___STOP___", b->user_filters ? "" : "stop\n"},
        {"___DELFETCH___", b->delfetch ? "serverOpt 1\n" : ""},
        {"___MARKREAD___", b->mark_read ? "status 2\n" : ""},
    };
    for (const auto &v : values)
        replace_all(out, v.first, v.second);

    if (out.compare(0, 2, "3\n") == 0)
        out.erase(0, 2);
}

int EuCreateMailbox(Brevane *b, const std::string &name)
{
    const std::string roman = EuHostMailboxName(name);
    if (b->mailbox_exists(name))
        return 0;

    if (b->callbacks().EMSCreateMailBoxCB) {
        std::string parent, leaf, roman_parent, roman_leaf;
        split_mailbox(name, parent, leaf);
        split_mailbox(roman, roman_parent, roman_leaf);
        win_emsMailBoxS folder{0, &parent[0], 0};
        win_emsCreateMailBoxDataS data{};
        data.size = win_emsCreateMailBoxDataS::kSize;
        data.parent = parent.empty() ? nullptr : &folder;
        data.name = &roman_leaf[0];
        const short result = b->callbacks().EMSCreateMailBoxCB(&EmsPlugin::ems_allocate, &data);
        if (result == 0)
            return 0;
        b->log("\tEMSCreateMailBoxCB(%s) = %d\n", name.c_str(), result);
    }

    const std::string path = resolved_path(b->mail_dir() + "/Mail Folder/" + name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        b->log("\t%s exists\n", path.c_str());
        return 0;
    }
    // What stands in the way (a link loop, a link into a missing folder, a
    // file where its folder should be) is told, and the start goes on.
    bool made = false;
    const std::string why = create_mailbox_file(b, path, made);
    if (!why.empty())
        b->write_failed(path, why.c_str(), kMailboxNotMade);
    if (!made)
        return 0;
    b->log("\tMailbox %s created\n", name.c_str());
    return 1;
}

void EuRemoveOldFilter(Brevane *b)
{
    const std::string path = b->mail_dir() + "/Eudora Filters";
    std::string bytes;
    // A filter file that cannot be read, or is too large to be one, is left as it is.
    if (!read_host_file(b, path, read_bounds::host_filters, bytes))
        return;
    const QString text = latin1(bytes);
    const QByteArray kept = without_old_rule(text).toLatin1();
    if (kept.size() == text.size())
        return;

    standin::SidecarEntries sidecar;
    if (!standin::readSidecar(path, &sidecar)) {
        b->log("\tcannot read %s\n", path.c_str());
        return;
    }
    // The backup, sidecar and all, is whole before the filter file changes, and
    // the new text takes the old one's place whole: the host always finds
    // "Eudora Filters". The file's own sidecar stays, so its Finder
    // information is kept.
    const std::string backup = path + ".bak";
    if (!write_filter_file(b, backup, bytes))
        return;
    const bool has_sidecar = sidecar.hasFinderInfo || sidecar.hasResourceFork;
    if (has_sidecar && !standin::writeSidecar(backup, sidecar)) {
        b->log("\tcannot create %s\n", standin::sidecarPath(backup).c_str());
        return;
    }
    const std::string kept_text(kept.constData(), static_cast<std::size_t>(kept.size()));
    if (!write_filter_file(b, path, kept_text))
        return;
    b->log("\tfilter removed\n");
}

int EuConfigureBrevane(Brevane *b, QWidget *parent)
{
    const EuResFile prefs(b->eu_prefs_file());
    EuCheckHostSettings(b, prefs);

    EuWarnings(b, parent);
    EuMergeAddressBook(b);

    const std::int64_t mask = junk_mask(b);
    b->log("Junk settings: 0x%X\n", static_cast<unsigned>(mask));
    if (b->config_eudora && !(mask & kHostJunkOffBit)) {
        b->mbprintf(QOSGlue::windowOf(parent), MB_ICONWARNING, "%s", kHostJunkText);
        b->other_junk = 1;
        b->SaveIniSettings();
    }
    b->delfetch = (mask & kNoServerOptionBit) ? 0 : 1;
    b->junk_thresh = junk_threshold(b);

    b->log("Configuring Eudora: %s, %s\n", b->spam_box.c_str(), b->trash_box.c_str());
    b->log("\tJunk: %s, %d\n", b->other_junk ? "Yes" : "No", b->junk_thresh);

    EuRemoveOldFilter(b);
    std::string rules;
    EuGetFilter(b, rules);
    if (b->config_eudora && EuCreateMailbox(b, b->spam_box) == 1)
        return 1;
    if (b->trash_spam && EuCreateMailbox(b, b->trash_box) == 1)
        return 1;
    b->plugin_filter(rules);
    return 0;
}
