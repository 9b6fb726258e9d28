#pragma once
// The client of the classifier engine: one long-lived engine process in the
// data folder, spoken to over its pipes with one framed request per message,
// plus the upkeep of its two token databases at every start.
//
// A request is SOH and the command word with a line feed, the body length in
// decimal with a line feed, that many body bytes, and SOH "boundary" with a line
// feed. The engine answers "started\n" once, one line beginning with a number
// per classify request and "done\n" per training request.

#include <map>
#include <string>

#include "IClassify.h"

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
    void get_reply(const char *what, char *buf, int size);
    void verify_reply(const char *what, const char *expected);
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
    // Runs the database utility on `name`; throws when it fails. A database
    // whose report shows damage is set aside and made afresh.
    void examine_db(ISubProcFactory &factory, const char *name);
    // Sets `name` aside when its size is no whole number of buckets, too few
    // for the engine, or its entries are out of place for its count or count
    // what was never learnt; false when it is damaged and stays, or is no
    // regular file and is left as it is.
    bool check_db(const std::string &name);
    // Renames a damaged database out of the engine's way; false when it cannot.
    bool set_aside(const std::string &name, const std::string &why);
    // Keeps the bucket count of a database as made, checked or rebuilt.
    void record_buckets(const std::string &name, long long buckets);
    // Waits up to `ms` for a tool; one that is still running is stopped and reaped.
    int wait_tool(ISubProc *p, int ms);
    void install_master(const char *name);
    void start_engine();
    // Ends the engine process (stopping it if it still runs) and deletes it.
    void drop_engine();

    std::map<std::string, std::string> cmds;
    Brevane *owner;                     // not owned
    ISubProcFactory *factory = nullptr; // owned
    ISubProc *proc = nullptr;           // owned; null while no engine process exists
    bool engine_started = false;        // proc's start succeeded
    std::string datadir;
    int ham_bytes = 0;
    int spam_bytes = 0;
    int reply_timeout_ms;
    std::string damaged;       // this create_db's damaged databases, one line each
    std::string changed;       // its databases of a count unlike the record, one line each
    bool damaged_kept = false; // one of them could not be set aside
};
