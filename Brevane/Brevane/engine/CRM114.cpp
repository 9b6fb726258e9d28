#include "CRM114.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QRegExp>
#include <QString>

#include "Brevane.h"
#include "CNumber.h"
#include "EngineText.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"
#include "Mac/Brevane_Prefix.h"
#include "QOSGlue.h"
#include "STProgress.h"
#include "TokenDb.h"
#include "latin1.h"
#include "mac_shims.h"
#include "rfc822.h"
#include "strhelp.h"

namespace
{

const char kSection[] = "CRM114";

// The engine's framing: bodies beyond this are cut without notice.
constexpr size_t kMaxBody = IClassify::kMaxMessage;
constexpr int kReplySize = 1024;
// A reply that never comes must not hang the host; a working engine answers in
// milliseconds (measured: about 1 ms per classify, 3 ms to start).
constexpr int kDefaultReplyTimeoutMs = 60000;
constexpr int kLogErrWaitMs = 500;
constexpr int kQuitWaitMs = 10000;
// An engine or tool that is stopped has had its time already (quit, a reply or
// its run): after SIGTERM it gets this long, then SIGKILL, so the host's thread
// is never held for the process layer's full 30 s.
constexpr int kStopGraceMs = 2000;
constexpr int kToolWaitMs = 60000;
constexpr unsigned kReopenDelaySec = 5;
constexpr size_t kStreamPiece = 10240;
constexpr int kMaxPasses = 3;
// A database fuller than this is rebuilt with half as many buckets again.
constexpr double kMaxDensity = 0.9;
using TokenDb::kBucketBytes;
// Entries a database's placement is judged on: fewer tell nothing. Measured
// with crm114: under 1% of a healthy file's entries are out of place (one the
// engine's grooming left), 85% and more of a file cut or lengthened.
constexpr long long kMinJudged = 32;
// The fewest buckets the engine works in. Measured with crm114: in 1 to 7
// buckets the first learn fails ("learncount slot is busy") or never ends; up
// to 258 its grooming never starts, the file fills and crm exits after 100
// warnings; up to 700 it now and then hangs grooming a full file; from 1001 on
// it took 2,500 learns without a word.
constexpr long long kMinBuckets = 1001;
// Names a damaged database is set aside under: ".damaged", ".damaged-2", ...
constexpr int kMaxSetAside = 100;

const char kDbOpenFailedText[] =
    "Brevane cannot open its training database and so cannot function.  Eudora will continue "
    "to operate normally, however.\n\nThis can happen if you exit and restart Eudora very "
    "quickly on a busy computer or if Eudora crashes and Brevane does not shut down "
    "cleanly.\n\nTry exiting and restarting Eudora now.  If this message reappears, reboot your "
    "computer.  If this problem continues, please contact " BREVANE_SUPPORT_EMAIL
    " for assistance.";

const char kDbutilFailedText[] =
    "Brevane cannot open its training database and so cannot function.  Eudora will continue "
    "to operate normally, however.\n\nThis can happen if you exit and restart Eudora very "
    "quickly or if your computer is very busy when Eudora starts.  Try exiting and restarting "
    "Eudora now.  If this message reappears, reboot your computer.  If this problem continues, "
    "please contact " BREVANE_SUPPORT_EMAIL " for assistance.";

const char kDamagedText[] =
    "The Brevane installation on this computer is damaged, so Brevane cannot function.  Eudora "
    "will continue to operate normally, however.\n\nPlease visit <" BREVANE_WEB_SITE
    "> to download and install Brevane again.  If you wish to uninstall Brevane, read the "
    "Online Help in the Support area of the web site for automatic or manual uninstallation "
    "procedures.";

// Kept short: a message box holds at most 1,023 characters, paths included.
const char kSetAsideFormat[] =
    "Brevane found its training database damaged:\n\n%s\nBrevane has kept the damaged file "
    "under the new name, in the same folder, and started a new database.  Until it has learned "
    "again, it will judge mail less well: mark mail with Junk and Not Junk, or train it on your "
    "mailboxes in the Brevane Settings.";

const char kChangedFormat[] =
    "Brevane's training database is not the size it had when Brevane last used it:\n\n%s\n"
    "Brevane goes on using it.  If you copied or restored the file, nothing more needs doing.  "
    "If not, it may have been cut short: should Brevane then judge mail poorly, press Forget "
    "Training in the Brevane Settings and train it again.";

const char kNotSetAsideFormat[] =
    "Brevane found its training database damaged:\n\n%s\nBrevane could not set the damaged "
    "file aside, so it cannot function.  Eudora will continue to operate normally, however.\n\n"
    "Move the file out of its folder and restart Eudora; Brevane will then start a new "
    "database.";

const char kContradictionFormat[] =
    "You are giving Brevane contradictory instructions!\n\nYou asked Brevane to train on this "
    "message as %s.  However, the message matches the Brevane rule \"%s\" which you created and "
    "which overrides all training-based learning.  There is no point in training on this "
    "message as %s unless you first delete the contradictory rule from the Brevane Settings "
    "dialog > Rules tab, so Brevane will not train on it at this time.\n\nNOTE:  If you used "
    "the Eudora 6 %s command, the message will still be moved %s the Junk mailbox, even though "
    "Brevane did not train on it.";

const char kAlgorithmText[] =
    "<p>This version of Brevane cannot use the training information from the previous version "
    "you had installed.  To use this version, you will have to start over with new "
    "training.<p>You can make a backup copy of your current training databases now so that you "
    "can later restore them if you want to switch back to the previous version.  The two files "
    "to save are:<blockquote><nobr>%1</nobr><br><nobr>%2</nobr></blockquote><p>Do you want "
    "Brevane to reset your training information now? If you click No, Brevane will be disabled "
    "for this session.";

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Whether there is anything at all under the name, a link to nothing included.
bool name_taken(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

const char *kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

// Why the database at `db` is not the plug-in's to judge, set aside, replace or
// rebuild: only a regular file, once its links are followed, or nothing yet.
// Empty when it is; `file` is then where it lives.
std::string not_ours(const std::string &db, std::string &file)
{
    file = link_target(db);
    if (file.empty())
        return strprintf("its links cannot be followed: %s", strerror(errno));
    const std::string shown = file == db ? std::string("it") : file;
    struct stat st;
    if (lstat(file.c_str(), &st) != 0)
        return errno == ELOOP
                   ? strprintf("%s cannot be reached: %s", shown.c_str(), strerror(errno))
                   : std::string(); // none yet, or the utility tells why not
    if (!S_ISREG(st.st_mode))
        return strprintf("%s is %s, not a database file", shown.c_str(), kind_of(st.st_mode));
    return std::string();
}

// The file's size, or -1 when there is no file.
long long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The settings key that records a database's bucket count: "spam-buckets".
std::string buckets_key(const std::string &name)
{
    return name.substr(0, name.find('.')) + "-buckets";
}

// The utility's count of buckets whose count no training reaches (1,000,000,000):
// only damage puts it above 0.
long long overfull_buckets(const char *report)
{
    static const char kLabel[] = "Total buckets with value >= max";
    const char *at = strstr(report, kLabel);
    if (!at)
        return 0;
    at += sizeof kLabel - 1;
    at += strspn(at, " :");
    return strtoll(at, nullptr, 10);
}

// 0 when the file opens to read, else the system's error number.
int open_error(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return errno;
    fclose(f);
    return 0;
}

// Why the database utility cannot work on `db`, as far as the file system
// tells: it opens the file to read and write, or makes it in its folder.
// Empty when nothing stands in its way.
std::string access_problem(const std::string &db)
{
    const std::string file = link_target(db);
    const std::string shown = file == db ? db : db + " (" + file + ")";
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        if (access(file.c_str(), R_OK | W_OK) != 0)
            return strprintf("cannot open %s to read and write: %s", shown.c_str(),
                             strerror(errno));
        return std::string();
    }
    if (errno != ENOENT)
        return strprintf("cannot open %s: %s", shown.c_str(), strerror(errno));
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return strprintf("cannot create %s: %s", shown.c_str(), strerror(errno));
    return std::string();
}

// Half the log ratio around 50, kept in floating point until it is in range, so
// that "inf" or a huge number never reaches an integer conversion.
int reply_percent(double value)
{
    double percent = std::trunc(value * 0.5) + 50.0;
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

void add_bytes(int &counter, size_t n)
{
    long long sum = static_cast<long long>(counter) + static_cast<long long>(n);
    counter = static_cast<int>(std::min<long long>(sum, INT_MAX));
}

QString display_path(const std::string &path)
{
    return QFile::decodeName(path.c_str()).toHtmlEscaped();
}

// QRegExp's \s over Latin-1 text (QChar::isSpace).
bool is_space(unsigned char c)
{
    return (c >= '\t' && c <= '\r') || c == ' ' || c == 0x85 || c == 0xA0;
}

size_t skip_spaces(const std::string &s, size_t i)
{
    while (i < s.size() && is_space(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

bool report_line_at(const std::string &s, size_t i)
{
    return s.compare(i, 6, "SPAM: ") == 0;
}

// Removes runs of report lines: a line feed, blanks (line ends included),
// "SPAM: " and the rest of its line, as often as that repeats, and the line
// feed of the last one. One scan: every line feed of a run of blanks shares the
// run's end, so a run is looked at once, not again from each of its line feeds
// (a body of blank lines made a backtracking pattern take minutes).
// `header_end` is moved to where the header block ends in the result.
std::string remove_report_lines(const std::string &s, size_t &header_end)
{
    std::string out;
    out.reserve(s.size());
    size_t copied = 0, p = 0;
    while ((p = s.find('\n', p)) != std::string::npos) {
        const size_t blanks_end = skip_spaces(s, p + 1);
        size_t end = std::string::npos; // one past the run's last line feed
        for (size_t line = blanks_end; report_line_at(s, line);) {
            const size_t lf = s.find('\n', line + 6);
            if (lf == std::string::npos)
                break; // a last report line without its line feed stays
            end = lf + 1;
            line = skip_spaces(s, end);
        }
        if (end == std::string::npos) {
            p = blanks_end;
            continue;
        }
        if (p < header_end)
            header_end = end <= header_end ? header_end - (end - p) : out.size() + (p - copied);
        out.append(s, copied, p - copied);
        copied = p = end;
    }
    out.append(s, copied, std::string::npos);
    if (header_end > out.size())
        header_end = out.size();
    return out;
}

// Where the header block ends: at its empty line, else at the end of the text.
size_t header_block_end(const std::string &s)
{
    for (size_t line = 0; line < s.size();) {
        if (s[line] == '\n' || s.compare(line, 2, "\r\n") == 0)
            return line;
        const size_t lf = s.find('\n', line);
        if (lf == std::string::npos)
            break;
        line = lf + 1;
    }
    return s.size();
}

// Whether the line at `line` is a field of another spam filter: its name
// (up to a blank, a line end or the colon) begins with one of theirs.
bool filter_field_at(const std::string &s, size_t line, size_t end)
{
    static const char *const kNames[] = {"x-perlmx",
                                         "x-puremessage",
                                         "x-spam",
                                         "x-razor",
                                         "x-pm",
                                         "x-msgfire",
                                         "x-pstn",
                                         "x-ucirvine-spamcheck",
                                         "x-brown-mailscanner"};
    size_t colon = line;
    while (colon < end && !strchr(" \t\n:", s[colon]))
        ++colon;
    if (colon == end || s[colon] != ':')
        return false;
    for (const char *name : kNames) {
        const size_t n = strlen(name);
        if (colon - line >= n && strnicmp(s.data() + line, name, n) == 0)
            return true;
    }
    return false;
}

// Removes other filters' fields, with their continuation lines, from the
// header block [0, end): a body that quotes such a line is trained as it is
// scored.
std::string remove_filter_fields(const std::string &s, size_t end)
{
    // Only whole lines go: an open last line of the block stays.
    const size_t last_lf = end > 0 ? s.rfind('\n', end - 1) : std::string::npos;
    const std::string_view lines(s.data(), last_lf == std::string::npos ? 0 : last_lf + 1);
    std::string out;
    out.reserve(s.size());
    size_t line = 0;
    for (size_t lf; line < end && (lf = s.find('\n', line)) < end;) {
        if (!filter_field_at(s, line, end)) {
            out.append(s, line, lf + 1 - line);
            line = lf + 1;
            continue;
        }
        line = rfc822_field_end(lines, line, "\n") + 1;
    }
    out.append(s, line, std::string::npos);
    return out;
}

} // namespace

CRM114::CRM114(Brevane *owner) : owner(owner), reply_timeout_ms(kDefaultReplyTimeoutMs)
{
    cmds["QUIT"] = "\001quit\n";
    cmds["CLASSIFY"] = "\001classify\n";
    cmds["TRAINHAM"] = "\001train ham\n";
    cmds["TRAINSPAM"] = "\001train spam\n";
    cmds["BOUNDARY"] = "\001boundary\n";
}

CRM114::~CRM114()
{
    try {
        if (!datadir.empty()) {
            owner->IniWrite(kSection, "trained-ham", ham_bytes);
            owner->IniWrite(kSection, "trained-spam", spam_bytes);
        }
        if (proc)
            quit();
    } catch (const Exception &e) {
        owner->log("~CRM114: %s\n", e.c_str());
    }
    drop_engine();
    delete factory;
}

std::string CRM114::tool_path(const char *name) const
{
    return owner->install_dir() + "/Brevane/" + name;
}

void CRM114::start(const std::string &dir)
{
    datadir = dir;
    owner->make_directory(datadir.c_str());
    ham_bytes = owner->IniReadInt(kSection, "trained-ham", 0);
    spam_bytes = owner->IniReadInt(kSection, "trained-spam", 0);
    const std::string spam_db = datadir + "/spam.db";
    const std::string ham_db = datadir + "/nonspam.db";

    const std::string algorithm = owner->IniRead(kSection, "algorithm", "");
    if (!algorithm.empty() && algorithm != "osb") {
        owner->log("Algorithm: %s, ", algorithm.c_str());
        QImage icon = owner->icon16();
        QOSGlue glue(owner->eu_window(), 0, &icon, __FILE__, __LINE__);
        // Rich text: the paths are escaped so that they show as they are.
        const QString text =
            latin1(kAlgorithmText).arg(display_path(ham_db), display_path(spam_db));
        int answer =
            glue.messageBox(QMessageBox::Warning, QStringLiteral("Brevane Warning"), text,
                            QStringLiteral("&Yes"), QStringLiteral("&No"), QString(), 0, 1);
        if (answer == 1) {
            owner->log("disabling\n");
            owner->restart_required = 1;
            return;
        }
        owner->log("resetting\n");
        forget(0);
    }

    if (file_exists(spam_db) && file_exists(ham_db)) {
        create_db();
        owner->log("db files exist\n");
    } else {
        owner->log("Creating db files...\n");
        QImage icon = owner->icon16();
        QOSGlue glue(owner->eu_window(), 0, &icon, __FILE__, __LINE__);
        STProgress progress(nullptr, "Initializing Brevane database...", 0, 0, 0);
        progress.mark(0);
        create_db();
        owner->log("\tdone\n");
    }
    owner->IniWrite(kSection, "algorithm", "osb");

    const std::string cmd = shell_quote(tool_path("brevane.exe")) + " -w 1048576 " +
                            shell_quote(tool_path("brevane.crm"));
    delete factory;
    factory = new ISubProcFactory(cmd, datadir, owner);
    drop_engine();
    proc = factory->create();
    if (damaged_kept)
        return; // the user was told; a database left as it is is never opened

    // Each failure is logged with the system's reason.
    const auto opened = [this, &ham_db, &spam_db](const char *prefix) {
        bool all = true;
        for (const std::string *path : {&ham_db, &spam_db})
            if (const int err = open_error(*path)) {
                owner->log("%scannot open: %s: %s\n", prefix, path->c_str(), strerror(err));
                all = false;
            }
        return all;
    };
    bool ok = opened("");
    if (!ok) {
        sleep(kReopenDelaySec);
        ok = opened("still ");
    }
    if (!ok) {
        owner->mbprintf(MB_ICONWARNING, "%s", kDbOpenFailedText);
        owner->restart_required += 1;
        return;
    }
    try {
        start_engine();
    } catch (const Exception &e) {
        owner->log("Starting CRM114: %s\n", e.c_str());
        owner->mbprintf(MB_ICONWARNING, "%s", kDamagedText);
        owner->restart_required += 1;
    }
}

void CRM114::start_engine()
{
    proc->start();
    engine_started = true;
    verify_reply("startup", "started\n");
}

void CRM114::send_cmd(const char *name, const std::string &body)
{
    const int len = static_cast<int>(std::min(body.size(), kMaxBody));
    auto it = cmds.find(name);
    if (it == cmds.end() || it->second.size() < 3)
        throw Exception("invalid CRM114 command key %s", name);
    if (!proc)
        throw Exception("no CRM114 process for %s", name);
    const std::string &cmd = it->second;
    const std::string &boundary = cmds["BOUNDARY"];
    const std::string len_line = std::to_string(len) + '\n';

    // One write for the whole request; a short one is told by where it stopped.
    std::string request;
    request.reserve(cmd.size() + len_line.size() + static_cast<size_t>(len) + boundary.size());
    request.append(cmd).append(len_line).append(body, 0, static_cast<size_t>(len)).append(boundary);
    const size_t wrote = proc->write_all(request.data(), request.size(), reply_timeout_ms);
    if (wrote < request.size()) {
        log_err(proc);
        const size_t len_end = cmd.size() + len_line.size();
        const size_t body_end = len_end + static_cast<size_t>(len);
        if (wrote < cmd.size())
            throw Exception("writing cmd %s len %d: wrote %d/%d of cmd", cmd.c_str(), len,
                            static_cast<int>(wrote), static_cast<int>(cmd.size()));
        if (wrote < len_end)
            throw Exception("writing cmd %s len %d: failed writing len", cmd.c_str(), len);
        if (wrote < body_end)
            throw Exception("writing cmd %s len %d: wrote %d of body", cmd.c_str(), len,
                            static_cast<int>(wrote - len_end));
        throw Exception("writing boundary %s len %d: wrote %d/%d of cmd", boundary.c_str(), len,
                        static_cast<int>(wrote - body_end), static_cast<int>(boundary.size()));
    }
    if (proc->out && fflush(proc->out) != 0) {
        log_err(proc);
        throw Exception("failed flushing cmd %s len %d", cmd.c_str(), len);
    }
}

void CRM114::get_reply(const char *what, char *buf, int size)
{
    if (!proc)
        throw Exception("%s did not reply", what);
    const int got = proc->read_line(buf, size, reply_timeout_ms);
    if (got < 0) {
        // A hung engine counts as failed: stop it, so that the next request
        // fails at once instead of waiting again.
        owner->log("%s: no reply within %d ms\n", what, reply_timeout_ms);
        try {
            proc->terminate(kStopGraceMs);
        } catch (const Exception &e) {
            owner->log("%s\n", e.c_str());
        }
    }
    if (got <= 0) {
        log_err(proc);
        throw Exception("%s did not reply", what);
    }
}

void CRM114::verify_reply(const char *what, const char *expected)
{
    char buf[kReplySize];
    get_reply(what, buf, sizeof buf);
    if (strcmp(buf, expected) != 0)
        throw Exception("%s returned %s", what, buf);
}

void CRM114::log_err(ISubProc *p)
{
    int status;
    try {
        status = p->wait(kLogErrWaitMs);
    } catch (const Exception &e) {
        owner->log("%s\n", e.c_str());
        return;
    }
    owner->log("proc exited with status %d\n", status);
    if (status == -1 || !p->errin)
        return;
    char line[kReplySize];
    while (fgets(line, sizeof line, p->errin))
        owner->log("ERR: %s", line);
}

void CRM114::classify(const std::string &text, int *percent)
{
    classify_engine_text(engine_text(text), percent);
}

void CRM114::classify_engine_text(const std::string &text, int *percent)
{
    double value = 0.0;
    if (!text.empty()) {
        send_cmd("CLASSIFY", text);
        char buf[kReplySize];
        get_reply("classify", buf, sizeof buf);
        value = c_double(buf);
        // No score at all: the engine's arithmetic broke, which 50 would hide.
        if (std::isnan(value))
            throw Exception("classify returned %s", buf);
    }
    if (percent)
        *percent = reply_percent(value);
}

std::string CRM114::clean(const std::string &text)
{
    const std::string s = text.substr(0, text.find('\0')); // a NUL byte ends the text
    size_t header_end = header_block_end(s);
    const std::string reportless = remove_report_lines(s, header_end);
    return remove_filter_fields(reportless, header_end);
}

void CRM114::train(const std::string &text, msgtype_t type, int warn, int *passes, int *percent)
{
    int local_passes, local_percent;
    if (!passes)
        passes = &local_passes;
    if (!percent)
        percent = &local_percent;

    const std::string cleaned = clean(text);
    *passes = 0;
    *percent = 50;
    const bool ham = type == NONSPAM;
    const char *label = ham ? "non-spam" : "spam";

    std::string why;
    const int rule = owner->check_accrej(cleaned, why);
    if ((rule == 1 && type == SPAM) || (rule == 2 && type == NONSPAM)) {
        if (warn)
            owner->mbprintf(MB_ICONWARNING, kContradictionFormat, label, why.c_str(), label,
                            type == SPAM ? "Junk" : "Not Junk", type == SPAM ? "into" : "out of");
        else
            owner->log("message matches %s, ignoring (w/o warning)\n", why.c_str());
        return;
    }
    // The host's hooks frame even an empty message with line ends: a text of
    // blanks alone gives the engine nothing to learn, and would be sent three
    // times, its score never moving.
    const std::string sent = engine_text(cleaned);
    if (sent.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
        owner->log("Attempted to train a zero-length message\n");
        return;
    }
    while (*passes < kMaxPasses) {
        classify_engine_text(sent, percent);
        if (type == SPAM && *percent > owner->spam_thresh + 10)
            break;
        if (type == NONSPAM && *percent < 90 - owner->spam_thresh)
            break;
        send_cmd(ham ? "TRAINHAM" : "TRAINSPAM", sent);
        verify_reply("training", "done\n");
        if (++*passes == 1)
            add_bytes(ham ? ham_bytes : spam_bytes, cleaned.size());
    }
}

void CRM114::train(std::istream *in, msgtype_t type, int warn, int *passes, int *percent)
{
    std::string text;
    char piece[kStreamPiece];
    if (in)
        while (in->read(piece, sizeof piece) || in->gcount() > 0)
            text.append(piece, static_cast<size_t>(in->gcount()));
    train(text, type, warn, passes, percent);
}

void CRM114::train_counts(std::string &out)
{
    out = strprintf("%d KB non-spam, %d KB spam", ham_bytes / 1024, spam_bytes / 1024);
}

void CRM114::kill()
{
    // Every failure report asks for the kill; the engine is ended once.
    if (proc && !proc->killed())
        proc->terminate(kStopGraceMs);
}

void CRM114::forget(int restart)
{
    if (restart && proc) {
        try {
            quit();
        } catch (const Exception &e) {
            owner->log("cannot quit crm (ignored): %s\n", e.c_str());
        }
    }
    ham_bytes = spam_bytes = 0;
    // Before start there is no data folder, and nothing outside it may go.
    // Through a link: the link stays and gets the fresh database. Only a
    // regular file goes, never a folder, device or FIFO a link leads to.
    if (!datadir.empty()) {
        for (const char *name : {"/spam.db", "/nonspam.db"}) {
            std::string file;
            if (not_ours(datadir + name, file).empty())
                unlink(file.c_str());
        }
    }
    if (!restart)
        return;
    create_db();
    if (factory && !damaged_kept) {
        drop_engine();
        proc = factory->create();
        start_engine();
    }
}

void CRM114::quit()
{
    if (!proc)
        return;
    if (!engine_started || proc->wait(0) != -1) {
        drop_engine(); // the engine never ran or has ended: there is nothing to tell
        return;
    }
    // The process object goes whatever happens, so that no later call talks to
    // an engine that was told to quit.
    struct Drop {
        CRM114 *c;
        ~Drop() { c->drop_engine(); }
    } drop{this};
    send_cmd("QUIT", std::string());
    const int status = proc->wait(kQuitWaitMs);
    if (status != 0) {
        log_err(proc);
        owner->log("CRM exited with status %d\n", status);
    }
}

void CRM114::drop_engine()
{
    if (!proc)
        return;
    try {
        // Still running after its time: stop and reap it rather than leave it.
        if (engine_started && proc->wait(0) == -1)
            proc->terminate(kStopGraceMs);
    } catch (const Exception &e) {
        owner->log("cannot stop crm: %s\n", e.c_str());
    }
    delete proc;
    proc = nullptr;
    engine_started = false;
}

void CRM114::install_master(const char *name)
{
    const std::string master = tool_path((std::string("master-") + name).c_str());
    const std::string db = datadir + "/" + name;
    std::string file;
    // Only where nothing is: a name that leads nowhere is no free place.
    if (!file_exists(master) || !not_ours(db, file).empty() || name_taken(file))
        return;
    owner->log("copying %s\n", master.c_str());
    TokenDb::copy_over(master, file);
    // The master's size is its count; a master that is no whole number of
    // buckets is found damaged like any database.
    const long long size = file_size(db);
    record_buckets(name, size % kBucketBytes == 0 ? size / kBucketBytes : 0);
}

int CRM114::wait_tool(ISubProc *p, int ms)
{
    const int status = p->wait(ms);
    if (status == -1) {
        owner->log("tool still running after %d ms, stopping it\n", ms);
        try {
            p->terminate(kStopGraceMs);
        } catch (const Exception &e) {
            owner->log("%s\n", e.c_str());
        }
    }
    return status;
}

void CRM114::examine_db(ISubProcFactory &factory, const char *name)
{
    for (bool retried = false;; retried = true) {
        std::unique_ptr<ISubProc> p(factory.create());
        p->start();
        const int status = wait_tool(p.get(), kToolWaitMs);
        if (status != 0) {
            log_err(p.get());
            const std::string why = access_problem(datadir + "/" + name);
            if (!why.empty())
                owner->log("%s\n", why.c_str());
            throw Exception("dbutil %s failed with status %d", name, status);
        }
        char report[kReplySize] = {};
        size_t got = fread(report, 1, sizeof report - 1, p->in);
        report[got] = '\0';
        owner->log("%s\n", report);
        const long long overfull = overfull_buckets(report);
        if (overfull > 0 && !retried) {
            if (!set_aside(name,
                           strprintf("%lld buckets hold counts no training reaches", overfull)))
                return;
            install_master(name);
            continue; // the utility makes a fresh database where none is
        }
        resize_db(name, report);
        return;
    }
}

bool CRM114::check_db(const std::string &name)
{
    const std::string db = datadir + "/" + name;
    std::string file;
    const std::string refusal = not_ours(db, file);
    if (!refusal.empty()) {
        // Left where and as it is, and the engine never gets it.
        owner->log("database %s left as it is: %s\n", db.c_str(), refusal.c_str());
        damaged +=
            strprintf("%s: %s, so Brevane leaves it as it is\n", db.c_str(), refusal.c_str());
        damaged_kept = true;
        return false;
    }
    const long long size = file_size(file);
    if (size < 0)
        return true; // made afresh below
    const long long buckets = size / kBucketBytes;
    // Judged by the file alone: a sound file from anywhere (another profile, a
    // backup, a rebuild whose record was lost) is used.
    TokenDb::Survey seen;
    std::string why;
    if (size == 0 || size % kBucketBytes != 0) {
        why = strprintf("%lld bytes are no whole number of buckets", size);
    } else if (buckets < kMinBuckets) {
        why = strprintf("%lld bytes are too small a database for the engine", size);
    } else if (TokenDb::totals_share_a_bucket(buckets)) {
        why = strprintf("the engine cannot learn in %lld buckets", buckets);
    } else {
        seen = TokenDb::survey(file);
        // A file the engine filled holds its count of features learnt; garbage
        // without a free bucket holds nothing to judge placement by.
        if (seen.features >= 0 && seen.counted > static_cast<unsigned long long>(seen.features))
            why = strprintf("its entries count %llu features where %lld were learnt", seen.counted,
                            seen.features);
        else if (seen.countless * 2 > buckets - seen.free)
            why = strprintf("%lld of %lld entries have a count of 0", seen.countless,
                            buckets - seen.free);
        else if (seen.free == 0 && seen.features < 0)
            why = "no bucket is free, and none holds the engine's count of features";
        else if (seen.judged >= kMinJudged && seen.misplaced * 2 > seen.judged)
            why = strprintf("%lld of %lld entries are out of place for %lld buckets",
                            seen.misplaced, seen.judged, buckets);
    }
    if (!why.empty()) {
        if (!set_aside(name, why))
            return false;
        install_master(name.c_str());
        return true;
    }
    // The record only hints: a count unlike it, in a file too empty to
    // judge, is told once and then recorded.
    const long long recorded = owner->IniReadInt(kSection, buckets_key(name).c_str(), 0);
    if (recorded > 0 && buckets != recorded) {
        owner->log("%s: %lld buckets where %lld were recorded, %lld entries judged\n", db.c_str(),
                   buckets, recorded, seen.judged);
        if (seen.judged < kMinJudged)
            changed += strprintf("%s has %lld buckets, not %lld.\n", db.c_str(), buckets, recorded);
    }
    record_buckets(name, buckets);
    return true;
}

bool CRM114::set_aside(const std::string &name, const std::string &why)
{
    const std::string db = datadir + "/" + name;
    std::string file;
    const bool ours = not_ours(db, file).empty();
    owner->log("damaged database %s: %s\n", db.c_str(), why.c_str());
    std::string aside;
    for (int i = 1; ours && i <= kMaxSetAside && aside.empty(); ++i) {
        const std::string candidate = file + ".damaged" + (i > 1 ? "-" + std::to_string(i) : "");
        if (!name_taken(candidate))
            aside = candidate;
    }
    // Renamed, never removed: the user's training may still be of use. A link
    // stays and gets the fresh database.
    const int err = !ours                                      ? EPERM
                    : aside.empty()                            ? EEXIST
                    : rename(file.c_str(), aside.c_str()) == 0 ? 0
                                                               : errno;
    if (err != 0) {
        owner->log("cannot set %s aside: %s\n", db.c_str(), strerror(err));
        damaged += strprintf("%s (%s): it could not be renamed: %s\n", db.c_str(), why.c_str(),
                             strerror(err));
        damaged_kept = true;
        return false;
    }
    owner->log("set aside as %s\n", aside.c_str());
    const bool beside = aside.compare(0, datadir.size() + 1, datadir + "/") == 0;
    damaged += strprintf("%s (%s) is now %s\n", db.c_str(), why.c_str(),
                         aside.c_str() + (beside ? datadir.size() + 1 : 0));
    // What that class had learned went with the file.
    (name == "nonspam.db" ? ham_bytes : spam_bytes) = 0;
    owner->IniWrite(kSection, buckets_key(name).c_str(), 0);
    return true;
}

void CRM114::record_buckets(const std::string &name, long long buckets)
{
    const std::string key = buckets_key(name);
    if (buckets < 0 || buckets > INT_MAX)
        buckets = 0; // not recorded: only the bucket size is checked
    if (owner->IniReadInt(kSection, key.c_str(), 0) != buckets)
        owner->IniWrite(kSection, key.c_str(), static_cast<int>(buckets));
}

void CRM114::create_db()
{
    if (datadir.empty()) {
        owner->log("create_db: no data folder yet\n");
        return;
    }
    install_master("spam.db");
    install_master("nonspam.db");
    damaged.clear();
    changed.clear();
    damaged_kept = false;
    // A damaged database is never handed to the engine: a cut or garbage file
    // scores wrongly without a word, or kills the engine at every start.
    const bool spam_ok = check_db("spam.db");
    const bool ham_ok = check_db("nonspam.db");

    const std::string util = shell_quote(tool_path("dbutil.exe"));
    ISubProcFactory spam_factory(util + " -b -r ./spam.db", datadir, owner);
    ISubProcFactory ham_factory(util + " -b -r ./nonspam.db", datadir, owner);
    spam_factory.force_pipes();
    ham_factory.force_pipes();
    try {
        if (spam_ok)
            examine_db(spam_factory, "spam.db");
        if (ham_ok)
            examine_db(ham_factory, "nonspam.db");
    } catch (const Exception &e) {
        owner->log("Starting dbutil: %s\n", e.c_str());
        owner->mbprintf(MB_ICONWARNING, "%s", kDbutilFailedText);
        owner->restart_required += 1;
    }
    if (!damaged.empty()) {
        owner->mbprintf(MB_ICONWARNING, damaged_kept ? kNotSetAsideFormat : kSetAsideFormat,
                        damaged.c_str());
        if (damaged_kept)
            owner->restart_required += 1;
    }
    if (!changed.empty())
        owner->mbprintf(MB_ICONINFORMATION, kChangedFormat, changed.c_str());
}

void CRM114::resize_db(const std::string &name, const char *report)
{
    static QRegExp re(QStringLiteral("Total available buckets[ :]*([0-9]+).*"
                                     "Average packing density[ :]*([.0-9]+)"),
                      Qt::CaseSensitive);
    if (re.indexIn(latin1(report)) < 0) {
        owner->log("cannot find buckets & density\n");
        return;
    }
    bool ok = false;
    const long long buckets = re.cap(1).toLongLong(&ok);
    const double density = re.cap(2).toDouble(); // not a number: 0
    if (ok && buckets > 0 && buckets <= INT_MAX)
        record_buckets(name, buckets);
    if (!(density > kMaxDensity))
        return;
    owner->log("resizing\n");
    // 1.5 times, truncated; in integers, so that no rounding creeps in. A count
    // beyond INT_MAX is refused before it is multiplied.
    const bool in_range = ok && buckets >= 1 && buckets <= INT_MAX;
    const long long new_count = in_range ? buckets * 3 / 2 : 0;
    if (!in_range || new_count > INT_MAX) {
        owner->log("bucket count %s out of range, not resized\n", re.cap(1).toLatin1().constData());
        return;
    }

    const std::string db = datadir + "/" + name;
    const std::string temp = datadir + "/temp.db";
    // The merge tool adds into an existing output file and then ignores the
    // new size: a leftover from an earlier run must go first, when it is a
    // file of the tool's.
    std::string file;
    struct stat st;
    if (!not_ours(db, file).empty() || (lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
        owner->log("%s or %s is no file to rebuild, not resized\n", db.c_str(), temp.c_str());
        return;
    }
    if (unlink(temp.c_str()) != 0 && errno != ENOENT)
        throw Exception("cannot remove %s: %s", temp.c_str(), strerror(errno));
    const std::string cmd = shell_quote(tool_path("dbmerge.exe")) + " ./temp.db ./" + name +
                            " -s " + std::to_string(new_count);
    ISubProcFactory factory(cmd, datadir, owner);
    factory.force_pipes();
    std::unique_ptr<ISubProc> merge(factory.create());
    merge->start();
    const int status = wait_tool(merge.get(), kToolWaitMs);
    if (status != 0) {
        log_err(merge.get());
        throw Exception("%s failed with status %d", cmd.c_str(), status);
    }
    // One rename replaces the database: there is never a moment without one.
    try {
        TokenDb::move_over(temp, file);
        record_buckets(name, new_count);
    } catch (const Exception &e) {
        owner->log("%s, resize failed\n", e.c_str());
    }
}
