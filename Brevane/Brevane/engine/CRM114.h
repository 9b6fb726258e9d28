#pragma once
// The client of the classifier engine: one long-lived engine process in the
// data folder, spoken to over its pipes with one framed request per message,
// plus the upkeep of its two token databases at every start (TokenDbUpkeep).
//
// A request is SOH and the command word with a line feed, the body length in
// decimal with a line feed, that many body bytes, and SOH "boundary" with a line
// feed. The engine answers "started\n" once, one line of a number per classify
// request and "done" per training request, each followed by a blank and the
// request's number, counted from 1 at each start of the engine.

#include <map>
#include <string>

#include "IClassify.h"
#include "TokenDbUpkeep.h"

class Brevane;
class ISubProc;
class ISubProcFactory;

class CRM114 : public IClassify
{
public:
    explicit CRM114(Brevane *owner);
    // Writes the trained-byte counters (when start ran) and quits the engine.
    ~CRM114() override;
    CRM114(const CRM114 &) = delete;
    CRM114 &operator=(const CRM114 &) = delete;

    void start(const std::string &datadir) override;
    void classify(const std::string &text, int *percent) override;
    void train(const std::string &text, msgtype_t type, int warn, int *passes,
               int *percent) override;
    void train(std::istream *in, msgtype_t type, int warn, int *passes, int *percent) override;
    void forget() override { forget(1); }
    void train_complete() override {}
    void train_counts(std::string &out) override;
    void kill() override;
    // Erases all training; with `restart` the engine starts again on fresh databases.
    virtual void forget(int restart);

    // How long one reply (or one request write) may take before the engine
    // counts as failed; generous, so only a hung engine reaches it.
    void set_reply_timeout(int ms) { reply_timeout_ms = ms; }

    void quit();
    void send_cmd(const char *name, const std::string &body);
    // Reads the one line that answers the request just sent, or the engine
    // fails: no whole line within the reply time-out, a line too long, output
    // that ended within a line, or output that answers no request. Answers
    // the line's length, its line feed included.
    size_t get_reply(const char *what, char *buf, int size);
    void verify_reply(const char *what, const char *expected);
    // The answer to the request just sent, without the request's number that
    // ends it; a line that ends otherwise answers no request, and the engine
    // fails.
    std::string answer(const char *what);
    // Logs the exit status of `p` and, once it has exited, its standard error.
    void log_err(ISubProc *p);
    void create_db();
    void resize_db(const std::string &name, const char *report);
    // The text as trained: report lines go from all of it, other filters'
    // fields from its header block; a NUL byte ends it.
    static std::string clean(const std::string &text);

private:
    // Classifies text already made what the engine sees (engine_text).
    void classify_engine_text(const std::string &text, int *percent);
    std::string tool_path(const char *name) const;
    // Sends a request, once the engine is known to be in step.
    void ask(const char *what, const char *name, const std::string &body);
    // Logs `why` (when not empty), stops the engine as a hung one is, logs how
    // it ended, and throws `message`.
    [[noreturn]] void engine_failed(const std::string &why, const std::string &message);
    void start_engine();
    // Logs what the engine left unread when it quit, and the answer it puts in doubt.
    void log_left_at_quit();
    // Ends the engine process (stopping it if it still runs) and deletes it.
    void drop_engine();

    std::map<std::string, std::string> cmds;
    Brevane *owner;                      // not owned
    ISubProcFactory *factory = nullptr;  // owned
    ISubProc *proc = nullptr;            // owned; null while no engine process exists
    bool engine_started = false;         // proc's start succeeded
    int asked = 0;                       // requests sent to the engine since its start
    const char *last_answered = nullptr; // what the last answer was for; null before one
    std::string datadir;
    int ham_bytes = 0;
    int spam_bytes = 0;
    int reply_timeout_ms;
    TokenDbUpkeep dbs;
};
