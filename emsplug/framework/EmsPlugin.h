#pragma once
// Base class of the one plug-in object: the registry of host-facing objects
// (translators, attachers, specials, one configuration hook), dispatch of the
// host's requests by 1-based id, the plug-in's folders, log, message boxes,
// INI settings and failure reporting. The product derives one class from it
// and makes it through create_plugin().
//
// Every service is virtual so that the product can extend any of them. The
// members are implemented in several sources: EmsPlugin.cpp (registry and
// dispatch), EmsPluginLife.cpp (start-up, folders, log, shutdown),
// EmsPluginFailure.cpp (failures and message boxes), the INI source (IniRead,
// IniReadInt, IniWrite, SaveIniSettings) and the message source
// (eudora_to_rfc822, rfc822_to_eudora, plugin_filter, mailbox_exists,
// create_message).

#include "EmsAttacher.h"
#include "EmsConfig.h"
#include "EmsRecords.h"
#include "EmsSpecial.h"
#include "EmsTranslator.h"
#include "ILog.h"

#include <QImage>
#include <QtGlobal>

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ISyncMutex;

class EmsPlugin : public ILog
{
public:
    // The one plug-in object; null while none lives.
    static EmsPlugin *the_plugin;

    EmsPlugin(const char *name, const char *int_name, const char *description, const QImage &icon32,
              const QImage &icon16, const char *icon_name, int plugin_id);
    EmsPlugin(const EmsPlugin &) = delete;
    EmsPlugin &operator=(const EmsPlugin &) = delete;

    // --- virtual operations, in slot order ------------------------------------
    void log(const char *fmt, ...) override __attribute__((format(printf, 2, 3)));
    // Deletes the log mutex and the lists' storage, closes the log; the
    // registered objects are deleted by plugin_finish.
    virtual ~EmsPlugin();

    // Registration: the object becomes owned by the plug-in (the configuration
    // hook is not deleted by it).
    virtual void add(EmsTranslator *t);
    virtual void add(EmsAttacher *a);
    virtual void add(EmsSpecial *s);
    virtual void set(EmsConfig *c);
    virtual void set_idle_time(long period);

