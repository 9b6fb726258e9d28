// Profile files on plain files. Every call opens, reads or rewrites and closes the
// file; nothing is kept in memory between calls. A rewrite goes through a file
// beside the file (beside a link's target) and a rename, so a reader sees the
// old file or the new one.

#include "profile.h"
#include "stdio_file.h"
#include "strhelp.h"
#include "write_all.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const size_t kReadPiece = 65536;
// The name a finished rewrite takes beside the file before its rename over it:
// the file's name, a point and six letters or digits.
const char kTempSuffix[] = ".XXXXXX";
const char kNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int kNameTries = 100;
// Settings hold mail addresses and rules: the owner's alone.
const mode_t kPrivateMode = 0600;

std::string header_line(const char *section)
{
    return std::string("[") + section + "]";
}

// A setting line splits at its last "=": the key is what comes before it. Lines
// without "=" have no key.
bool key_of(const std::string &line, std::string &key)
{
    const std::string::size_type eq = line.rfind('=');
    if (eq == std::string::npos)
        return false;
    key.assign(line, 0, eq);
    return true;
}

int copy_out(const char *text, char *buf, int size)
{
    if (!buf || size < 1)
        return 0;
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
    std::memmove(buf, text, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

// Keeps the first failure's errno across the clean-up that follows it.
class SavedErrno
{
public:
    SavedErrno() : err_(errno) {}
    ~SavedErrno() { errno = err_; }

private:
    int err_;
};

std::string folder_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A descriptor closed when its owner goes; close_checked for the close whose
// answer counts.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            SavedErrno keep;
            close(fd_);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    bool close_checked()
    {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

// Gives the open file its mode and every byte.
bool fill(const Descriptor &fd, const std::string &bytes, mode_t mode)
{
    return fchmod(fd.get(), mode) == 0 && write_all(fd.get(), bytes.data(), bytes.size());
}

// Names the unnamed file `path`; linkat never replaces a file already there.
bool give_name(const Descriptor &fd, const std::string &path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Names the unnamed file beside `path` with a name nobody uses yet. The name
// needs no secrecy, as linkat never takes one in use: the clock and the
// process pick it, with nothing to open or to fail.
bool name_beside(const Descriptor &fd, const std::string &path, std::string &named)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::minstd_rand pick(static_cast<std::minstd_rand::result_type>(now ^ getpid()));
    std::uniform_int_distribution<size_t> letter(0, sizeof kNameLetters - 2);
    for (int i = 0; i < kNameTries; ++i) {
        named = path + kTempSuffix;
        for (size_t at = path.size() + 1; at < named.size(); ++at)
            named[at] = kNameLetters[letter(pick)];
        if (give_name(fd, named))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

enum class Saved { done, failed, no_unnamed_file };

// The bytes go into an unnamed file in the folder, which is named only once it
// holds them all: a save cut short, even by a kill, leaves nothing behind. A
// new file takes its name at once; a replacing one takes a free name beside
// the file and is renamed over it. no_unnamed_file where the file system has
// none, or no /proc to name them by.
Saved save_unnamed(const std::string &path, const std::string &bytes, mode_t mode, bool replacing)
{
    const std::string folder = folder_of(path);
    Descriptor fd(open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                       kPrivateMode));
    if (fd.get() < 0)
        return Saved::no_unnamed_file;
    if (!fill(fd, bytes, mode))
        return Saved::failed;
    std::string named = path;
    if (!(replacing ? name_beside(fd, path, named) : give_name(fd, path)))
        return errno == EEXIST ? Saved::failed : Saved::no_unnamed_file;
    if (!replacing)
        return Saved::done;
    if (rename(named.c_str(), path.c_str()) == 0)
        return Saved::done;
    // Named by linkat above, which never names a file already there.
    SavedErrno keep;
    unlink(named.c_str());
    return Saved::failed;
}

// A file that does not exist yet: created for the owner alone, never over an
// existing one.
int create_new(const std::string &file, const std::string &bytes)
{
    const Saved saved = save_unnamed(file, bytes, kPrivateMode, false);
    if (saved != Saved::no_unnamed_file)
        return saved == Saved::done ? 1 : 0;
    Descriptor fd(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode));
    if (fd.get() < 0)
        return 0;
    if (fill(fd, bytes, kPrivateMode) && fd.close_checked())
        return 1;
    // Made by the open above, which never opens a file already there.
    SavedErrno keep;
    unlink(file.c_str());
    return 0;
}

// A file its owner made read-only (no write permission for anyone) stays as it
// is even for a user whom the system would let write it; the rename that
// replaces it needs only the folder's permission, so the file's own is asked here.
bool may_replace(const char *file, const struct stat &st)
{
    if ((st.st_mode & 0222) == 0) {
        errno = EACCES;
        return false;
    }
    return access(file, W_OK) == 0;
}

int replaceable(const char *file)
{
    struct stat st;
    return stat(file, &st) == 0 && may_replace(file, st) ? 1 : 0;
}

// Written beside the file with its mode and renamed over it.
int replace(const std::string &file, const std::string &bytes)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !may_replace(file.c_str(), st))
        return 0;
    const mode_t mode = st.st_mode & 07777;
    const Saved saved = save_unnamed(file, bytes, mode, true);
    if (saved != Saved::no_unnamed_file)
        return saved == Saved::done ? 1 : 0;
    std::string temp = file + kTempSuffix;
    Descriptor fd(mkstemp(&temp[0]));
    if (fd.get() < 0)
        return 0;
    if (fill(fd, bytes, mode) && fd.close_checked() && rename(temp.c_str(), file.c_str()) == 0)
        return 1;
    // Made by mkstemp above, which never opens a file already there.
    SavedErrno keep;
    unlink(temp.c_str());
    return 0;
}

// Only a plain file is read: a FIFO would block the host and a device might
// never end. Opened without blocking, so that the test itself cannot wait.
FILE *open_regular(const char *file)
{
    const int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err) {
        close(fd);
        errno = err;
        return nullptr;
    }
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        SavedErrno keep;
        close(fd);
    }
    return f;
}

} // namespace

