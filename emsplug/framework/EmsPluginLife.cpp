// EmsPlugin: start-up (folders, log rotation and header, debug keys, the
// registered objects' start-up), shutdown, the log writer and make_directory.

#include "EmsPlugin.h"

#include "EmsAttacher.h"
#include "EmsConfig.h"
#include "EmsSpecial.h"
#include "EmsTranslator.h"
#include "Exception.h"
#include "ISyncMutex.h"
#include "file_rules.h"
#include "mac_shims.h"
#include "strhelp.h"
#include "win_ems.h"

#include <CoreFoundation/CoreFoundation.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
const off_t kLogRotateSize = 256000; // bytes; larger logs are moved to ".old"
const int kLogLineSize = 10240;      // at most 10,238 characters reach the log per call
const int kPathBufferSize = 1024;

// Shared by every thread and object: a line begun by one call is ended by a later one.
std::atomic<bool> at_line_start{true};

std::string formed_identifier(const std::string &int_name)
{
    std::string id = EMS_VENDOR_PREFIX;
    for (char c : int_name)
        id += ascii_lower(c);
    return id;
}

// The product's own bundle carries the plug-in identifier instead.
std::string bundle_identifier(const std::string &int_name)
{
    std::string id = formed_identifier(int_name);
    return id == formed_identifier(EMS_PRODUCT_INT_NAME) ? EMS_PLUGIN_BUNDLE_ID : id;
}

// The file-system path of a bundle; false when any step fails.
bool bundle_path(CFBundleRef bundle, std::string &path)
{
    if (!bundle)
        return false;
    CFURLRef url = CFBundleCopyBundleURL(bundle);
    if (!url)
        return false;
    UInt8 buf[kPathBufferSize];
    bool ok = CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf);
    CFRelease(url);
    if (ok)
        path = reinterpret_cast<const char *>(buf);
    return ok;
}

// The configuration folder less its last two components.
std::string mail_folder_of(const std::string &config)
{
    if (std::count(config.begin(), config.end(), '/') < 2)
        throw Exception("cannot find the mail folder: the configuration folder \"%s\" has "
                        "fewer than two \"/\"",
                        config.c_str());
    std::string mail = config.substr(0, config.rfind('/'));
    return mail.substr(0, mail.rfind('/'));
}

// Only the plug-in's own file is rotated, and only over an old log of its own:
// a log or an old log that is a link, a folder or anything else was put there
// by someone else and stays as it is. Answers 0, or why the log cannot move.
int move_log(const std::string &path)
{
    if (const int err = own_file(path))
        return err;
    return rename_file(path, path + ".old");
}

// At start a log larger than the bound is moved; the bound of a session is
// EmsPlugin::bound_log's.
void rotate_log(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLogRotateSize)
        move_log(path);
}

// The start of a log line: the seconds within the hour and the milliseconds.
// Answers the bytes written.
constexpr off_t kStampBytes = 10; // what put_stamp writes

off_t put_stamp(FILE *f)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return std::max(0, fprintf(f, "%04d.%03d: ", int(tv.tv_sec % 3600), int(tv.tv_usec / 1000)));
}

// Roots of every kind are never created.
bool is_root(const std::string &p)
{
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    if (p.empty() || p == "/" || p == "\\")
        return true;
    if (p.size() == 2 && p[1] == ':')
        return true;
    if (p.size() == 3 && p[1] == ':' && sep(p[2]))
        return true;
    if (p.size() >= 2 && sep(p[0]) && sep(p[1]))
        return p.find_first_of("/\\", 2) == std::string::npos;
    return false;
}
} // namespace

