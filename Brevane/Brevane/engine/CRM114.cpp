#include "CRM114.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <string_view>

#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QString>

#include "Brevane.h"
#include "Brevane_Prefix.h"
#include "CNumber.h"
#include "EngineConstants.h"
#include "EngineText.h"
#include "ISubProc.h"
#include "ISubProcFactory.h"
#include "QOSGlue.h"
#include "STProgress.h"
#include "latin1.h"
#include "mac_shims.h"
#include "strhelp.h"
#include "test_clock.h"

namespace
{

using Engine::kHamDb;
using Engine::kSection;
using Engine::kSpamDb;
using Engine::kStopGraceMs;

// The engine's framing: bodies beyond this are cut without notice.
constexpr size_t kMaxBody = IClassify::kMaxMessage;
constexpr int kReplySize = 1024;
constexpr unsigned kReopenDelaySec = 5;
constexpr size_t kStreamPiece = 10240;
constexpr int kMaxPasses = 3;

const char kDbOpenFailedText[] =
    "Brevane cannot open its training database and so cannot function.  Eudora will continue "
    "to operate normally, however.\n\nThis can happen if you exit and restart Eudora very "
    "quickly on a busy computer or if Eudora crashes and Brevane does not shut down "
    "cleanly.\n\nTry exiting and restarting Eudora now.  If this message reappears, reboot your "
    "computer.  If this problem continues, please contact " BREVANE_SUPPORT_EMAIL
    " for assistance.";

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

// A line of the engine's as the log can hold it: control bytes as \xHH.
std::string shown(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            out += strprintf("\\x%02x", byte);
        else
            out += c;
    }
    return out + "\"";
}

QString display_path(const std::string &path)
{
    return QFile::decodeName(path.c_str()).toHtmlEscaped();
}

} // namespace

CRM114::CRM114(Brevane *b) : owner(b), reply_timeout_ms(Engine::kReplyTimeoutMs), dbs(b)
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
    return Engine::tool_path(owner->install_dir(), name);
}

