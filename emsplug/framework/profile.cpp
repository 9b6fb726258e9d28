// Profile files on plain files. Every call opens, reads or rewrites and closes the
// file; nothing is kept in memory between calls. A rewrite goes through a
// temporary file beside the file (beside a link's target) and a rename, so a
// reader sees the old file or the new one.

#include "profile.h"
#include "strhelp.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

const size_t kReadPiece = 65536;
// A rewrite's temporary file: the file's name and this suffix, the X replaced by
// mkstemp with letters and digits.
const char kTempSuffix[] = ".XXXXXX";
const size_t kTempUnique = 6;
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

bool write_all(FILE *out, const std::string &bytes)
{
    return fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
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

// Writes the bytes into the open file and closes it, with the given mode when
// one is given; on failure the file is removed again.
bool write_new(int fd, const char *path, const std::string &bytes, const mode_t *mode)
{
    File out(fdopen(fd, "w"));
    bool ok = out && (!mode || fchmod(fd, *mode) == 0) && write_all(out.get(), bytes);
    if (out)
        ok = fclose(out.release()) == 0 && ok;
    else
        close(fd);
    if (!ok) {
        SavedErrno keep;
        unlink(path);
    }
    return ok;
}

// A file that does not exist yet: created here for the owner alone, never over
// an existing one.
int create_new(const char *file, const std::string &bytes)
{
    const int fd = open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
    return fd >= 0 && write_new(fd, file, bytes, nullptr) ? 1 : 0;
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
int replace(const char *file, const std::string &bytes)
{
    struct stat st;
    if (stat(file, &st) != 0 || !may_replace(file, st))
        return 0;
    const mode_t mode = st.st_mode & 07777;
    std::string temp = std::string(file) + kTempSuffix;
    const int fd = mkstemp(&temp[0]);
    if (fd < 0 || !write_new(fd, temp.c_str(), bytes, &mode))
        return 0;
    if (rename(temp.c_str(), file) != 0) {
        SavedErrno keep;
        unlink(temp.c_str());
        return 0;
    }
    return 1;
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

std::string folder_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file's name, a point and six letters or digits, as mkstemp fills them in.
// A user's own copy can carry such a name too ("backup", "BACKUP", a date
// "261216"): one that is not a mix of capitals and other characters is taken
// for the user's. (mkstemp's six characters are such a mix 96 times in 100.)
bool is_temp_name(const std::string &name, const std::string &base)
{
    const size_t prefix = base.size() + 1;
    if (name.size() != prefix + kTempUnique || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    int capitals = 0;
    for (auto c = name.begin() + prefix; c != name.end(); ++c) {
        const bool capital = *c >= 'A' && *c <= 'Z';
        if (!capital && !(*c >= 'a' && *c <= 'z') && !(*c >= '0' && *c <= '9'))
            return false;
        capitals += capital;
    }
    return capitals > 0 && capitals < static_cast<int>(kTempUnique);
}

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

void remove_stale_beside(const std::string &file, int min_age_seconds,
                         std::vector<std::string> &removed)
{
    const std::string folder = folder_of(file);
    const std::string base = file.substr(folder.size());
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir || base.empty())
        return;
    const time_t now = time(nullptr);
    while (const dirent *entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!is_temp_name(name, base))
            continue;
        // Only plain files, and none young enough to be another process's save.
        const std::string path = folder + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_mtime >= min_age_seconds && unlink(path.c_str()) == 0)
            removed.push_back(path);
    }
}

} // namespace

std::vector<std::string> remove_stale_temporaries(const char *file, int min_age_seconds)
{
    std::vector<std::string> removed;
    if (!file || !*file)
        return removed;
    // Beside a link's target, where rewrites put them, and beside the link itself.
    const std::string target = link_target(file);
    remove_stale_beside(target, min_age_seconds, removed);
    if (folder_of(target) != folder_of(file))
        remove_stale_beside(file, min_age_seconds, removed);
    return removed;
}

bool ProfileFile::load(const char *file)
{
    lines_.clear();
    headers_.clear();
    sections_.clear();
    changed_ = false;
    complete_ = false;
    File f(file ? open_regular(file) : nullptr);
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

// Lines end at LF, which is not part of them; a CR before it stays. A final line
// without LF still counts, and every byte value (0xFF included) is data.
void ProfileFile::parse(const std::string &bytes)
{
    lines_.clear();
    headers_.clear();
    sections_.clear();
    size_t at = 0;
    while (at < bytes.size()) {
        size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos)
            lf = bytes.size();
        lines_.emplace_back(bytes, at, lf - at);
        at = lf + 1;
    }
    for (Line it = lines_.begin(); it != lines_.end(); ++it)
        if (!it->empty() && (*it)[0] == '[')
            headers_.emplace(*it, it);
}

std::string ProfileFile::text() const
{
    std::string out;
    for (const std::string &line : lines_)
        out.append(line).push_back('\n');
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
    for (; it != lines_.end() && !it->empty(); ++it)
        if (key_of(*it, key))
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
    value.assign(*k->second, std::strlen(key) + 1, std::string::npos);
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
                       setting.find('\n') == std::string::npos &&
                       header.find('\n') == std::string::npos;

    Section *s = section(header);
    if (!s) {
        // No leading empty line in a file that the first write creates.
        if (exists_ || !lines_.empty()) {
            const Line blank = lines_.insert(lines_.end(), std::string());
            for (auto &entry : sections_)
                if (entry.second.end == lines_.end())
                    entry.second.end = blank;
        }
        const Line head = lines_.insert(lines_.end(), header);
        const Line line = lines_.insert(lines_.end(), setting);
        headers_.emplace(header, head);
        Section added;
        added.end = lines_.end();
        added.keys.emplace(parsed, line);
        sections_.emplace(header, std::move(added));
    } else {
        auto k = s->keys.find(key);
        if (k != s->keys.end()) {
            if (*k->second == setting)
                return;
            *k->second = setting;
        } else {
            // Every section that ends where this one does holds the new line too.
            const Line end = s->end;
            const Line line = lines_.insert(end, setting);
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
    const int ok = opened_ ? replace(target.c_str(), text()) : create_new(target.c_str(), text());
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