int EmsPlugin::plugin_init(short host_version, emsMailConfigS *config, emsPluginInfoS *info)
{
    ems_version_ = host_version;

    config_dir_ = config->configDir ? config->configDir : "";
    mail_dir_ = mail_folder_of(config_dir_);
    mailbox_dir_ = mail_dir_ + "/Mail Folder";
    eu_prefs_file_ = mail_dir_ + "/Eudora Settings";

    const std::string id = bundle_identifier(int_name_);
    CFStringRef id_ref =
        CFStringCreateWithCString(kCFAllocatorDefault, id.c_str(), kCFStringEncodingUTF8);
    bool found = id_ref && bundle_path(CFBundleGetBundleWithIdentifier(id_ref), install_dir_);
    if (id_ref)
        CFRelease(id_ref);
    if (!found)
        throw Exception("cannot retrieve instdir for %s", id.c_str());
    if (!bundle_path(CFBundleGetMainBundle(), eu_install_dir_))
        throw Exception("cannot retrieve eudir");
    plugin_dir_ = eu_install_dir_ + "/Contents/MacOS/Eudora Stuff";

    ini_file_ = config_dir_ + "/" + int_name_ + ".ini";
    defaults_file_ = install_dir_ + "/" + int_name_ + "/Default.ini";
    log_path_ = config_dir_ + "/" + int_name_ + ".log";

    rotate_log(log_path_);
    log("%s\n", description_.c_str());
    const time_t now = time(nullptr);
    char when[64];
    log("%s", ctime_r(&now, when));
    log("Addresses: 0x%08lx, 0x%08lx\n",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&win_ems_plugin_version)),
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&::read)));

    if (const emsCallBackS *cb = config->callBacks) {
        // The size word counts 32-bit host entries; copy no more than our table holds.
        int entries = (cb->size - int32_t(sizeof(int32_t))) / 4;
        entries = entries < 0                        ? 0
                  : entries > emsCallBackS::kEntries ? emsCallBackS::kEntries
                                                     : entries;
        callbacks_ = emsCallBackS{};
        callbacks_.size = cb->size;
        static_assert(sizeof(emsCallBackS) == offsetof(emsCallBackS, cb01) +
                                                  emsCallBackS::kEntries * sizeof(emsUnusedCB),
                      "the entries follow each other");
        std::memcpy(&callbacks_.cb01, &cb->cb01, entries * sizeof(emsUnusedCB));
    }

    log("ems_plugin_init: %d, %s, %s, %s\n", ems_version_, eu_install_dir_.c_str(),
        install_dir_.c_str(), config_dir_.c_str());

    read_own_settings();

    if (int rc = plugin_init())
        return rc;

    for (EmsTranslator *t : translators_)
        t->plugin_init();
    for (EmsAttacher *a : attachers_)
        a->plugin_init();
    for (EmsSpecial *s : specials_)
        s->plugin_init();
    if (config_)
        config_->plugin_init();

    info->numTrans = int32_t(translators_.size());
    info->numAttach = int32_t(attachers_.size());
    info->numSpecials = int32_t(specials_.size());
    info->desc = strdup(description_.c_str());
    info->id = plugin_id_;
    if (info->size > 36)
        info->idleTimeFreq = int32_t(idle_period_);
    info->icon = LoadIcon(this, icon_name_);
    return 0;
}

int EmsPlugin::plugin_finish()
{
    log("ems_plugin_finish\n");
    finishing_ = true;
    SaveIniSettings();
    for (EmsTranslator *t : translators_)
        delete t;
    translators_.clear();
    for (EmsAttacher *a : attachers_)
        delete a;
    attachers_.clear();
    for (EmsSpecial *s : specials_)
        delete s;
    specials_.clear();
    log("\n");
    close_log();
    return 0;
}

void EmsPlugin::log(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vlog(fmt, ap);
    va_end(ap);
}

