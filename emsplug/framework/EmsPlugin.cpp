// EmsPlugin: construction, the registry of host-facing objects and the
// dispatch of the host's requests to them by 1-based id.

#include "EmsPlugin.h"

#include "EmsAttacher.h"
#include "EmsConfFileAttacher.h"
#include "EmsConfig.h"
#include "EmsSpecial.h"
#include "EmsTranslator.h"
#include "Exception.h"
#include "ISyncMutex.h"
#include "file_reader.h"
#include "mac_shims.h"
#include "mime.h"
#include "rfc822.h"
#include "stdio_file.h"
#include "strhelp.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_sync_filebuf.h>
#include <fstream>
#include <istream>

// Points at the live plug-in so that the static Qt message handler can reach its log; it is null
// when no plug-in is live.
EmsPlugin *EmsPlugin::the_plugin = nullptr;

namespace
{
const int kDebugCounterWrap = 1000; // debug copies are numbered 000 to 999

// A copy of a message handed over, no more than a message's bound of it.
// Throws Exception when it cannot be made.
void copy_message(const char *source, const std::string &base, const char *suffix,
                  const char *header)
{
    copy_file(source, base.c_str(), suffix, header, read_bounds::message);
}
const int kOnRequestContext = 4; // translators run by the user on one message

void qt5_message_handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    // Converts Qt's text to the local 8-bit encoding and passes it to the static handler, which
    // finds the plug-in through the_plugin.
    EmsPlugin::qt_msg_handler(type, msg.toLocal8Bit().constData());
}

char *heap_desc(const std::string &plugin_name, const std::string &item)
{
    // Returns a strdup copy of "name: item" on the C heap, which the info methods store in the
    // host's record.
    return strdup((plugin_name + ": " + item).c_str());
}

template <class T> T *at_id(const std::vector<T *> &list, int id)
{
    // Maps the host's 1-based id onto the list. With three entries, id 3 gives list[2], while ids
    // 0, 4 and any negative id give nullptr.
    if (id < 1 || id > int(list.size()))
        return nullptr;
    return list[id - 1];
}
} // namespace

EmsPlugin::EmsPlugin(const char *name, const char *int_name, const char *description,
                     const QImage &icon32, const QImage &icon16, const char *icon_name,
                     int plugin_id)
    : name_(name ? name : ""), int_name_(int_name ? int_name : ""),
      description_(description ? description : ""), plugin_id_(plugin_id), icon32_(icon32),
      icon16_(icon16), icon_name_(icon_name)
{
    log_mutex_ = ISyncMutex::create();
    // Sets the_plugin before installing the Qt handler, so messages Qt sends from then on reach
    // this plug-in's log. The handler being replaced is kept for the destructor.
    the_plugin = this;
    previous_qt_handler_ = qInstallMessageHandler(qt5_message_handler);
}

EmsPlugin::~EmsPlugin()
{
    // Later destructors may have logged after plugin_finish reopened the log.
    close_log();
    // Puts back the handler that was in place before construction.
    qInstallMessageHandler(previous_qt_handler_);
    // Clears the_plugin only when it still points here, so a later plug-in object that replaced it
    // keeps receiving Qt messages.
    if (the_plugin == this)
        the_plugin = nullptr;
    delete log_mutex_;
}

void EmsPlugin::add(EmsTranslator *t)
{
    // Insertion order fixes each translator's 1-based host id: the first one added answers to id
    // 1.
    translators_.push_back(t);
}

void EmsPlugin::add(EmsAttacher *a)
{
    attachers_.push_back(a);
}

void EmsPlugin::add(EmsSpecial *s)
{
    specials_.push_back(s);
}

void EmsPlugin::set(EmsConfig *c)
{
    // Replaces any earlier hook. A null pointer makes plugin_config return EMSR_OK without doing
    // anything.
    config_ = c;
}

void EmsPlugin::set_idle_time(long period)
{
    idle_period_ = period;
}

EmsTranslator *EmsPlugin::translator_at(int id) const
{
    return at_id(translators_, id);
}