    // Dispatch (called under the entry lock; answers host result codes).
    virtual int plugin_init(short host_version, emsMailConfigS *config, emsPluginInfoS *info);
    virtual int translator_info(emsTranslatorS *trans);
    virtual int attacher_info(emsMenuS *menu);
    virtual int special_info(emsMenuS *menu);
    virtual int can_translate(emsTranslatorS *trans, emsDataFileS *in, emsResultStatusS *status);
    virtual int translate_file(emsTranslatorS *trans, emsDataFileS *in, emsProgress progress,
                               emsDataFileS *out, emsResultStatusS *status);
    virtual int attacher_hook(emsMenuS *menu, char *folder, long *count, emsDataFileS ***files);
    virtual int special_hook(emsMenuS *menu);
    virtual int plugin_config(emsMailConfigS *config);
    virtual int idle(emsIdleDataS *idle); // the base throws: override to ask for idle calls
    virtual int score_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                           emsJunkScoreS *score, emsResultStatusS *status);
    virtual int user_mark_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                               emsJunkScoreS *score, emsResultStatusS *status);
    virtual int eudora_mode_notification(emsEudoraModeNotificationDataS *mode);
    virtual int plugin_finish();
    // The product's own start-up; non-zero stops the start-up and goes to the host.
    virtual int plugin_init();

    // Folders and names (POSIX paths; empty before plugin_init).
    virtual const std::string &eu_install_dir() const;
    virtual const std::string &install_dir() const;
    virtual const std::string &config_dir() const;
    virtual const std::string &eu_prefs_file() const;
    virtual const std::string &name() const;
    virtual const std::string &int_name() const;
    virtual const std::string &description() const;
    virtual const std::string &mail_dir() const;
    virtual const std::string &mailbox_dir() const;
    virtual const std::string &plugin_dir() const;
    virtual const QImage &icon32() const;
    virtual const QImage &icon16() const;
    virtual int ems_version() const; // the host's interface version

    // Creates a folder and its missing parents; throws Exception on failure.
    virtual int make_directory(const char *path);

    // Message conversion between the host's file form and RFC 822 text.
    // Writes the host's form of the RFC 822 input and sets out->mimeInfo;
    // header, when given, receives the input's header block.
    virtual void rfc822_to_eudora(const std::string &mime_tag, emsDataFileS *out, std::istream &in,
                                  FILE *out_file, std::string *header = nullptr);
    // Writes raw_headers and the body of the host file as RFC 822 text.
    virtual void eudora_to_rfc822(const char *raw_headers, FILE *in, std::ostream &out);

    // Message boxes (MessageBox flags and answers: 1 OK, 2 Cancel, 6 Yes, 7 No).
    virtual int mbprintf(int flags, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    virtual int mbprintf(long window, int flags, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    virtual int vmbprintf(long window, int flags, const char *fmt, va_list ap)
        __attribute__((format(printf, 4, 0)));

    virtual void vlog(const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

    // INI settings; a null file means the plug-in's INI file.
    virtual std::string IniRead(const char *section, const char *key, const char *def,
                                const char *file = nullptr);
    virtual void IniRead(const char *section, const char *key, const char *def, char *buf,
                         unsigned int size, const char *file = nullptr);
    // The string form, with room for one stored byte past the caps: a value
    // stored longer than any the writer makes within them reads as longer than
    // settings_caps::kMaxValue, never as a shorter value within them.
    std::string IniReadOrLonger(const char *section, const char *key, const char *def,
                                const char *file = nullptr);
    virtual int IniReadInt(const char *section, const char *key, int def,
                           const char *file = nullptr);
    virtual void IniWrite(const char *section, const char *key, const char *value,
                          const char *file = nullptr);
    virtual void IniWrite(const char *section, const char *key, int value,
                          const char *file = nullptr);
    virtual void SaveIniSettings();

    // While one lives, the INI layer reads each settings file once and keeps it
    // in memory; the outermost one, when it ends, writes each changed file once
    // and then reads every value written back and checks it, with one report
    // for each file that fails. Inner batches join the outer one.
    class IniBatch
    {
    public:
        explicit IniBatch(EmsPlugin &plugin);
        ~IniBatch();
        IniBatch(const IniBatch &) = delete;
        IniBatch &operator=(const IniBatch &) = delete;
        // Drops the batch's writes: its files stay as they are. A batch joined
        // to an outer one leaves the outer one's alone.
        void discard();
        struct State;
        // The writes to one file that did not read back: how many, and the first.
        struct Unread {
            struct First {
                std::string section, key, encoded, value, back;
            };
            int count = 0;
            First first;
        };

    private:
        EmsPlugin &plugin_;
        std::unique_ptr<State> state_; // null when joined to an outer batch
    };

    // Failure report: logs, counts, tells the user once per process.
    virtual void failure(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    virtual void vfailure(const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

    virtual int eu_window() const; // the host's main window; 0 on this platform

    // --- non-virtual members ----------------------------------------------------
    // True when the mailbox (relative to mailbox_dir(), "/" between levels) exists.
    bool mailbox_exists(const std::string &name);
    // Writes the plug-in filter file for the host from LF-separated rules; a
    // file that already holds them is left alone, and a write that fails keeps
    // the old file and is told through write_failed.
    void plugin_filter(const std::string &rules);
    // A write that scoring does not need has failed: logged, the user told once
    // for each file (naming it, the reason and the consequence), and the work goes on.
    void write_failed(const std::string &path, const char *reason, const char *consequence);
    // The same for a file left unwritten because it could not be read: the
    // user is told of the read, not of a full disk.
    void read_failed(const std::string &path, const char *reason, const char *consequence);
    // A file replaced without its owner or group, as the system did not let the
    // writer keep them (`lost` says so in words; empty when both were kept):
    // logged once for each file, so that a user whose profile another account
    // writes can find out why the files became that account's.
    void owner_not_kept(const std::string &path, const std::string &lost);
    // Hands a prepared message file to the host's create-message callback.
    void create_message(const char *path);

    // Logs Qt's diagnostics through the_plugin.
    static void qt_msg_handler(QtMsgType type, const char *msg);
    // Allocation function for host callbacks that return memory: 0, or 1 when none.
    static int ems_allocate(void **p, unsigned long size);
    void shmem_open();
    void shmem_close();

    // The first registered object of run-time class T (or derived): translators,
    // then attachers, then specials.
    template <class T> T *find() const;

    // Failure count: non-zero means the plug-in has failed and refuses message work.
    int failures() const { return failures_; }
    // Why message work is refused after a failure, in one line: the box told the
    // user once, each refused call tells its caller.
    std::string refusal_text() const;
    // Hands the host `why` a call was refused, in the status's error text.
    static void tell_refusal(emsResultStatusS *status, const std::string &why);
    // The plug-in's copy of the host's callback table.
    const emsCallBackS &callbacks() const { return callbacks_; }
    // The debug flag and the shared debug-copy counter (0 to 999).
    int debug() const { return debug_; }
    void set_debug(int on) { debug_ = on; }
    // The counter as it stands, for log lines and copy names of the current message.
    int debug_count() const { return debug_count_; }
    // Answers the current counter and advances it modulo 1000.
    int next_debug_count();
    // The number the last advance answered: the counter's predecessor, modulo 1000.
    int previous_debug_count() const;
    // Closes the log file; the next line opens it again.
    void close_log();
    // True while the log file is open.
    bool log_is_open() const;

protected:
    int debug_ = 0;
    int debug_count_ = 0;
    emsCallBackS callbacks_{};
    std::vector<EmsTranslator *> translators_;
    std::vector<EmsAttacher *> attachers_;
    std::vector<EmsSpecial *> specials_;
    EmsConfig *config_ = nullptr;
    long idle_period_ = 0;
    std::string name_;
    std::string int_name_;
    std::string description_;
    int plugin_id_ = 0;
    std::string install_dir_;
    std::string config_dir_;
    std::string mail_dir_;
    std::string mailbox_dir_;
    std::string eu_install_dir_;
    std::string plugin_dir_;
    std::string eu_prefs_file_;
    std::string ini_file_;
    std::string defaults_file_;
    int failures_ = 0;
    std::string first_failure_;
    std::string log_path_;
    FILE *log_file_ = nullptr;
    off_t log_written_ = 0;    // bytes the open log holds, or this session wrote to it
    bool log_reopens_ = false; // the log was opened before in this session
    int log_move_error_ = 0;   // why the log could not move to ".old" this session
    bool log_stopped_ = false;
    ISyncMutex *log_mutex_ = nullptr;
    int ems_version_ = 0;
    QImage icon32_;
    QImage icon16_;
    const char *icon_name_ = nullptr;
    int *eu_window_ptr_ = nullptr; // host window handle; none on this platform

private:
    // Under log_mutex_: opens the log when it is not open, false when nothing
    // can be logged; keeps the open log within its bound before a piece.
    bool open_log();
    void bound_log();
    EmsTranslator *translator_at(int id) const; // null when id is not 1..count
    // Copies source to base + suffix for debugging; a copy that cannot be made is logged.
    void debug_copy(const char *source, const std::string &base, const char *suffix,
                    const char *header);
    // GetPrivateProfileString, through the open batch's copy when there is one.
    int ini_get(const char *section, const char *key, const char *def, char *buf, int size,
                const char *file);
    // IniRead's work: the decoded length, which counts a decoded NUL and what
    // follows it.
    std::size_t ini_read(const char *section, const char *key, const char *def, char *buf,
                         unsigned int size, const char *file);
    // The string form with room for `room` stored bytes, a decoded NUL included.
    std::string ini_read_string(const char *section, const char *key, const char *def,
                                std::size_t room, const char *file);
    // A settings file there that a read was refused: named in the log with the
    // reason, once, and kept from then on, as its values were taken as missing
    // and a save would put them in the place of the user's own.
    void settings_not_read(const std::string &path, int err, const std::string &why);
    // The refusal's error number of a file kept so; 0 when it may be written.
    int settings_kept(const std::string &path) const;
    // Reads a written value back and reports a mismatch; written is the writer's
    // answer and err its errno.
    void ini_check(const char *section, const char *key, const std::string &encoded,
                   const char *value, const std::string &path, int written, int err);
    // Whether the key reads back as value; back receives what was read. A
    // read-back the system refused is told in the log as a refused read; the
    // file is not kept for it, as the values held are the ones written.
    enum class ReadBack { same, different, refused };
    ReadBack ini_reads_back(const char *section, const char *key, const std::string &encoded,
                            const char *value, const std::string &path, std::string &back);
    // The settings store's line for a write that failed, and the reason after it.
    void log_cannot_write(const char *section, const char *key, const std::string &encoded,
                          const std::string &path, int written, const char *reason);
    // Why a save left the settings file at `path` as it was, in words: the
    // system's reason `err`, or, for a file kept unread, its read's.
    std::string settings_refusal(const std::string &path, int err) const;
    // Tells a save that left the settings file at `path` as it was, and what
    // that costs the user now.
    void settings_not_saved(const std::string &path, int err);
    // The one report of a batch's file whose writes did not all read back.
    void ini_batch_failed(const std::string &path, const IniBatch::Unread &unread, int written,
                          int err);
    // The framework's own keys of section "Settings", read at start-up and
    // written by SaveIniSettings.
    struct OwnSetting {
        const char *key;
        int EmsPlugin::*field;
    };
    static const OwnSetting kOwnSettings[];
    void read_own_settings();
    IniBatch::State *ini_batch_ = nullptr;
    std::map<std::string, int> unread_settings_; // kept settings files, to the refusal's errno
    std::set<std::string> told_write_failed_;    // files whose refusal the user was shown
    void tell_refused(const char *format, const char *logged, const std::string &path,
                      const char *reason, const char *consequence);
    std::set<std::string> told_owner_lost_; // files whose lost owner the log has named
    bool finishing_ = false;                // plugin_finish has begun: Eudora is quitting
    QtMessageHandler previous_qt_handler_ = nullptr;
    int shmem_[2] = {0, 0};
};

template <class T> T *EmsPlugin::find() const
{
    for (EmsTranslator *t : translators_)
        if (T *p = dynamic_cast<T *>(t))
            return p;
    for (EmsAttacher *a : attachers_)
        if (T *p = dynamic_cast<T *>(a))
            return p;
    for (EmsSpecial *s : specials_)
        if (T *p = dynamic_cast<T *>(s))
            return p;
    return nullptr;
}