bool ProfileFile::load(const char *file)
{
    lines_.clear();
    headers_.clear();
    sections_.clear();
    changed_ = false;
    complete_ = false;
    crlf_ = false;
    FilePtr f(file ? open_regular(file) : nullptr);
    opened_ = f != nullptr;
    if (!f) {
        load_error_ = file ? errno : EINVAL;
        exists_ = load_error_ != ENOENT;
        errno = load_error_;
        return false;
    }
    exists_ = true;
    std::string bytes;
    char piece[kReadPiece];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f.get())) > 0)
        bytes.append(piece, n);
    // What could be read is looked up; a file that could not be read whole is
    // never replaced, or its unread settings would be lost.
    complete_ = !ferror(f.get());
    load_error_ = complete_ ? 0 : errno;
    parse(bytes);
    return true;
}

// Lines end at LF or CR LF, neither part of them: a file written on another
// system reads as its writer meant it. A final line without a line end still
// counts, and every byte value (0xFF included) is data. Each line is written
// back with its own line end, and a new one with the file's first.
void ProfileFile::parse(const std::string &bytes)
{
    lines_.clear();
    headers_.clear();
    sections_.clear();
    const size_t first_lf = bytes.find('\n');
    crlf_ = first_lf != std::string::npos && first_lf > 0 && bytes[first_lf - 1] == '\r';
    size_t at = 0;
    while (at < bytes.size()) {
        size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos)
            lf = bytes.size();
        const bool cr = lf > at && bytes[lf - 1] == '\r';
        const bool ended = lf < bytes.size();
        // A final line without a line end is given the file's.
        lines_.push_back(TextLine{bytes.substr(at, lf - at - cr), ended ? cr : cr || crlf_});
        at = lf + 1;
    }
    for (Line it = lines_.begin(); it != lines_.end(); ++it)
        if (!it->text.empty() && it->text[0] == '[')
            headers_.emplace(it->text, it);
}

std::string ProfileFile::text() const
{
    std::string out;
    for (const TextLine &line : lines_)
        out.append(line.text).append(line.crlf ? "\r\n" : "\n");
    return out;
}

ProfileFile::Section *ProfileFile::section(const std::string &header)
{
    auto found = sections_.find(header);
    if (found != sections_.end())
        return &found->second;
    auto h = headers_.find(header);
    if (h == headers_.end())
        return nullptr;
    Section s;
    Line it = std::next(h->second);
    std::string key;
    for (; it != lines_.end() && !it->text.empty(); ++it)
        if (key_of(it->text, key))
            s.keys.emplace(key, it);
    s.end = it;
    return &sections_.emplace(header, std::move(s)).first->second;
}

