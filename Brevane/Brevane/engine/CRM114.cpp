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

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QMessageBox>
#include <QRegExp>
#include <QString>

#include "Brevane.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"
#include "Mac/Brevane_Prefix.h"
#include "QOSGlue.h"
#include "STProgress.h"
#include "strhelp.h"

namespace
{

const char kSection[] = "CRM114";

// The engine's framing: bodies beyond this are cut without notice.
constexpr size_t kMaxBody = 0x3FFFF;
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

constexpr int kWarnFlags = 0x30; // warning icon, OK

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

bool can_open(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

// The engine's reply as a number, read in the C locale whatever Qt has set.
double reply_value(const char *reply)
{
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    double v = c_locale ? strtod_l(reply, nullptr, c_locale) : strtod(reply, nullptr);
    return std::isnan(v) ? 0.0 : v;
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
    return QString::fromUtf8(path.data(), static_cast<int>(path.size())).toHtmlEscaped();
}

// Removes every match of `re`, searching again from where the last one was.
void remove_all(QString &text, QRegExp &re)
{
    int pos = 0;
    while ((pos = re.indexIn(text, pos)) >= 0 && re.matchedLength() > 0)
        text.remove(pos, re.matchedLength());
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
            QString::fromLatin1(kAlgorithmText).arg(display_path(ham_db), display_path(spam_db));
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

    bool ham_ok = can_open(ham_db), spam_ok = can_open(spam_db);
    if (!ham_ok || !spam_ok) {
        for (const auto &[ok, path] : {std::pair{ham_ok, ham_db}, std::pair{spam_ok, spam_db}})
            if (!ok)
                owner->log("cannot open: %s\n", path.c_str());
        sleep(kReopenDelaySec);
        ham_ok = can_open(ham_db);
        spam_ok = can_open(spam_db);
        for (const auto &[ok, path] : {std::pair{ham_ok, ham_db}, std::pair{spam_ok, spam_db}})
            if (!ok)
                owner->log("still cannot open: %s\n", path.c_str());
    }
    if (!ham_ok || !spam_ok) {
        owner->mbprintf(kWarnFlags, "%s", kDbOpenFailedText);
        owner->restart_required += 1;
        return;
    }
    try {
        start_engine();
    } catch (const Exception &e) {
        owner->log("Starting CRM114: %s\n", e.c_str());
        owner->mbprintf(kWarnFlags, "%s", kDamagedText);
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
    double value = 0.0;
    if (!text.empty()) {
        send_cmd("CLASSIFY", text);
        char buf[kReplySize];
        get_reply("classify", buf, sizeof buf);
        value = reply_value(buf);
    }
    if (percent)
        *percent = reply_percent(value);
}

std::string CRM114::clean(const std::string &text)
{
    static QRegExp report(QStringLiteral("(?:\n\\s*SPAM: [^\n]*)+\n"), Qt::CaseSensitive);
    static QRegExp headers(QStringLiteral("(?:X-PerlMx|X-Puremessage|X-Spam|X-Razor|X-PM|X-MsgFire|"
                                          "X-pstn|X-UCIRVINE-SpamCheck|X-Brown-MailScanner)"
                                          "[^ \t\n:]*:[^\n]*\n(?:[ \t]+[^\n]*\n)*"),
                           Qt::CaseInsensitive);
    QString s = QString::fromLatin1(text.c_str()); // a NUL byte ends the text
    remove_all(s, report);
    remove_all(s, headers);
    return s.toLatin1().toStdString();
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
            owner->mbprintf(kWarnFlags, kContradictionFormat, label, why.c_str(), label,
                            type == SPAM ? "Junk" : "Not Junk", type == SPAM ? "into" : "out of");
        else
            owner->log("message matches %s, ignoring (w/o warning)\n", why.c_str());
        return;
    }
    if (cleaned.empty()) {
        owner->log("Attempted to train a zero-length message\n");
        return;
    }

    while (*passes < kMaxPasses) {
        classify(cleaned, percent);
        if (type == SPAM && *percent > owner->spam_thresh + 10)
            break;
        if (type == NONSPAM && *percent < 90 - owner->spam_thresh)
            break;
        send_cmd(ham ? "TRAINHAM" : "TRAINSPAM", cleaned);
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
    if (proc)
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
    if (!datadir.empty()) {
        unlink((datadir + "/spam.db").c_str());
        unlink((datadir + "/nonspam.db").c_str());
    }
    if (!restart)
        return;
    create_db();
    if (factory) {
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
    if (!file_exists(master) || file_exists(db))
        return;
    owner->log("copying %s\n", master.c_str());
    // Copied under a fresh name and renamed, so that a failed copy never leaves
    // a half database under the real name.
    std::string temp = db + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        throw Exception("cannot create a file in %s: %s", datadir.c_str(), strerror(errno));
    close(fd);
    try {
        copy_file(master.c_str(), temp.c_str(), "", nullptr);
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
    if (rename(temp.c_str(), db.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        throw Exception("cannot rename %s to %s: %s", temp.c_str(), db.c_str(), strerror(err));
    }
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

void CRM114::examine_db(ISubProc *p, const char *name)
{
    p->start();
    const int status = wait_tool(p, kToolWaitMs);
    if (status != 0) {
        log_err(p);
        throw Exception("dbutil %s failed with status %d", name, status);
    }
    char report[kReplySize] = {};
    size_t got = fread(report, 1, sizeof report - 1, p->in);
    report[got] = '\0';
    owner->log("%s\n", report);
    resize_db(name, report);
}

void CRM114::create_db()
{
    if (datadir.empty()) {
        owner->log("create_db: no data folder yet\n");
        return;
    }
    install_master("spam.db");
    install_master("nonspam.db");

    const std::string util = shell_quote(tool_path("dbutil.exe"));
    ISubProcFactory spam_factory(util + " -b -r ./spam.db", datadir, owner);
    ISubProcFactory ham_factory(util + " -b -r ./nonspam.db", datadir, owner);
    spam_factory.force_pipes();
    ham_factory.force_pipes();
    std::unique_ptr<ISubProc> spam_proc(spam_factory.create());
    std::unique_ptr<ISubProc> ham_proc(ham_factory.create());
    try {
        examine_db(spam_proc.get(), "spam.db");
        examine_db(ham_proc.get(), "nonspam.db");
    } catch (const Exception &e) {
        owner->log("Starting dbutil: %s\n", e.c_str());
        owner->mbprintf(kWarnFlags, "%s", kDbutilFailedText);
        owner->restart_required += 1;
    }
}

void CRM114::resize_db(const std::string &name, const char *report)
{
    static QRegExp re(QStringLiteral("Total available buckets[ :]*([0-9]+).*"
                                     "Average packing density[ :]*([.0-9]+)"),
                      Qt::CaseSensitive);
    if (re.indexIn(QString::fromLatin1(report)) < 0) {
        owner->log("cannot find buckets & density\n");
        return;
    }
    bool ok = false;
    const long long buckets = re.cap(1).toLongLong(&ok);
    const double density = re.cap(2).toDouble(); // not a number: 0
    if (!(density > kMaxDensity))
        return;
    owner->log("resizing\n");
    // 1.5 times, truncated; in integers, so that no rounding creeps in.
    const long long new_count = ok ? buckets * 3 / 2 : 0;
    if (!ok || buckets < 1 || new_count > INT_MAX) {
        owner->log("bucket count %s out of range, not resized\n", re.cap(1).toLatin1().constData());
        return;
    }

    const std::string db = datadir + "/" + name;
    const std::string temp = datadir + "/temp.db";
    // The merge tool adds into an existing output file and then ignores the
    // new size: a leftover from an earlier run must go first.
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
    if (rename(temp.c_str(), db.c_str()) != 0)
        owner->log("cannot rename %s to %s, resize failed\n", temp.c_str(), db.c_str());
}