namespace
{
// The host record that names the object: a missing one is the host's error.
template <class R> R *need(R *record, const char *what)
{
    if (!record)
        throw Exception("%s: missing data", what);
    return record;
}
} // namespace

int EmsPlugin::translator_info(emsTranslatorS *trans)
{
    log("ems_translator_info: ");
    // An unknown id throws here instead of returning an error code, unlike attacher_info. The
    // host's flags are the context and flag bits combined with bitwise or.
    EmsTranslator *t = translator_at(trans->id);
    if (!t)
        throw Exception("invalid translator: %d", trans->id);
    trans->type = t->emsType();
    trans->flags = t->emsContext() | t->emsFlags();
    trans->desc = heap_desc(name_, t->description());
    trans->icon = LoadIcon(this, t->icon_name());
    log("id %d (%s, %x)\n", trans->id, t->int_name().c_str(), t->emsContext());
    return EMSR_OK;
}

int EmsPlugin::attacher_info(emsMenuS *menu)
{
    log("ems_attacher_info: ");
    EmsAttacher *a = at_id(attachers_, menu->id);
    // An unknown id is logged and answered with EMSR_INVALID, and the record is left as it was.
    if (!a) {
        log("invalid id %d, ignored\n", menu->id);
        return EMSR_INVALID;
    }
    menu->desc = heap_desc(name_, a->description());
    menu->flags = a->ems_flags();
    log("id %d (%s)\n", menu->id, a->int_name().c_str());
    // Only hosts that report an EMS version above 3 get an icon; for older hosts the icon field is
    // not written.
    if (ems_version_ > 3)
        menu->icon = LoadIcon(this, a->icon_name());
    return EMSR_OK;
}

int EmsPlugin::special_info(emsMenuS *menu)
{
    log("ems_special_info: ");
    EmsSpecial *s = at_id(specials_, menu->id);
    if (!s) {
        // Unlike an unknown attacher, an unknown special goes through failure, not only the log.
        failure("invalid special (%d)", menu->id);
        return EMSR_INVALID;
    }
    menu->desc = heap_desc(name_, s->description());
    menu->flags = s->ems_flags();
    log("id %d (%s)\n", menu->id, s->int_name().c_str());
    if (ems_version_ > 3)
        menu->icon = LoadIcon(this, s->icon_name());
    return EMSR_OK;
}

int EmsPlugin::can_translate(emsTranslatorS *trans, emsDataFileS *in, emsResultStatusS *)
{
    // This method never throws for bad input. Missing records, an unknown id, or any failure
    // recorded so far, whether plug-in wide or by this translator, all answer EMSR_CANT_TRANS.
    if (!trans || !in || !in->header || !in->mimeInfo) {
        log("ems_can_translate: missing data\n");
        return EMSR_CANT_TRANS;
    }
    EmsTranslator *t = translator_at(trans->id);
    if (!t) {
        failure("\tinvalid id %d\n", trans->id);
        return EMSR_CANT_TRANS;
    }
    if (failures_ || t->failed) {
        log("ems_can_translate: %s: failed\n", t->int_name().c_str());
        return EMSR_CANT_TRANS;
    }
    return t->can_translate(in, in->mimeInfo, in->header->rawHeaders);
}

