// EmsPlugin's INI settings: values escaped on the way in and out, keys missing from
// the INI file read from the defaults file, and every write checked by reading it back.

#include "EmsPlugin.h"
#include "profile.h"
#include "settings_caps.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Fixed texts that are never valid values.
const char kDefaultProbe[] = "!@#DEFAULT$%^";
const char kCheckDefault[] = "!@#CHK-DEFAULT$%^";

// IniRead's string form: every value the writer stores within the caps, whole.
const size_t kStringReadSize = settings_caps::kValueBuffer;
const size_t kIntReadSize = 256;
const size_t kReadBackSlack = 18; // read-back buffer beyond the encoded length

// Settings are saved again when Eudora quits: what changed is lost then unless
// the file can be written by that time.
const char kSettingsNotSaved[] =
    "the settings it changes are kept only until Eudora quits, unless the file can be saved "
    "by then";
// At quit the save was the last one.
const char kSettingsLost[] = "the settings it changed are lost, as Eudora is quitting";
// A file that could not be read holds settings that a save would lose.
const char kSettingsKept[] =
    "the settings it changes are not saved until Eudora restarts, so that those the file holds "
    "are not lost";
const char kWriteFailed[] = "the write failed";
const char kOwnSection[] = "Settings"; // the section of the framework's own keys
const char kCheckFailedFormat[] = "IniWrite: Check failed: %s: [%s]%s: %s(%s) != \"%s\"";

