// Profile files on plain files. Every call opens, scans or rewrites and closes the
// file; nothing is kept in memory. A rewrite goes through a temporary file in the
// same folder and a rename, so a reader sees the old file or the new one.

#include "profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// One line up to the next LF; the LF is dropped, a CR before it is kept. False at
// the end of the file with nothing read. A final line without LF still counts, and
// every byte value (0xFF included) is data.
bool read_line(FILE *f, std::string &line)
{
    line.clear();
    int c;
    while ((c = getc(f)) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

std::string header_line(const char *section)
{
    return std::string("[") + section + "]";
}

// A setting line splits at its last "=": the key before it, the value after it.
bool is_key_line(const std::string &line, const char *key, std::string *value = nullptr)
{
    const std::string::size_type eq = line.rfind('=');
    if (eq == std::string::npos || line.compare(0, eq, key) != 0 || eq != std::strlen(key))
        return false;
    if (value)
        *value = line.substr(eq + 1);
    return true;
}

// Finds the key's value within its section. False when the section or the key is
// absent (the section ends at its first empty line or at the end of the file).
bool find_value(FILE *f, const char *section, const char *key, std::string &value)
{
    const std::string header = header_line(section);
    std::string line;
    while (read_line(f, line)) {
        if (line == header)
            break;
    }
    if (line != header)
        return false;
    while (read_line(f, line) && !line.empty()) {
        if (is_key_line(line, key, &value))
            return true;
    }
    return false;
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

bool put_line(FILE *out, const std::string &line)
{
    return fwrite(line.data(), 1, line.size(), out) == line.size() && putc('\n', out) != EOF;
}

bool copy_rest(FILE *in, FILE *out)
{
    std::string line;
    while (read_line(in, line)) {
        if (!put_line(out, line))
            return false;
    }
    return !ferror(in);
}

// Copies the file with the setting in place: into its section (replacing the
// first line of the key), or appended with a new section at the end.
bool rewrite(FILE *in, FILE *out, const char *section, const std::string &setting, const char *key)
{
    const std::string header = header_line(section);
    std::string line;
    bool found = false;
    while (read_line(in, line)) {
        if (!put_line(out, line))
            return false;
        if (line == header) {
            found = true;
            break;
        }
    }
    if (ferror(in))
        return false;
    if (!found)
        return put_line(out, "") && put_line(out, header) && put_line(out, setting);
    while (read_line(in, line)) {
        if (is_key_line(line, key))
            return put_line(out, setting) && copy_rest(in, out);
        if (line.empty())
            return put_line(out, setting) && put_line(out, line) && copy_rest(in, out);
        if (!put_line(out, line))
            return false;
    }
    return !ferror(in) && put_line(out, setting);
}

// A file that does not exist yet: created here, never over an existing one.
int create_new(const char *file, const char *section, const std::string &setting)
{
    const int fd = open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    File out(fdopen(fd, "w"));
    if (!out) {
        close(fd);
        unlink(file);
        return 0;
    }
    const bool written = put_line(out.get(), header_line(section)) && put_line(out.get(), setting);
    if (fclose(out.release()) != 0 || !written) {
        unlink(file);
        return 0;
    }
    return 1;
}

} // namespace

int GetPrivateProfileString(const char *section, const char *key, const char *def, char *buf,
                            int size, const char *file)
{
    if (!def)
        def = "";
    File f(file ? fopen(file, "rb") : nullptr);
    if (!f) {
        copy_out(def, buf, size);
        return 0;
    }
    std::string value;
    if (section && key && find_value(f.get(), section, key, value))
        return copy_out(value.c_str(), buf, size);
    return copy_out(def, buf, size);
}

int GetPrivateProfileInt(const char *section, const char *key, int def, const char *file)
{
    File f(file ? fopen(file, "rb") : nullptr);
    std::string value;
    if (!f || !section || !key || !find_value(f.get(), section, key, value) || value.empty())
        return def;
    const std::string::size_type digits = value.find_first_not_of("0123456789");
    return std::atoi(value.substr(0, digits).c_str());
}

int WritePrivateProfileString(const char *section, const char *key, const char *value,
                              const char *file)
{
    if (!section || !key || !file)
        return 0;
    const std::string setting = std::string(key) + "=" + (value ? value : "");

    File in(fopen(file, "rb"));
    if (!in) {
        // A file that exists but cannot be read is kept: replacing it would lose
        // every setting in it.
        return errno == ENOENT ? create_new(file, section, setting) : 0;
    }
    struct stat st;
    if (fstat(fileno(in.get()), &st) != 0)
        return 0;

    std::string temp = std::string(file) + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return 0;
    File out(fdopen(fd, "w"));
    if (!out) {
        close(fd);
        unlink(temp.c_str());
        return 0;
    }
    bool ok = fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && rewrite(in.get(), out.get(), section, setting, key);
    ok = fclose(in.release()) == 0 && ok;
    ok = fclose(out.release()) == 0 && ok;
    if (!ok || rename(temp.c_str(), file) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}

int WritePrivateProfileInt(const char *section, const char *key, int value, const char *file)
{
    char text[10];
    snprintf(text, sizeof text, "%d", value);
    return WritePrivateProfileString(section, key, text, file);
}