int EmsPlugin::translate_file(emsTranslatorS *trans, emsDataFileS *in, emsProgress progress,
                              emsDataFileS *out, emsResultStatusS *status)
{
    // Missing records throw here, while can_translate answers EMSR_CANT_TRANS for the same case.
    if (!trans || !in || !out)
        throw Exception("ems_translate_file: missing data");
    EmsTranslator *t = translator_at(trans->id);
    if (!t)
        throw Exception("\tinvalid id %d\n", trans->id);
    const bool debug_mode = debug_ != 0;
    if (status) {
        status->error = nullptr;
        status->code = 0;
    }
    // A translator that failed earlier is not run again and gets no fallback copy.
    if (t->failed) {
        failure("\tt->failed is set!\n");
        return EMSR_DATA_UNCHANGED;
    }

    // Null paths become empty strings, so the reader, the writer and the copies below always get a
    // valid C string.
    const char *in_path = in->file ? in->file : "";
    const char *out_path = out->file ? out->file : "";
    // The host may hand over a file without headers or content type.
    const char *raw_headers = in->header && in->header->rawHeaders ? in->header->rawHeaders : "";
    std::string subject;
    // The subject, cut to the shown length and defaulted when absent, is what progress_data points
    // into, so subject must stay alive while the translator runs.
    rfc822_extract_header_val_cut(raw_headers, "Subject:", "No subject", kRFC822_ShownLength,
                                  subject);
    emsProgressDataS progress_data{emsProgressDataS::kSize, -1, &subject[0]};

    std::string debug_base;
    if (debug_mode) {
        // Both debug copies of one message share a number. With count 7, the input goes to
        // work_dir/007-eud.txt and the output to work_dir/007-out.txt.
        debug_base = strprintf("%s/%03d", t->work_dir().c_str(), next_debug_count());
        debug_copy(in_path, debug_base, "-eud.txt", raw_headers);
    }

    // A type the translator made for an answer that is then dropped is freed here;
    // what the caller put in the record is not ours.
    emsMIMEtypeS *const given_type = out->mimeInfo;
    // Frees the out record's MIME type only when it differs from the one the caller put in, then
    // clears the field in both cases, so the record does not keep a freed pointer.
    auto drop_out_type = [out, given_type] {
        if (out->mimeInfo != given_type)
            free_mime_type(out->mimeInfo);
        out->mimeInfo = nullptr;
    };

    std::string error;
    int result;
    try {
        // An Exception from the translator counts against it and becomes EMSR_DATA_UNCHANGED, so
        // the fallback copy below still runs.
        result = t->translate(in_path, out_path, in->header, progress, &progress_data, out, &error);
    } catch (const Exception &e) {
        ++t->failed;
        log("translator exception: %s\n", e.c_str());
        result = EMSR_DATA_UNCHANGED;
    }

    // Translators in the on-request context skip the fallback copy and pass EMSR_DATA_UNCHANGED
    // back as it is.
    if (result == EMSR_DATA_UNCHANGED && t->emsContext() != kOnRequestContext) {
        // An unreadable input must not become an empty output: the host keeps its
        // message. It is read through the file reader, so that a FIFO or device
        // handed over never holds the host, and one that grows past a message's
        // bound while it is copied is no message.
        FileReader reader(in_path, read_bounds::message);
        FilePtr in_file = reader.stdio();
        if (!in_file)
            log("cannot read %s: %s\n", in_path, reader.why().c_str());
        if (in_file) {
            __gnu_cxx::stdio_sync_filebuf<char> buffer(in_file.get());
            std::istream input(&buffer);
            StdioFileWriter output(out_path);
            if (output.get()) {
                // Any type the translator left on the record is dropped before the copy writes
                // into the same record.
                drop_out_type();
                try {
                    rfc822_to_eudora(t->mime_tag(), out, input, output.get());
                    // A read error ends the stream just as end of file does; without this check, a
                    // truncated copy would count as success.
                    if (ferror(in_file.get()))
                        throw Exception("cannot read %s: %s\n", in_path, strerror(errno));
                    result = EMSR_OK;
                } catch (const Exception &e) {
                    log("failed to copy on EMSR_DATA_UNCHANGED: %s", e.c_str());
                }
                // Only a complete copy is committed. A non-zero commit result is an errno value;
                // it is logged and turns the answer back into EMSR_DATA_UNCHANGED.
                if (result == EMSR_OK) {
                    if (const int err = output.commit()) {
                        log("failed to copy on EMSR_DATA_UNCHANGED: cannot write %s: %s\n",
                            out_path, strerror(err));
                        result = EMSR_DATA_UNCHANGED;
                    }
                }
            }
        }
    }
    // Whichever path led to EMSR_DATA_UNCHANGED, no type made for the dropped answer stays on the
    // record.
    if (result == EMSR_DATA_UNCHANGED)
        drop_out_type();

    // The output copy carries the translator's error text in the place where the input copy
    // carries the headers.
    if (debug_mode)
        debug_copy(out_path, debug_base, "-out.txt", error.c_str());

    // A non-zero value here can only come from this call, since a translator that had already
    // failed returned above. The input is kept under a fresh number in the work folder and listed
    // for the support message.
    if (t->failed) {
        std::string base = strprintf("%s/%03d", t->work_dir().c_str(), next_debug_count());
        // Without the copy the failure is still reported, and nothing missing is attached.
        try {
            copy_message(in_path, base, "-eud.txt", raw_headers);
            // The copy is listed only when find returns a support attacher; otherwise it stays in
            // the work folder alone.
            if (EmsConfFileAttacher *attacher = find<EmsConfFileAttacher>())
                attacher->add_file((base + "-eud.txt").c_str());
        } catch (const Exception &e) {
            log("%s\n", e.c_str());
        }
        failure("\tcurrent message: %s", base.c_str());
    }

    close_log();
    return result;
}