void CRM114::start(const std::string &dir)
{
    datadir = dir;
    dbs.set_folder(datadir);
    owner->make_directory(datadir.c_str());
    ham_bytes = owner->IniReadInt(kSection, "trained-ham", 0);
    spam_bytes = owner->IniReadInt(kSection, "trained-spam", 0);
    const std::string spam_db = datadir + "/" + kSpamDb;
    const std::string ham_db = datadir + "/" + kHamDb;

    const std::string algorithm = owner->IniRead(kSection, "algorithm", "");
    if (!algorithm.empty() && algorithm != "osb") {
        owner->log("Algorithm: %s, ", algorithm.c_str());
        QImage icon = owner->icon16();
        QOSGlue glue(owner->eu_window(), 0, &icon, __FILE__, __LINE__);
        // Rich text: the paths are escaped so that they show as they are.
        const QString text =
            latin1(kAlgorithmText).arg(display_path(ham_db), display_path(spam_db));
        int answer =
            glue.messageBox(QMessageBox::Warning, QStringLiteral(BREVANE_WARNING_CAPTION), text,
                            QStringLiteral("&Yes"), QStringLiteral("&No"), QString(), 0, 1);
        if (answer == 1) {
            owner->log("disabling\n");
            owner->restart_required = 1;
            return;
        }
        owner->log("resetting\n");
        forget(0);
    }

    if (dbs.both_exist()) {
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

    const std::string cmd = shell_quote(tool_path(Engine::kEngineProgram)) + " -w 1048576 " +
                            shell_quote(tool_path(Engine::kEngineScript));
    delete factory;
    factory = new ISubProcFactory(cmd, datadir, owner);
    drop_engine();
    proc = factory->create();
    if (dbs.damaged_kept())
        return; // the user was told; a database left as it is is never opened

    // Each failure is logged, the system's reason on a line of its own. A
    // database that could not be read when it was judged counts as one that
    // does not open.
    const auto opened = [this](const char *prefix) {
        bool all = true;
        for (const char *name : {kHamDb, kSpamDb})
            if (const int err = dbs.read_error(name)) {
                owner->log("%scannot open: %s/%s\n", prefix, datadir.c_str(), name);
                owner->log("\t%s\n", strerror(err));
                all = false;
            }
        return all;
    };
    bool ok = opened("");
    if (!ok) {
        test_clock::sleep(std::chrono::seconds(kReopenDelaySec));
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
    asked = 0;
    last_answered = nullptr;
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
    ++asked; // the engine numbers its answers so

    // One write for the whole request; a short one is told by where it stopped.
    std::string request;
    request.reserve(cmd.size() + len_line.size() + static_cast<size_t>(len) + boundary.size());
    request.append(cmd).append(len_line).append(body, 0, static_cast<size_t>(len)).append(boundary);
    // An engine the client has stopped takes no request, even where a child of
    // it still holds the pipe open and the write would go through.
    const size_t wrote =
        proc->killed() ? 0 : proc->write_all(request.data(), request.size(), reply_timeout_ms);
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

void CRM114::ask(const char *what, const char *name, const std::string &body)
{
    // Output since the last answer answers no request: the conversation is
    // out of step, and that answer cannot be trusted either.
    if (proc) {
        const size_t unasked = proc->take_unread().size();
        if (unasked > 0)
            engine_failed(
                strprintf("%s: %zu bytes of engine output answer no request\n", what, unasked),
                strprintf("%s did not reply", what));
    }
    send_cmd(name, body);
}

void CRM114::engine_failed(const std::string &why, const std::string &message)
{
    if (!why.empty())
        owner->log("%s", why.c_str());
    // Stopped as a hung engine is, so that the next request fails at once
    // instead of reading on out of step.
    try {
        if (engine_started && !proc->killed() && proc->wait(0) == -1)
            proc->terminate(kStopGraceMs);
    } catch (const Exception &e) {
        owner->log("%s\n", e.c_str());
    }
    log_err(proc);
    throw Exception("%s", message.c_str());
}

size_t CRM114::get_reply(const char *what, char *buf, int size)
{
    if (!proc)
        throw Exception("%s did not reply", what);
    const size_t most = static_cast<size_t>(size - 1);
    const ReplyLine reply = proc->read_line(most, reply_timeout_ms);
    const std::string no_reply = strprintf("%s did not reply", what);
    switch (reply.kind) {
    case ReplyLine::Line:
        break;
    case ReplyLine::TimedOut:
        engine_failed(strprintf("%s: no reply within %d ms\n", what, reply_timeout_ms), no_reply);
    case ReplyLine::Endless:
        engine_failed(
            strprintf("%s: a reply line of more than %zu characters\n", what, reply.length),
            no_reply);
    case ReplyLine::TooLong:
        engine_failed(std::string(),
                      strprintf("%s returned a line of %zu characters, longer than a reply (%zu)",
                                what, reply.length, most));
    case ReplyLine::Ended:
        // The engine has gone: there is nothing to stop.
        if (!reply.text.empty())
            owner->log("%s: output ended within a line of %zu characters\n", what,
                       reply.text.size());
        log_err(proc);
        throw Exception("%s", no_reply.c_str());
    }
    // A line the engine wrote before it had read all of its request, or one
    // with more output behind it, answers no request.
    const size_t unasked = proc->input_unread() ? reply.length : proc->take_unread().size();
    if (unasked > 0)
        engine_failed(
            strprintf("%s: %zu bytes of engine output answer no request\n", what, unasked),
            no_reply);
    memcpy(buf, reply.text.data(), reply.length);
    buf[reply.length] = '\0';
    return reply.length;
}

std::string CRM114::answer(const char *what)
{
    char buf[kReplySize];
    const size_t length = get_reply(what, buf, sizeof buf);
    last_answered = what;
    const std::string_view line(buf, length - 1); // its line feed dropped
    const std::string own = " " + std::to_string(asked);
    if (line.size() >= own.size() && line.substr(line.size() - own.size()) == own)
        return std::string(line.substr(0, line.size() - own.size()));
    // The answer to another request: written before this one was read.
    const size_t tag = line.rfind(' ');
    const std::string_view number = tag == std::string_view::npos ? "" : line.substr(tag + 1);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos)
        engine_failed(strprintf("%s: %zu bytes of engine output answer no request\n", what, length),
                      strprintf("%s did not reply", what));
    engine_failed(
        strprintf("%s: not an answer to request %d: %s\n", what, asked, shown(line).c_str()),
        strprintf("%s did not reply", what));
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
    log_child_end(*owner, *p);
}

void CRM114::classify(const std::string &text, int *percent)
{
    std::string parts;
    classify_engine_text(engine_text_into(text, parts) ? parts : text, percent);
}

void CRM114::classify_engine_text(const std::string &text, int *percent)
{
    double value = 0.0;
    if (!text.empty()) {
        ask("classify", "CLASSIFY", text);
        const std::string line = answer("classify");
        // No score at all: the engine's arithmetic broke, which 50 would hide.
        if (c_whole_nan(line))
            throw Exception("classify returned %s\n", line.c_str());
        // Anything but the number the engine writes is a fault in the engine,
        // and a score read from it would be made up.
        if (!c_whole_number(line, &value))
            engine_failed(
                strprintf("classify: an answer that is no number: %s\n", shown(line).c_str()),
                "classify did not reply");
    }
    if (percent)
        *percent = reply_percent(value);
}

std::string CRM114::clean(const std::string &text)
{
    return training_text(text);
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
    std::string parts;
    const std::string &sent = engine_text_into(cleaned, parts) ? parts : cleaned;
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
        ask("training", ham ? "TRAINHAM" : "TRAINSPAM", sent);
        const std::string line = answer("training");
        if (line != "done")
            throw Exception("training returned %s\n", line.c_str());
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
    dbs.remove_all();
    if (!restart)
        return;
    create_db();
    if (factory && !dbs.damaged_kept()) {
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
    const int status = proc->wait_logging_stderr(test_clock::timeout_ms(Engine::kQuitWaitMs));
    log_left_at_quit();
    if (status != 0) {
        log_err(proc);
        owner->log("CRM exited with status %d\n", status);
    }
}

void CRM114::log_left_at_quit()
{
    // Nothing asked for it; and the last answer, if the engine wrote its lines
    // out of step, may have been another's.
    const size_t left = proc->take_unread().size();
    if (left == 0)
        return;
    owner->log("quit: %zu bytes of engine output answer no request\n", left);
    if (last_answered)
        owner->log("\tthe answer to request %d (%s) may not be its own\n", asked - 1,
                   last_answered);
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

void CRM114::create_db()
{
    dbs.run();
    // What a class had learned went with its file.
    if (dbs.set_aside_by_run(kHamDb))
        ham_bytes = 0;
    if (dbs.set_aside_by_run(kSpamDb))
        spam_bytes = 0;
}

void CRM114::resize_db(const std::string &name, const char *report)
{
    dbs.resize(name, report);
}
