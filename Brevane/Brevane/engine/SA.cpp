/*
 * Runs the older engine as a child process over pipes in a line protocol, and reads and writes its
 * user_prefs file. Each protocol operation holds rewrite_lock, gets a running child from
 * rewrite_start, sends a framed command and any message, reads replies through safe_fgets and ends
 * in rewrite_done, which also runs with a caught exception before it is rethrown. In SPAWN the
 * child is told to quit after each operation unless dont_quit is set; in PIPE it stays up and is
 * started anew after RESTART_COUNT messages or a crash status. get_prefs and set_prefs go through
 * the keyword tables below.
 */
#include "SA.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CNumber.h"
#include "EngineConstants.h"
#include "ILog.h"
#include "ISubProc.h"
#include "ISyncMutex.h"
#include "file_reader.h"
#include "file_rules.h"
#include "file_writer.h"
#include "stdio_file.h"
#include "strhelp.h"
#include "test_clock.h"

namespace
{

const size_t kMaxLine = 1023;       // user_prefs lines: at most 1,023 characters, line end aside
const char kBom[] = "\xef\xbb\xbf"; // UTF-8's byte order mark
const size_t kPiece = 10240;        // messages go to the engine in pieces of this size
const int kReplySize = 10240;       // reply lines of up to 10,239 characters
using Engine::kQuitWaitMs;
using Engine::kReplyTimeoutMs;
// rewrite_done starts a child that ended with kCrashStatus again only while rewrite_fail_cnt is
// below this; past it the crash throws.
const int kMaxRestarts = 3;
const int kCrashStatus = int(0xC0000005u); // the older engine's crash status

const char CMD_QUIT[] = "---Brevane: Quit---";
[[maybe_unused]] const char CMD_REREAD[] = "---Brevane: Reread---"; // no operation sends it
const char CMD_REWRITE[] = "---Brevane: Rewrite Message---";
const char CMD_TRAINCNT[] = "---Brevane: Get Train Count---";
const char CMD_TRAINMSG[] = "---Brevane: Train Message---";
const char CMD_EXPIRYDUE[] = "---Brevane: Expiry Due---";
const char CMD_EXPIRENOW[] = "---Brevane: Expire Now---";
const char CMD_BAYESVER[] = "---Brevane: Get Bayes Version---";
const char MESSAGE_BOUNDARY[] = "---Brevane Message Boundary---";
const char SPAM_TERMINATOR[] = "---Brevane: SPAM---";
const char HAM_TERMINATOR[] = "---Brevane: HAM---";

const char *const kTrainingFiles[] = {"/bayes_journal", "/bayes_msgcount", "/bayes_seen",
                                      "/bayes_toks"};

// The lists of user_prefs, in the file's order.
struct ListKey {
    const char *keyword;
    std::set<std::string> SA::Prefs::*list;
};
// apply_line tries these keywords as line prefixes in this order, and set_prefs writes the lists
// in the same order.
const ListKey kLists[] = {
    {"whitelist_from", &SA::Prefs::white_from},
    {"blacklist_from", &SA::Prefs::black_from},
    {"whitelist_to", &SA::Prefs::white_to},
    {"blacklist_to", &SA::Prefs::black_to},
    {"whitelist_subject", &SA::Prefs::white_subj},
    {"blacklist_subject", &SA::Prefs::black_subj},
    {"whitelist_attachment", &SA::Prefs::white_attach},
    {"blacklist_attachment", &SA::Prefs::black_attach},
};
struct FlagKey {
    const char *keyword;
    int SA::Prefs::*flag;
};
const FlagKey kFlags[] = {
    {"defang_mime", &SA::Prefs::defang_mime},
    {"terse_reports", &SA::Prefs::terse_report},
};
struct HitsKey {
    const char *keyword;
    double SA::Prefs::*hits;
};
const HitsKey kHits[] = {
    {"required_hits", &SA::Prefs::required_hits},
    {"trash_hits", &SA::Prefs::trash_hits},
    {"delete_hits", &SA::Prefs::delete_hits},
};
// A line beginning with this is the only way user_prefs sets reject_exec, and only to 0; set_prefs
// writes it only when reject_exec is 0.
const char kNoExecScore[] = "score ATTACHED_EXECUTABLE 0";
const char kLanguages[] = "ok_languages";

// Example: command_line(CMD_QUIT) gives byte 1, ---Brevane: Quit---, byte 2 and CR LF; is_marker
// compares a reply with the same frame.
std::string command_line(const char *text)
{
    return std::string("\x01") + text + "\x02\r\n";
}

bool begins_with(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The value after the keyword and the one character that follows it.
std::string value_after(const std::string &line, const char *keyword)
{
    // Example: with keyword whitelist_from (14 characters) the line whitelist_from a@b gives from
    // 15 and the value a@b; whitelist_from followed by one space gives an empty value.
    const size_t from = std::strlen(keyword) + 1;
    return from < line.size() ? line.substr(from) : std::string();
}

bool is_blank(const std::string &s)
{
    return s.find_first_not_of(" \t") == std::string::npos;
}

// The reply line without its line end, for comparisons with the marker texts.
std::string chomp(const char *line)
{
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

bool is_marker(const char *line, const char *text)
{
    return chomp(line) == "\x01" + std::string(text) + "\x02";
}

// Reads the next line of f into `line` without its line end (LF, CR LF or CR,
// so that a file of any system reads as its writer meant it), every byte value
// kept; of a line longer than kMaxLine only so much is kept, and `passed`
// counts the rest. False at the end of the file.
bool read_line(std::FILE *f, std::string &line, size_t &passed)
{
    line.clear();
    passed = 0;
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n' && c != '\r') {
        // Keeping one byte past kMaxLine lets get_prefs refuse a line of 1,024 characters, which
        // leaves passed at 0, while a line of exactly 1,023 is kept whole.
        if (line.size() < kMaxLine + 1)
            line.push_back(static_cast<char>(c));
        else
            ++passed;
    }
    // A CR followed by LF counts as one line end; any other byte after a CR is pushed back to
    // begin the next line.
    if (c == '\r' && (c = std::getc(f)) != '\n' && c != EOF)
        std::ungetc(c, f);
    // A last line with no line end is still returned, and the following call meets EOF with
    // nothing read and answers false; a lone CR at the very end reads as the end too.
    return c != EOF || !line.empty();
}

// Takes one line (its line end removed) into prefs; the reason when it cannot.
const char *apply_line(std::string line, SA::Prefs &prefs)
{
    // Undoes escape_hash: each \# becomes #, so a\#b is read as a#b.
    for (size_t at; (at = line.find("\\#")) != std::string::npos;)
        line.erase(at, 1);

    // The first keyword that prefixes the line decides; a line that matches none, such as a
    // comment or another setting, is taken without complaint and changes nothing.
    for (const ListKey &k : kLists)
        if (begins_with(line, k.keyword)) {
            // A blank value would become a rule that matches every message.
            const std::string value = value_after(line, k.keyword);
            if (is_blank(value))
                return "it names nothing, and a blank rule would match every message";
            (prefs.*k.list).insert(value);
            return nullptr;
        }
    for (const FlagKey &k : kFlags)
        if (begins_with(line, k.keyword)) {
            prefs.*k.flag = value_after(line, k.keyword) == "1" ? 1 : 0;
            return nullptr;
        }
    for (const HitsKey &k : kHits)
        if (begins_with(line, k.keyword)) {
            prefs.*k.hits = c_number(value_after(line, k.keyword).c_str());
            return nullptr;
        }
    if (begins_with(line, kNoExecScore)) {
        prefs.reject_exec = 0;
        return nullptr;
    }
    if (begins_with(line, kLanguages)) {
        std::istringstream words(value_after(line, kLanguages));
        for (std::string word; words >> word;)
            prefs.ok_lang.insert(word);
    }
    return nullptr;
}

// Example: a#b is written as a\#b, which apply_line reads back as a#b.
std::string escape_hash(const std::string &value)
{
    std::string out;
    for (char c : value) {
        if (c == '#')
            out += '\\';
        out += c;
    }
    return out;
}

std::string c_text(double value)
{
    // The classic locale keeps the decimal point a full stop whatever the global locale; the
    // default six significant digits write 5.0 as 5 and 6.25 as 6.25.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace

// cmd adds the user folder, quoted for the shell, after --user-dir; rewrite_fact is handed cmd, so
// cmd must stay declared ahead of rewrite_fact in SA. The factory runs children in sys and gets a
// log only through set_stderr_log.
SA::SA(const std::string &sys, const std::string &usr, const std::string &program)
    : sysdir(sys), usrdir(usr), cmd(program + " --user-dir " + shell_quote(usr)),
      rewrite_fact(cmd, sys, nullptr), rewrite_lock(ISyncMutex::create())
{
}

SA::~SA()
{
    delete rewrite_proc;
    delete rewrite_lock;
}

std::string SA::user_file(const char *name) const
{
    return usrdir + name;
}

bool SA::get_prefs(Prefs &prefs)
{
    const std::string path = user_file("/user_prefs");
    FileReader reader(path, read_bounds::older_prefs);
    FilePtr f = reader.stdio();
    if (!f) {
        // Missing is no error; anything else there is named with its reason.
        if (reader.error() == ENOENT)
            return true;
        log(("cannot read " + path + ": " + reader.why() + "\n").c_str());
        return false;
    }
    std::string line;
    size_t passed = 0;
    for (long number = 1; read_line(f.get(), line, passed); ++number) {
        // The byte order mark an editor may put first is no part of the line.
        if (number == 1 && line.compare(0, sizeof kBom - 1, kBom) == 0)
            line.erase(0, sizeof kBom - 1);
        std::string why;
        // line holds at most kMaxLine + 1 bytes and passed the rest, so their sum is the real
        // length: a 1,500-character line gives 1,024 + 476 and is refused. A refused line is only
        // logged, and reading goes on.
        if (line.size() + passed > kMaxLine)
            why = strprintf("it is longer than %zu characters", kMaxLine);
        else if (line.find('\0') != std::string::npos)
            why = "it holds a NUL byte"; // cut there it would be another rule
        else if (const char *refused = apply_line(line, prefs))
            why = refused;
        if (!why.empty())
            log(strprintf("%s line %ld left out: %s\n", path.c_str(), number, why.c_str()).c_str());
    }
    // A file that grew past its bound while read counts as far as the bound.
    if (std::ferror(f.get())) {
        // Lines read before the error stay in prefs, though the answer is false.
        log(("reading " + path + " stopped: " + std::strerror(errno) + "\n").c_str());
        return false;
    }
    return true;
}

void SA::set_prefs(Prefs &prefs)
{
    std::ostringstream text;
    for (const ListKey &k : kLists)
        for (const std::string &value : prefs.*k.list)
            text << k.keyword << ' ' << escape_hash(value) << '\n';
    text << "defang_mime " << prefs.defang_mime << '\n';
    text << "terse_reports " << prefs.terse_report << '\n';
    text << "required_hits " << c_text(prefs.required_hits) << '\n';
    text << "trash_hits " << c_text(prefs.trash_hits) << '\n';
    text << "delete_hits " << c_text(prefs.delete_hits) << '\n';
    // A reject_exec of -1 or 1 writes no line, so reading the file back leaves reject_exec as the
    // caller's Prefs held it.
    if (prefs.reject_exec == 0)
        text << kNoExecScore << '\n';
    if (!prefs.ok_lang.empty()) {
        text << kLanguages;
        for (const std::string &lang : prefs.ok_lang)
            text << ' ' << lang;
        text << '\n';
    }
    if (const int err = write_file(user_file("/user_prefs"), text.str()))
        throw exception("cannot rewrite %s/user_prefs: %s", usrdir.c_str(), std::strerror(err));
}

void SA::log(const char *text)
{
    // The text goes as the argument of %s, so a % in a path or reason is not read as a format.
    if (logger)
        logger->log("%s", text);
}

void SA::set_stderr_log(ILog *log)
{
    // The factory gets the log too, so processes it makes from now on send their standard error
    // there; a process already made keeps what it had.
    logger = log;
    rewrite_fact.set_stderr_log(log);
}

int SA::is_killed()
{
    ISyncMutex::Lock hold(rewrite_lock);
    return rewrite_killed;
}

void SA::rewrite_start()
{
    // Callers already hold rewrite_lock; taking it again here, in rewrite_kill and in rewrite_done
    // needs it to be recursive.
    ISyncMutex::Lock hold(rewrite_lock);
    // A child that is up is reused: in SPAWN only while dont_quit keeps it between operations, in
    // PIPE only while wait(0) finds it still running; a PIPE child found ended is marked stopped
    // before the throw, so the next call starts a new one.
    if (rewrite_running && rewrite_proc) {
        if (rewrite_model == SPAWN) {
            if (!dont_quit)
                throw exception("SPAWN: rewrite still running");
            return;
        }
        const int status = rewrite_proc->wait(0);
        if (status != -1) {
            rewrite_running = 0;
            throw exception("PIPE: rewrite %d failed with status %d after rewrite_done",
                            rewrite_msg_count, status);
        }
        return;
    }
    // Once may_inherit answers nonzero, a PIPE model becomes SPAWN here; rewrite_waspipe counts
    // each such change.
    if (rewrite_model == PIPE && rewrite_fact.may_inherit()) {
        rewrite_model = SPAWN;
        ++rewrite_waspipe;
    }
    // A lock file left in the user folder is removed before every new child, as rewrite_kill and
    // train_kill also do.
    remove_file(user_file("/bayes.lock"));
    delete rewrite_proc;
    rewrite_proc = rewrite_fact.create();
    try {
        rewrite_proc->start();
    } catch (Exception &e) {
        throw exception("cannot start " + cmd + " in " + sysdir + ": " + e.str());
    }
    rewrite_running = 1;
    rewrite_killed = 0;
    rewrite_msg_count = 0;
}

void SA::send_bytes(const char *data, size_t n, const char *what)
{
    if (!rewrite_running || !rewrite_proc)
        throw exception("cannot send cmd when process is not running");
    // A short write is a failure: killed when the child was killed, so callers can tell an
    // interruption from any other failure.
    if (rewrite_proc->write_all(data, n, kReplyTimeoutMs) == n)
        return;
    if (rewrite_killed || rewrite_proc->killed())
        throw killed("cannot send cmd %s", what);
    throw exception("cannot send cmd %s", what);
}

void SA::send_cmd(const char *text)
{
    const std::string line = command_line(text);
    send_bytes(line.data(), line.size(), text);
}

char *SA::safe_fgets(char *buf, int size)
{
    // most is one less than size so that the NUL after a line of most characters still fits: with
    // kReplySize 10240 a reply line holds up to 10,239 characters, its line feed included.
    const size_t most = static_cast<size_t>(size - 1);
    const ReplyLine reply =
        rewrite_proc ? rewrite_proc->read_line(most, kReplyTimeoutMs) : ReplyLine();
    switch (reply.kind) {
    case ReplyLine::Line:
        memcpy(buf, reply.text.data(), reply.length);
        buf[reply.length] = '\0';
        return buf;
    case ReplyLine::TooLong:
    case ReplyLine::Endless:
        throw exception("safe_fgets: a reply line longer than %zu characters", most);
    // End of output is an error only after a kill; otherwise it, like a timeout, returns nullptr
    // and the caller decides.
    case ReplyLine::Ended:
        if (rewrite_killed)
            throw killed("safe_fgets: rewrite killed");
        break;
    case ReplyLine::TimedOut:
        break;
    }
    return nullptr;
}

void SA::verify_reply(const char *cmd_name, const char *expected)
{
    char buf[kReplySize];
    const char *line = safe_fgets(buf, sizeof buf);
    if (!line || std::strcmp(line, expected) != 0)
        throw exception("%s returned %s", cmd_name, line ? line : "nothing");
}

int SA::read_number(const char *failure)
{
    char buf[kReplySize];
    if (!safe_fgets(buf, sizeof buf))
        throw exception("%s", failure);
    char *end = nullptr;
    // strtol skips leading spaces and stops at the first non-digit: 12 followed by CR LF gives 12,
    // while a line with no leading number throws with failure.
    const long value = std::strtol(buf, &end, 10);
    if (end == buf)
        throw exception("%s", failure);
    return int(value);
}

void SA::send_message(std::istream &in, bool training)
{
    char piece[kPiece];
    size_t total = 0;
    char last = '\n';
    while (in) {
        // The last read comes up short and fails the stream, but gcount still gives its bytes,
        // which are sent before while (in) ends the loop: 25,000 bytes go as 10,240, 10,240 and
        // 4,520.
        in.read(piece, sizeof piece);
        const size_t n = size_t(in.gcount());
        if (n == 0)
            break;
        const size_t written = rewrite_proc->write_all(piece, n, kReplyTimeoutMs);
        if (written != n) {
            if (rewrite_killed || rewrite_proc->killed())
                throw killed("rewrite: killed during write: %d/%d/%d", int(written), int(n),
                             int(total));
            if (training)
                throw exception("cannot train %d bytes", int(n));
            throw exception("rewrite: write: %d/%d/%d", int(written), int(n), int(total));
        }
        total += n;
        last = piece[n - 1];
    }
    // A rewritten message that lacks a final line feed gets one, so the boundary command that
    // follows begins a line of its own; train sends its own CR LF instead.
    if (!training && last != '\n')
        send_bytes("\n", 1, "line feed");
}

SA::check_t SA::rewrite(std::istream &in, std::ostream &out, double &score)
{
    ISyncMutex::Lock hold(rewrite_lock);
    check_t answer = UNKNOWN;
    try {
        rewrite_start();
        send_cmd(CMD_REWRITE);
        send_message(in, false);
        send_cmd(MESSAGE_BOUNDARY);
        char buf[kReplySize];
        while (safe_fgets(buf, sizeof buf)) {
            // Markers are looked for only in PIPE, where the child stays up after the reply; in
            // SPAWN answer stays UNKNOWN and the reply runs until safe_fgets returns nullptr.
            if (rewrite_model == PIPE && is_marker(buf, SPAM_TERMINATOR)) {
                answer = SPAM;
                break;
            }
            if (rewrite_model == PIPE && is_marker(buf, HAM_TERMINATOR)) {
                answer = HAM;
                break;
            }
            // Only an X-Spam-Status line holding score= sets score, from the text after it through
            // c_number; without one the caller's value is left as it was.
            if (std::strncmp(buf, "X-Spam-Status: ", 15) == 0)
                if (const char *at = std::strstr(buf, "score="))
                    score = c_number(chomp(at + 6).c_str());
            out << buf;
        }
        ++rewrite_msg_count;
    } catch (Exception &e) {
        // rewrite_done gets the exception so that a failure of its own is thrown joined to it;
        // otherwise the original is rethrown.
        rewrite_done(&e);
        throw;
    }
    rewrite_done();
    return answer;
}

SA::check_t SA::rewrite(const std::string &in_path, const std::string &out_path, double &score)
{
    std::ifstream in(in_path, std::ios::binary);
    if (!in)
        throw exception("cannot open %s", in_path.c_str());
    // The output is gathered in memory and written only once the rewrite has succeeded, so
    // out_path is untouched when it throws.
    std::ostringstream out;
    const check_t answer = rewrite(in, out, score);
    if (const int err = write_file(out_path, out.str()))
        throw exception("cannot write %s: %s", out_path.c_str(), std::strerror(err));
    return answer;
}

void SA::train(std::istream &in, check_t type, int &learned)
{
    ISyncMutex::Lock hold(rewrite_lock);
    try {
        rewrite_start();
        send_cmd(CMD_TRAINMSG);
        // Any type but HAM, UNKNOWN included, trains as spam.
        const char *kind = type != HAM ? "spam\r\n" : "ham\r\n";
        send_bytes(kind, std::strlen(kind), CMD_TRAINMSG);
        send_message(in, true);
        send_bytes("\r\n", 2, CMD_TRAINMSG);
        send_cmd(MESSAGE_BOUNDARY);
        learned = read_number("train: cannot read learned");
        verify_reply(CMD_TRAINMSG, command_line(MESSAGE_BOUNDARY).c_str());
    } catch (Exception &e) {
        rewrite_done(&e);
        throw;
    }
    // Training leaves rewrite_msg_count as it was, so only rewrites bring on the RESTART_COUNT
    // restart.
    rewrite_done();
}

void SA::train(const std::string &msg, check_t type, int &learned)
{
    std::istringstream in(msg);
    train(in, type, learned);
}

void SA::get_train_count(int &spam, int &ham)
{
    ISyncMutex::Lock hold(rewrite_lock);
    try {
        rewrite_start();
        send_cmd(CMD_TRAINCNT);
        spam = read_number("get_train_count: cannot read counts");
        ham = read_number("get_train_count: cannot read counts");
    } catch (Exception &e) {
        rewrite_done(&e);
        throw;
    }
    rewrite_done();
}

int SA::get_bayes_version()
{
    ISyncMutex::Lock hold(rewrite_lock);
    int version = 0;
    try {
        rewrite_start();
        send_cmd(CMD_BAYESVER);
        version = read_number("get_bayes_version: cannot read version");
    } catch (Exception &e) {
        rewrite_done(&e);
        throw;
    }
    rewrite_done();
    return version;
}

int SA::expiry_due()
{
    ISyncMutex::Lock hold(rewrite_lock);
    // -1 is returned, without an exception, when no reply line came; any line other than 1 or 0
    // with CR LF throws.
    int due = -1;
    try {
        rewrite_start();
        send_cmd(CMD_EXPIRYDUE);
        char buf[kReplySize];
        if (const char *line = safe_fgets(buf, sizeof buf)) {
            if (std::strcmp(line, "1\r\n") == 0)
                due = 1;
            else if (std::strcmp(line, "0\r\n") == 0)
                due = 0;
            else
                throw exception("expirydue returned %s", line);
        }
    } catch (Exception &e) {
        rewrite_done(&e);
        throw;
    }
    rewrite_done();
    return due;
}

void SA::expire_now()
{
    ISyncMutex::Lock hold(rewrite_lock);
    try {
        rewrite_start();
        send_cmd(CMD_EXPIRENOW);
        verify_reply(CMD_EXPIRENOW, "done\r\n");
    } catch (Exception &e) {
        rewrite_done(&e);
        throw;
    }
    rewrite_done();
}

void SA::forget_training()
{
    for (const char *name : kTrainingFiles)
        remove_file(user_file(name));
}

void SA::train_kill()
{
    rewrite_kill();
    remove_file(user_file("/bayes.lock"));
}

void SA::rewrite_kill()
{
    ISyncMutex::Lock hold(rewrite_lock);
    if (!rewrite_running || !rewrite_proc)
        return;
    remove_file(user_file("/bayes.lock"));
    try {
        rewrite_proc->kill();
    } catch (ISubProc::exception &e) {
        throw exception("rewrite: cannot be interrupted: %s", e.c_str());
    }
    // After a kill running is 0 and killed 1: rewrite_done then does nothing, is_killed reports
    // it, and the next rewrite_start clears it with a new child.
    rewrite_running = 0;
    rewrite_killed = 1;
}

void SA::allow_quit()
{
    // Clearing dont_quit first lets rewrite_done quit a SPAWN child that was kept between
    // operations; only SA::exception gets the suffix, others pass unchanged.
    dont_quit = 0;
    try {
        rewrite_done();
    } catch (SA::exception &e) {
        throw exception(e.str() + " in allow_quit");
    }
}

void SA::rewrite_done(const Exception *ended_by)
{
    ISyncMutex::Lock hold(rewrite_lock);
    try {
        if (!rewrite_running || !rewrite_proc)
            return;
        // SPAWN without dont_quit: the child is asked to quit and given kQuitWaitMs, a timeout
        // kills it, and any exit status but 0 throws. With dont_quit a SPAWN child falls through
        // to the checks below and stays up while it runs.
        if (rewrite_model == SPAWN && !dont_quit) {
            if (rewrite_killed)
                return;
            send_cmd(CMD_QUIT);
            const int status = rewrite_proc->wait(test_clock::timeout_ms(kQuitWaitMs));
            if (status == -1) {
                log("Timeout waiting for spawn exit; killing.\n");
                rewrite_kill();
                return;
            }
            rewrite_running = 0;
            if (status != 0)
                throw exception("SPAWN: rewrite finished with status %d\n", status);
            return;
        }
        const int status = rewrite_proc->wait(0);
        if (status != -1) {
            rewrite_running = 0;
            // A child that ended with kCrashStatus, not by a kill, is started again in place while
            // restarts remain, and the operation counts as done; every other exit throws.
            if (rewrite_fail_cnt < kMaxRestarts && status == kCrashStatus && !rewrite_killed) {
                ++rewrite_fail_cnt;
                rewrite_start();
                return;
            }
            throw exception("PIPE: rewrite %d failed with status %d", rewrite_msg_count, status);
        }
        // Once rewrite_msg_count reaches RESTART_COUNT the child is told to quit, killed if it
        // outlasts kQuitWaitMs, and replaced by a fresh one whose count starts at 0.
        if (rewrite_model == PIPE && rewrite_msg_count >= RESTART_COUNT) {
            if (logger)
                logger->log("Restart at %d messages.\n", rewrite_msg_count);
            send_cmd(CMD_QUIT);
            int finished = rewrite_proc->wait(test_clock::timeout_ms(kQuitWaitMs));
            if (finished == -1) {
                log("Timeout waiting for restart; killing.\n");
                rewrite_kill();
            }
            if (logger)
                logger->log("PIPE: rewrite finished with %d for restart\n", finished);
            rewrite_running = 0;
            const int count = rewrite_msg_count;
            try {
                rewrite_start();
            } catch (Exception &e) {
                throw exception("PIPE: cannot restart rewrite %d: %s", count, e.c_str());
            }
        }
    } catch (Exception &e) {
        // Called from an operation's catch, a failure here is thrown as the original text, AND,
        // and this one, so neither is lost.
        if (ended_by)
            throw exception(ended_by->str() + " AND " + e.str());
        throw;
    }
}
