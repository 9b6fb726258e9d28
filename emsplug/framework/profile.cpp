// Profile files on plain files. Every call opens, reads or rewrites and closes the
// file; nothing is kept in memory between calls. A rewrite goes through the one
// file writer, so a reader sees the old file or the new one.

#include "profile.h"
#include "file_reader.h"
#include "file_writer.h"
#include "stdio_file.h"
#include "strhelp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char kBom[] = "\xef\xbb\xbf"; // UTF-8's byte order mark

std::string header_line(const char *section)
{
    return std::string("[") + section + "]";
}

// A setting line splits at its last "=": the key is what comes before it. Lines
// without "=" have no key.
bool key_of(const std::string &line, std::string &key)
{
    // memrchr, not rfind: a line may be kilobytes, and rfind goes byte by byte.
    const void *eq = memrchr(line.data(), '=', line.size());
    if (!eq)
        return false;
    key.assign(line.data(), static_cast<const char *>(eq) - line.data());
    return true;
}

// One search for each character: find_first_of looks up each byte in the set.
bool has_line_end(const std::string &text)
{
    return text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
}

// A NUL byte the text holds is copied as the others, and counted.
int copy_out(const std::string &text, char *buf, int size)
{
    if (!buf || size < 1)
        return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memmove(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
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
    bom_ = false;
    // Only a regular file within the bound of a settings file is read; a
    // FIFO, a device or a runaway file is refused as one that cannot be opened.
    FileReader reader(file ? file : "", read_bounds::settings);
    std::string bytes;
    const int err = file ? reader.read_all(bytes) : EINVAL;
    load_why_ = file ? reader.why() : std::strerror(EINVAL);
    // A file that could not be read whole is never replaced, or its unread
    // settings would be lost.
    opened_ = err == 0;
    if (err) {
        load_error_ = err;
        exists_ = err != ENOENT;
        complete_ = false;
        errno = err;
        return false;
    }
    exists_ = true;
    complete_ = true;
    load_error_ = 0;
    parse(bytes);
    return true;
}

// Lines end at LF or CR LF, neither part of them: a file written on another
// system reads as its writer meant it, and so does one that an editor began
// with a UTF-8 byte order mark, kept before the first line. A final line
// without a line end still counts, and every byte value (0xFF included) is
// data. Each line is written back with its own line end, and a new one with
// the file's first.
void ProfileFile::parse(const std::string &bytes)
{
    lines_.clear();
    headers_.clear();
    sections_.clear();
    bom_ = bytes.compare(0, sizeof kBom - 1, kBom) == 0;
    const size_t first_lf = bytes.find('\n');
    crlf_ = first_lf != std::string::npos && first_lf > 0 && bytes[first_lf - 1] == '\r';
    size_t at = bom_ ? sizeof kBom - 1 : 0;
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
    std::string out = bom_ ? kBom : "";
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
        return copy_out(value, buf, size);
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
    const bool plain =
        parsed == key && setting[0] != '[' && !has_line_end(setting) && !has_line_end(header);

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
    owner_lost_.clear();
    if (!file) {
        errno = EINVAL;
        return 0;
    }
    // Nothing to write; a file that would refuse the write still answers so.
    if (!changed_) {
        errno = opened_ ? write_refusal(file) : 0;
        return errno ? 0 : 1;
    }
    // A file there that could not be read whole is never replaced, or its unread
    // settings would be lost.
    if (exists_ && (!opened_ || !complete_)) {
        errno = load_error_ ? load_error_ : EIO;
        return 0;
    }
    errno = write_file(file, text(), FileWriter::kNoOption, &owner_lost_);
    if (errno)
        return 0;
    changed_ = false;
    opened_ = exists_ = complete_ = true;
    return 1;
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
    return write_profile_string(section, key, value, file, nullptr);
}

int write_profile_string(const char *section, const char *key, const char *value, const char *file,
                         std::string *owner_lost)
{
    if (owner_lost)
        owner_lost->clear();
    if (!section || !key || !file)
        return 0;
    ProfileFile profile;
    // A file that exists but cannot be opened is kept: replacing it would lose
    // every setting in it.
    if (!profile.load(file) && errno != ENOENT)
        return 0;
    profile.set(section, key, value);
    const int written = profile.save(file);
    if (owner_lost)
        *owner_lost = profile.owner_lost();
    return written;
}

int WritePrivateProfileInt(const char *section, const char *key, int value, const char *file)
{
    return WritePrivateProfileString(section, key, std::to_string(value).c_str(), file);
}
