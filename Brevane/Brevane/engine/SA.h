#pragma once
// Client of the older engine. This version uses it only to read the older
// engine's preference file once (get_prefs); its process client is complete but
// nothing in the plug-in starts it.

#include <iosfwd>
#include <set>
#include <string>

#include "Exception.h"
#include "ISubProcFactory.h"

class ILog;
class ISubProc;
class ISyncMutex;

class SA
{
public:
    class exception : public ::Exception
    {
    public:
        exception() = default;
        explicit exception(const std::string &message) : Exception(message) {}
        explicit exception(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
        {
            va_list ap;
            va_start(ap, fmt);
            init(fmt, ap);
            va_end(ap);
        }
    };
    // The process was killed while an exchange ran.
    class killed : public exception
    {
    public:
        explicit killed(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
        {
            va_list ap;
            va_start(ap, fmt);
            init(fmt, ap);
            va_end(ap);
            set_type("SA::killed");
        }
    };

    // The older engine's preferences ("user_prefs").
    struct Prefs {
        std::set<std::string> white_from, black_from, white_to, black_to, white_subj, black_subj,
            white_attach, black_attach, ok_lang;
        int defang_mime = 0;
        int terse_report = 0;
        double required_hits = 5.0;
        double trash_hits = 10.0;
        double delete_hits = 10.0;
        int reject_exec = 1;
    };

    enum check_t { HAM = 0, SPAM = 1, UNKNOWN = 2 };
    enum model_t { SPAWN = 0, PIPE = 1 };
    static const int RESTART_COUNT = 500;

    SA(const std::string &sysdir, const std::string &usrdir, const std::string &program);
    virtual ~SA();
    SA(const SA &) = delete;
    SA &operator=(const SA &) = delete;

    // Reads usrdir/user_prefs into prefs. A line it cannot take is logged with
    // its reason, and the lines after it are read. False, with the reason in
    // the log, when the file is there but was not read whole (refused, or a
    // read failed); a missing file changes nothing.
    bool get_prefs(Prefs &prefs);
    // Rewrites usrdir/user_prefs whole.
    void set_prefs(Prefs &prefs);

    // Message rewriting: the engine's copy of the message goes to `out`.
    check_t rewrite(std::istream &in, std::ostream &out, double &score);
    check_t rewrite(const std::string &in_path, const std::string &out_path, double &score);
    void train(std::istream &in, check_t type, int &learned);
    void train(const std::string &msg, check_t type, int &learned);
    void get_train_count(int &spam, int &ham);
    int get_bayes_version();
    // 1 due, 0 not due, -1 no answer.
    int expiry_due();
    void expire_now();
    void train_rebuild() { expire_now(); }
    void forget_training();
    void train_kill();
    void rewrite_kill();
    void keep_running() { dont_quit = 1; }
    void allow_quit();
    int is_killed();
    void set_stderr_log(ILog *log);

    void rewrite_start();
    // Ends (SPAWN) or checks and restarts (PIPE) the process after an exchange;
    // `ended_by` is the exception that ended it, joined to any new one.
    void rewrite_done(const Exception *ended_by = nullptr);

private:
    void send_cmd(const char *text);
    void send_bytes(const char *data, size_t n, const char *what);
    // A reply line, NUL-terminated; null when none came whole in time (a line
    // cut off by the end of the output is none). A longer line throws.
    char *safe_fgets(char *buf, int size);
    void verify_reply(const char *cmd_name, const char *expected);
    // The message in pieces; a rewrite also ends it with a line feed.
    void send_message(std::istream &in, bool training);
    int read_number(const char *failure);
    void log(const char *text);
    std::string user_file(const char *name) const;

    std::string sysdir;
    std::string usrdir;
    std::string exename;
    std::string cmd;
    ISubProcFactory rewrite_fact;
    ISubProc *rewrite_proc = nullptr; // owned
    ISyncMutex *rewrite_lock;         // owned, recursive
    int rewrite_running = 0;
    int rewrite_waspipe = 0;
    int rewrite_fail_cnt = 0;
    int rewrite_killed = 0;
    int rewrite_msg_count = 0;
    model_t rewrite_model = PIPE;
    int dont_quit = 0;
    ILog *logger = nullptr; // not owned
};