bool is_ascii_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every byte but ASCII letters, digits and "_*@." becomes "%" and two lower-case
// hexadecimal digits.
std::string encode(const char *value)
{
    // Its width is the caps' worst escaping: the bounds grow with it.
    static_assert(settings_caps::kEscapedByte == 3, "a byte is escaped as %xx");
    static constexpr char kHexDigits[] = "0123456789abcdef";
    // Written in place: a value may be a kilobyte, and a file thousands of them.
    std::string out(std::strlen(value) * settings_caps::kEscapedByte, '\0');
    char *to = &out[0];
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; ++p) {
        if (is_ascii_alnum(*p) || *p == '_' || *p == '*' || *p == '@' || *p == '.') {
            *to++ = static_cast<char>(*p);
        } else {
            *to++ = '%';
            *to++ = kHexDigits[*p >> 4];
            *to++ = kHexDigits[*p & 0x0f];
        }
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

// In place, the `length` bytes at buf and the NUL after them. Only "%" with two
// hexadecimal digits is decoded; any other "%" stays as it is ("100%" reads
// back as "100%"). Answers the decoded length: a NUL, stored or "%00", is a
// byte of the value like any other, not its end.
size_t decode(char *buf, size_t length)
{
    char *out = buf;
    for (const char *p = buf, *end = buf + length; p < end; ++p) {
        const int hi = p[0] == '%' ? hex_value(static_cast<unsigned char>(p[1])) : -1;
        const int lo = hi >= 0 ? hex_value(static_cast<unsigned char>(p[2])) : -1;
        if (lo >= 0) {
            *out++ = static_cast<char>(hi * 16 + lo);
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    return static_cast<size_t>(out - buf);
}

} // namespace

// The files read in the batch, and the writes to check when it ends (one per
// key: a later write of the same key replaces the earlier one).
struct EmsPlugin::IniBatch::State {
    struct Write {
        std::string path, section, key, encoded, value;
    };
    std::map<std::string, ProfileFile> files;
    std::vector<Write> writes;
    std::map<std::string, size_t> write_at; // path, section and key to its place in writes
    EmsPlugin *plugin = nullptr;            // logs a file that cannot be read

    ProfileFile &file(const std::string &path)
    {
        auto it = files.find(path);
        if (it == files.end()) {
            it = files.emplace(path, ProfileFile()).first;
            // A file there that cannot be read (a FIFO, a device, a runaway file,
            // a refused read) is named in the log; its keys read as missing.
            if (!it->second.load(path.c_str()) && errno != ENOENT && plugin)
                plugin->settings_not_read(path, errno, it->second.load_why());
        }
        return it->second;
    }
};

EmsPlugin::IniBatch::IniBatch(EmsPlugin &plugin) : plugin_(plugin)
{
    if (!plugin_.ini_batch_) {
        state_.reset(new State);
        state_->plugin = &plugin_;
        plugin_.ini_batch_ = state_.get();
    }
}

// Each changed file is written once, then every write is read back from the
// disk. A file that fails is told once, however many of its keys are lost.
EmsPlugin::IniBatch::~IniBatch()
{
    if (!state_)
        return;
    try {
        std::map<std::string, std::pair<int, int>> saved; // path to the answer and errno
        for (auto &entry : state_->files) {
            errno = 0;
            const int kept = entry.second.changed() ? plugin_.settings_kept(entry.first) : 0;
            const int written = kept ? 0 : entry.second.save(entry.first.c_str());
            saved[entry.first] = {written, kept ? kept : errno};
            if (!kept)
                plugin_.owner_not_kept(entry.first, entry.second.owner_lost());
        }
        state_->files.clear();
        std::map<std::string, Unread> unread;
        for (const State::Write &w : state_->writes) {
            std::string back;
            if (plugin_.ini_reads_back(w.section.c_str(), w.key.c_str(), w.encoded, w.value.c_str(),
                                       w.path, back) != ReadBack::different)
                continue;
            Unread &u = unread[w.path];
            if (u.count++ == 0)
                u.first = Unread::First{w.section, w.key, w.encoded, w.value, back};
        }
        for (const auto &entry : unread)
            plugin_.ini_batch_failed(entry.first, entry.second, saved[entry.first].first,
                                     saved[entry.first].second);
    } catch (...) {
        // A report that fails must not leave a destructor; the log has the rest.
    }
    plugin_.ini_batch_ = nullptr;
}

void EmsPlugin::IniBatch::discard()
{
    if (!state_)
        return;
    state_->files.clear();
    state_->writes.clear();
    state_->write_at.clear();
}

int EmsPlugin::ini_get(const char *section, const char *key, const char *def, char *buf, int size,
                       const char *file)
{
    if (ini_batch_)
        return ini_batch_->file(file ? file : "").get(section, key, def, buf, size);
    ProfileFile profile;
    if (!profile.load(file) && errno != ENOENT)
        settings_not_read(file ? file : "", errno, profile.load_why());
    return profile.get(section, key, def, buf, size);
}

void EmsPlugin::settings_not_read(const std::string &path, int err, const std::string &why)
{
    // No file there, or what the writer refuses by itself (a folder, a link
    // loop): nothing to keep, and a save tells it.
    if (err == ENOENT || err == EISDIR || err == ELOOP)
        return;
    if (unread_settings_.emplace(path, err).second)
        log("\tsettings not read: %s: %s\n", path.c_str(), why.c_str());
}

int EmsPlugin::settings_kept(const std::string &path) const
{
    const auto kept = unread_settings_.find(path);
    return kept == unread_settings_.end() ? 0 : kept->second;
}

void EmsPlugin::IniRead(const char *section, const char *key, const char *def, char *buf,
                        unsigned int size, const char *file)
{
    ini_read(section, key, def, buf, size, file);
}

size_t EmsPlugin::ini_read(const char *section, const char *key, const char *def, char *buf,
                           unsigned int size, const char *file)
{
    if (!buf || size == 0)
        return 0;
    if (!file)
        file = ini_file_.c_str();
    const int bufsize = static_cast<int>(std::min<unsigned int>(size, 0x7fffffff));
    const char *probe = size > sizeof kDefaultProbe ? kDefaultProbe : "";
    int copied = ini_get(section, key, probe, buf, bufsize, file);
    // With the empty probe (small buffers) an empty stored value counts as missing.
    if (std::strncmp(buf, probe, size) == 0)
        copied = ini_get(section, key, def, buf, bufsize, defaults_file_.c_str());
    // A stored NUL is counted by the copy; a file not read answers 0 with the
    // default copied.
    return decode(buf, std::max(static_cast<size_t>(copied), std::strlen(buf)));
}

std::string EmsPlugin::ini_read_string(const char *section, const char *key, const char *def,
                                       std::size_t room, const char *file)
{
    std::vector<char> buf(room + 1);
    // Whole, a decoded NUL included, so that the caller can judge it.
    return std::string(buf.data(),
                       ini_read(section, key, def, buf.data(), unsigned(buf.size()), file));
}

std::string EmsPlugin::IniRead(const char *section, const char *key, const char *def,
                               const char *file)
{
    return ini_read_string(section, key, def, kStringReadSize - 1, file);
}

std::string EmsPlugin::IniReadOrLonger(const char *section, const char *key, const char *def,
                                       const char *file)
{
    return ini_read_string(section, key, def, settings_caps::kPastValueBuffer - 1, file);
}

int EmsPlugin::IniReadInt(const char *section, const char *key, int def, const char *file)
{
    char text[16];
    snprintf(text, sizeof text, "%d", def);
    char buf[kIntReadSize];
    IniRead(section, key, text, buf, sizeof buf, file);
    // As atoi reads it, but a number past an int's range is held at its end
    // rather than wrapped: a huge threshold stays above every bound.
    const long value = std::strtol(buf, nullptr, 10);
    return static_cast<int>(
        std::clamp<long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void EmsPlugin::IniWrite(const char *section, const char *key, const char *value, const char *file)
{
    if (!value)
        value = "";
    const std::string path = file ? file : ini_file_;
    const std::string encoded = encode(value);
    if (IniBatch::State *batch = section && key ? ini_batch_ : nullptr) {
        batch->file(path).set(section, key, encoded.c_str());
        const std::string id = path + '\0' + section + '\0' + key;
        const IniBatch::State::Write w{path, section, key, encoded, value};
        auto at = batch->write_at.find(id);
        if (at == batch->write_at.end()) {
            batch->write_at.emplace(id, batch->writes.size());
            batch->writes.push_back(w);
        } else {
            batch->writes[at->second] = w;
        }
        return;
    }
    errno = 0;
    const int kept = settings_kept(path);
    std::string owner_lost;
    const int written =
        kept ? 0 : write_profile_string(section, key, encoded.c_str(), path.c_str(), &owner_lost);
    const int err = kept ? kept : errno;
    owner_not_kept(path, owner_lost);
    ini_check(section, key, encoded, value, path, written, err);
}

EmsPlugin::ReadBack EmsPlugin::ini_reads_back(const char *section, const char *key,
                                              const std::string &encoded, const char *value,
                                              const std::string &path, std::string &back)
{
    const bool kept_before = settings_kept(path) != 0;
    std::vector<char> buf(encoded.size() + kReadBackSlack);
    IniRead(section, key, kCheckDefault, buf.data(), buf.size(), path.c_str());
    back = buf.data();
    if (!kept_before && settings_kept(path)) {
        unread_settings_.erase(path);
        if (ini_batch_)
            ini_batch_->files.erase(path); // the next read-back reads the file again
        return ReadBack::refused;
    }
    return back == value ? ReadBack::same : ReadBack::different;
}

void EmsPlugin::ini_check(const char *section, const char *key, const std::string &encoded,
                          const char *value, const std::string &path, int written, int err)
{
    if (written == 0)
        log_cannot_write(section, key, encoded, path, written, settings_refusal(path, err).c_str());
    std::string back;
    if (ini_reads_back(section, key, encoded, value, path, back) != ReadBack::different)
        return;
    // A write the system refused (for want of permission or room, or for what
    // stands at the file's place) does not stop the filter: the old file is
    // still there, and scoring needs none of these values written. The user is
    // told why, in words. Only a write that reported success and reads back
    // different is a fault of the plug-in's own.
    if (written == 0)
        settings_not_saved(path, err);
    else
        failure(kCheckFailedFormat, path.c_str(), section, key, encoded.c_str(), value,
                back.c_str());
}

// A file the disk refused is one notice in words, as at start-up: the values
// stay in use and the old file stays as it was. A file written whole that does
// not read back is one failure, with the first key that differs.
void EmsPlugin::ini_batch_failed(const std::string &path, const IniBatch::Unread &unread,
                                 int written, int err)
{
    if (written == 0) {
        settings_not_saved(path, err);
        return;
    }
    const IniBatch::Unread::First &w = unread.first;
    failure(kCheckFailedFormat, path.c_str(), w.section.c_str(), w.key.c_str(), w.encoded.c_str(),
            w.value.c_str(), w.back.c_str());
    if (unread.count > 1)
        log("\t%d more settings of %s did not read back\n", unread.count - 1, path.c_str());
}

// The writer's answer in the settings store's own line; the system's reason on
// the line after it.
void EmsPlugin::log_cannot_write(const char *section, const char *key, const std::string &encoded,
                                 const std::string &path, int written, const char *reason)
{
    log("\tCannot write [%s]%s=%s to %s: %d\n", section, key, encoded.c_str(), path.c_str(),
        written);
    log("\t\t%s\n", reason);
}

// A file kept unread was not written at all: the reason is its read's.
std::string EmsPlugin::settings_refusal(const std::string &path, int err) const
{
    if (const int kept = settings_kept(path))
        return std::string("not written over, as it could not be read: ") + std::strerror(kept);
    return err ? std::strerror(err) : kWriteFailed;
}

// Once Eudora is quitting, no later save can keep what changed.
void EmsPlugin::settings_not_saved(const std::string &path, int err)
{
    if (const int kept = settings_kept(path))
        read_failed(path, std::strerror(kept), kSettingsKept);
    else
        write_failed(path, settings_refusal(path, err).c_str(),
                     finishing_ ? kSettingsLost : kSettingsNotSaved);
}

void EmsPlugin::IniWrite(const char *section, const char *key, int value, const char *file)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    IniWrite(section, key, text, file);
}

const EmsPlugin::OwnSetting EmsPlugin::kOwnSettings[] = {
    {"debug", &EmsPlugin::debug_},
    {"debug-count", &EmsPlugin::debug_count_},
};

void EmsPlugin::read_own_settings()
{
    for (const OwnSetting &s : kOwnSettings)
        this->*s.field = IniReadInt(kOwnSection, s.key, 0);
}

void EmsPlugin::SaveIniSettings()
{
    IniBatch batch(*this);
    for (const OwnSetting &s : kOwnSettings)
        IniWrite(kOwnSection, s.key, this->*s.field);
}