bool ProfileFile::find(const char *section_name, const char *key, std::string &value)
{
    if (!section_name || !key)
        return false;
    Section *s = section(header_line(section_name));
    if (!s)
        return false;
    auto k = s->keys.find(key);
    if (k == s->keys.end())
        return false;
    value.assign(k->second->text, std::strlen(key) + 1, std::string::npos);
    return true;
}

int ProfileFile::get(const char *section_name, const char *key, const char *def, char *buf,
                     int size)
{
    if (!def)
        def = "";
    // A file that could not be opened has nothing in it until a set.
    if (!opened_ && lines_.empty()) {
        copy_out(def, buf, size);
        return 0;
    }
    std::string value;
    if (find(section_name, key, value))
        return copy_out(value.c_str(), buf, size);
    return copy_out(def, buf, size);
}

void ProfileFile::set(const char *section_name, const char *key, const char *value)
{
    const std::string setting = std::string(key) + "=" + (value ? value : "");
    const std::string header = header_line(section_name);
    std::string parsed;
    key_of(setting, parsed);
    // A line that would not read back as this key, or that holds a line end or
    // may be a header, changes the file's structure: it is indexed afresh.
    const bool plain = parsed == key && setting[0] != '[' &&
                       setting.find_first_of("\r\n") == std::string::npos &&
                       header.find_first_of("\r\n") == std::string::npos;

    Section *s = section(header);
    if (!s) {
        // No leading empty line in a file that the first write creates.
        if (exists_ || !lines_.empty()) {
            const Line blank = lines_.insert(lines_.end(), TextLine{std::string(), crlf_});
            for (auto &entry : sections_)
                if (entry.second.end == lines_.end())
                    entry.second.end = blank;
        }
        const Line head = lines_.insert(lines_.end(), TextLine{header, crlf_});
        const Line line = lines_.insert(lines_.end(), TextLine{setting, crlf_});
        headers_.emplace(header, head);
        Section added;
        added.end = lines_.end();
        added.keys.emplace(parsed, line);
        sections_.emplace(header, std::move(added));
    } else {
        auto k = s->keys.find(key);
        if (k != s->keys.end()) {
            // The line keeps its own line end.
            if (k->second->text == setting)
                return;
            k->second->text = setting;
        } else {
            // Every section that ends where this one does holds the new line too.
            const Line end = s->end;
            const Line line = lines_.insert(end, TextLine{setting, crlf_});
            for (auto &entry : sections_)
                if (entry.second.end == end)
                    entry.second.keys.emplace(parsed, line);
        }
    }
    changed_ = true;
    if (!plain)
        parse(text());
}

int ProfileFile::save(const char *file)
{
    if (!file) {
        errno = EINVAL;
        return 0;
    }
    // Nothing to write; a read-only file still answers that it was not written.
    if (!changed_)
        return opened_ ? replaceable(link_target(file).c_str()) : 1;
    if (exists_ && !complete_) {
        errno = load_error_ ? load_error_ : EIO;
        return 0;
    }
    const std::string target = link_target(file);
    const int ok = opened_ ? replace(target, text()) : create_new(target, text());
    if (ok) {
        changed_ = false;
        opened_ = exists_ = complete_ = true;
    }
    return ok;
}

int GetPrivateProfileString(const char *section, const char *key, const char *def, char *buf,
                            int size, const char *file)
{
    ProfileFile profile;
    profile.load(file);
    return profile.get(section, key, def, buf, size);
}

int GetPrivateProfileInt(const char *section, const char *key, int def, const char *file)
{
    ProfileFile profile;
    std::string value;
    if (!profile.load(file) || !profile.find(section, key, value) || value.empty())
        return def;
    const std::string::size_type digits = value.find_first_not_of("0123456789");
    return std::atoi(value.substr(0, digits).c_str());
}

int WritePrivateProfileString(const char *section, const char *key, const char *value,
                              const char *file)
{
    if (!section || !key || !file)
        return 0;
    ProfileFile profile;
    // A file that exists but cannot be opened is kept: replacing it would lose
    // every setting in it.
    if (!profile.load(file) && errno != ENOENT)
        return 0;
    profile.set(section, key, value);
    return profile.save(file);
}

int WritePrivateProfileInt(const char *section, const char *key, int value, const char *file)
{
    return WritePrivateProfileString(section, key, std::to_string(value).c_str(), file);
}