void EmsPlugin::debug_copy(const char *source, const std::string &base, const char *suffix,
                           const char *header)
{
    // A copy for the developer: the message goes on without it.
    try {
        copy_message(source, base, suffix, header);
    } catch (const Exception &e) {
        log("debug copy not made: %s\n", e.c_str());
    }
}

int EmsPlugin::attacher_hook(emsMenuS *menu, char *folder, long *count, emsDataFileS ***files)
{
    // A missing menu record throws through need, while an unknown id is only logged and answered
    // with EMSR_INVALID.
    EmsAttacher *a = at_id(attachers_, need(menu, "ems_attacher_hook")->id);
    if (!a) {
        log("ems_attacher_hook: invalid id %d, ignored\n", menu->id);
        return EMSR_INVALID;
    }
    return a->go(menu, folder, count, files);
}

int EmsPlugin::special_hook(emsMenuS *menu)
{
    EmsSpecial *s = at_id(specials_, need(menu, "ems_special_hook")->id);
    if (!s) {
        failure("invalid special (%d)", menu->id);
        return EMSR_INVALID;
    }
    return s->go(menu);
}

int EmsPlugin::plugin_config(emsMailConfigS *config)
{
    if (config_)
        return config_->go(config);
    return EMSR_OK;
}

int EmsPlugin::idle(emsIdleDataS *)
{
    // Any idle request from the host ends in an Exception.
    throw Exception("EmsPlugin::idle");
}

int EmsPlugin::score_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                          emsJunkScoreS *score, emsResultStatusS *status)
{
    // After any recorded failure, junk scoring refuses: the refusal text goes into status and the
    // host gets EMSR_UNKNOWN_FAIL instead of a score.
    EmsTranslator *t = translator_at(need(trans, "ems_score_junk")->id);
    if (!t)
        throw Exception("\tinvalid id %d\n", trans->id);
    if (failures_ || t->failed) {
        log("ems_score_junk: %s: failed\n", t->int_name().c_str());
        tell_refusal(status, refusal_text());
        return EMSR_UNKNOWN_FAIL;
    }
    return t->score_junk(trans, junk, msg, score, status);
}

int EmsPlugin::user_mark_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                              emsJunkScoreS *score, emsResultStatusS *status)
{
    // Uses the same refusal as score_junk, here for the user's own junk marks.
    EmsTranslator *t = translator_at(need(trans, "ems_user_mark_junk")->id);
    if (!t)
        throw Exception("\tinvalid id %d\n", trans->id);
    if (failures_ || t->failed) {
        log("ems_user_mark_junk: %s: failed\n", t->int_name().c_str());
        tell_refusal(status, refusal_text());
        return EMSR_UNKNOWN_FAIL;
    }
    return t->user_mark_junk(trans, junk, msg, score, status);
}