void EmsPlugin::vlog(const char *fmt, va_list ap)
{
    std::vector<char> line(kLogLineSize); // off the stack: a host's may be small
    char *text = line.data();
    vsnprintf(text, kLogLineSize - 1, fmt, ap);
    text[kLogLineSize - 1] = '\0';

    ISyncMutex::Lock hold(log_mutex_);
    const size_t len = strlen(text);
    const bool stamped = at_line_start && strcmp(text, "\n") != 0;
    const off_t piece = static_cast<off_t>(len) + (stamped ? kStampBytes : 0);
    if (!open_log())
        return;
    // Bounded before each piece, whether or not it ends a line, so that no
    // byte takes the log past its bound.
    if (log_written_ > 0 && log_written_ + piece > kLogRotateSize) {
        bound_log();
        if (!open_log())
            return;
    }
    if (stamped) {
        log_written_ += put_stamp(log_file_);
        at_line_start = false;
    }
    log_written_ += static_cast<off_t>(fwrite(text, 1, len, log_file_));
    // Flushed line by line: a line built from several calls is one write.
    if (len > 0 && text[len - 1] == '\n') {
        fflush(log_file_);
        at_line_start = true;
    }
}

bool EmsPlugin::open_log()
{
    if (log_stopped_)
        return false;
    if (log_file_)
        return true;
    if (log_path_.empty())
        return false;
    log_file_ = open_append(log_path_, "a+b");
    if (!log_file_)
        return false;
    // The start has judged the log it opens first; a log reopened within the
    // session (it is closed after each message) counts what it holds.
    struct stat st;
    log_written_ = log_reopens_ && fstat(fileno(log_file_), &st) == 0 ? st.st_size : 0;
    log_reopens_ = true;
    return true;
}

// A session that writes much (an engine that floods its standard error) moves
// the log to ".old" before it writes more than a start lets a log hold, and
// goes on in a fresh log, which begins with one line that says why. A log that cannot move stops
// instead, with one line that says why.
void EmsPlugin::bound_log()
{
    if (!log_move_error_) {
        log_move_error_ = move_log(log_path_);
        if (!log_move_error_) {
            fclose(log_file_);
            log_file_ = nullptr;
            if (!open_log())
                return;
            log_written_ += put_stamp(log_file_);
            log_written_ += std::max(
                0, fprintf(log_file_,
                           "log moved to %s.old: this session logs more than %ld bytes, and "
                           "each log it fills is moved there in turn\n",
                           log_path_.c_str(), static_cast<long>(kLogRotateSize)));
            return;
        }
    }
    if (!at_line_start)
        fputc('\n', log_file_); // the stop line is a line of its own
    put_stamp(log_file_);
    fprintf(log_file_,
            "log stopped: %s would pass %ld bytes, and cannot be moved to %s.old (%s); nothing "
            "more is logged until Eudora restarts\n",
            log_path_.c_str(), static_cast<long>(kLogRotateSize), log_path_.c_str(),
            strerror(log_move_error_));
    fclose(log_file_);
    log_file_ = nullptr;
    log_stopped_ = true;
}

void EmsPlugin::close_log()
{
    ISyncMutex::Lock hold(log_mutex_);
    if (log_file_) {
        fclose(log_file_);
        log_file_ = nullptr;
    }
}

bool EmsPlugin::log_is_open() const
{
    ISyncMutex::Lock hold(log_mutex_);
    return log_file_ != nullptr;
}

int EmsPlugin::make_directory(const char *path)
{
    const std::string p = path ? path : "";
    if (is_root(p)) {
        log("make_directory(%s): root\n", p.c_str());
        return 0;
    }
    struct stat st;
    if (stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        throw Exception("make_directory(%s): exists, mode 0%o\n", p.c_str(),
                        unsigned(st.st_mode & 0xffff));
    }
    if (make_folder(p, 0755) == 0) {
        log("make_directory(%s): created\n", p.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        log("make_directory(%s): mkdir says it exists\n", p.c_str());
        return 0;
    }
    std::string::size_type cut = p.rfind('/');
    if (cut == std::string::npos)
        cut = p.rfind('\\');
    if (cut != std::string::npos && cut > 0)
        make_directory(p.substr(0, cut).c_str());
    if (make_folder(p, 0755) == 0) {
        log("make_directory(%s): created\n", p.c_str());
        return 0;
    }
    throw Exception("make_directory(%s): failed (%d)\n", p.c_str(), errno);
}