void EmsPlugin::tell_refusal(emsResultStatusS *status, const std::string &why)
{
    // Keeps an error that is already set, so the first reason given wins. A null status is
    // skipped.
    if (status && !status->error)
        status->error = strdup(why.c_str()); // the host frees it
}

int EmsPlugin::eudora_mode_notification(emsEudoraModeNotificationDataS *)
{
    return EMSR_OK;
}

int EmsPlugin::plugin_init()
{
    return 0;
}

const std::string &EmsPlugin::eu_install_dir() const
{
    return eu_install_dir_;
}

const std::string &EmsPlugin::install_dir() const
{
    return install_dir_;
}

const std::string &EmsPlugin::config_dir() const
{
    return config_dir_;
}

const std::string &EmsPlugin::eu_prefs_file() const
{
    return eu_prefs_file_;
}

const std::string &EmsPlugin::name() const
{
    return name_;
}

const std::string &EmsPlugin::int_name() const
{
    return int_name_;
}

const std::string &EmsPlugin::description() const
{
    return description_;
}

const std::string &EmsPlugin::mail_dir() const
{
    return mail_dir_;
}

const std::string &EmsPlugin::mailbox_dir() const
{
    return mailbox_dir_;
}

const std::string &EmsPlugin::plugin_dir() const
{
    return plugin_dir_;
}

const QImage &EmsPlugin::icon32() const
{
    return icon32_;
}

const QImage &EmsPlugin::icon16() const
{
    return icon16_;
}

int EmsPlugin::ems_version() const
{
    return ems_version_;
}

int EmsPlugin::eu_window() const
{
    // Reads through the host's pointer on every call, so the current window is returned; the
    // result is 0 when no pointer was given.
    return eu_window_ptr_ ? *eu_window_ptr_ : 0;
}

namespace
{
// The counter comes from the settings file, so any int: brought into the wrap's range.
int debug_count_in_range(int count, int wrap)
{
    // Maps any int into 0..wrap-1, negatives included. With wrap 1000, -7 gives (-7 + 1000) % 1000
    // = 993, and 2500 gives (500 + 1000) % 1000 = 500.
    return (count % wrap + wrap) % wrap;
}
} // namespace

int EmsPlugin::next_debug_count()
{
    // Returns the current number and stores the next one, wrapping 999 to 0. A stored -7 returns
    // 993 and stores 994.
    const int n = debug_count_in_range(debug_count_, kDebugCounterWrap);
    debug_count_ = (n + 1) % kDebugCounterWrap;
    return n;
}

int EmsPlugin::previous_debug_count() const
{
    // Gives the number next_debug_count returned last: a stored 0 gives 999 and a stored 5 gives
    // 4.
    return (debug_count_in_range(debug_count_, kDebugCounterWrap) + kDebugCounterWrap - 1) %
           kDebugCounterWrap;
}

void EmsPlugin::qt_msg_handler(QtMsgType type, const char *msg)
{
    // Being static lets this sit behind the plain function Qt calls. Messages that arrive while no
    // plug-in is live are dropped.
    EmsPlugin *p = the_plugin;
    if (!p)
        return;
    switch (type) {
    case QtDebugMsg:
        p->log("Qt Debug: %s\n", msg);
        break;
    case QtWarningMsg:
        p->log("Qt %s: %s\n", "Warning", msg);
        break;
    case QtCriticalMsg:
        p->log("Qt %s: %s\n", "Critical", msg);
        break;
    case QtFatalMsg:
        p->log("Qt %s: %s\n", "Fatal", msg);
        break;
    // Message types not listed above, such as info messages, are not logged.
    default:
        break;
    }
}

int EmsPlugin::ems_allocate(void **p, unsigned long size)
{
    *p = std::malloc(size);
    // Returns 0 on success and 1 when malloc returns null, which malloc may also do for a size of
    // 0.
    return *p ? 0 : 1;
}

void EmsPlugin::shmem_open()
{
    shmem_[0] = 0;
    shmem_[1] = 0;
}

// Has nothing to release, since shmem_open only zeroes two entries.
void EmsPlugin::shmem_close() {}
