// The profile (INI) reader and writer. The input is a section, a key and a value
// (each ended by a NUL), four bytes of a number, then the file's text.
// Checked: a setting written reads back, as text, as a number and escaped
// through the plug-in's own calls, and every setting of another key reads as it
// did before.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FuzzPlugin.h"
#include "profile.h"

namespace
{

std::string read(const std::string &section, const std::string &key, const std::string &file,
                 size_t room)
{
    std::vector<char> buf(room + 2);
    GetPrivateProfileString(section.c_str(), key.c_str(), "\x01missing", buf.data(),
                            static_cast<int>(buf.size()), file.c_str());
    return buf.data();
}

// Settings the file seems to hold: each key line with the section above it.
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &text)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::string section;
    size_t pos = 0;
    while (pos < text.size() && out.size() < 16) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        // A CR before the LF ends the line with it.
        const size_t end = nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
        const std::string line = text.substr(pos, end - pos);
        if (line.find('\0') != std::string::npos)
            ; // the calls take C strings: such a line is no one's setting
        else if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (line.rfind('=') != std::string::npos)
            out.emplace_back(section, line.substr(0, line.rfind('=')));
        pos = nl + 1;
    }
    return out;
}

bool plain(const std::string &s)
{
    return s.find_first_of("\r\n=") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Plugin &b = fuzz::plugin();
    fuzz::Bytes in(data, size);
    const std::string section = in.until('\0');
    const std::string key = in.until('\0');
    const std::string value = in.until('\0');
    const uint32_t number = in.be32();
    const std::string text = in.rest();
    const std::string file = fuzz::temp_dir() + "/profile.ini";
    fuzz::write_file(file, text);

    // Lines of the file, as the reader sees them; the longest value fits.
    const size_t room = text.size() + value.size() + 16;
    const auto others = settings_of(text);
    std::vector<std::string> before;
    for (const auto &s : others)
        before.push_back(read(s.first, s.second, file, room));
    GetPrivateProfileInt(section.c_str(), key.c_str(), 7, file.c_str());

    if (!WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str()))
        abort();
    // Unescaped, a line end or an "=" in a setting changes which lines are
    // settings: that is what the plug-in's escaping is for.
    const bool one_line_section = section.find_first_of("\r\n") == std::string::npos;
    const bool checkable = one_line_section && plain(key) && plain(value);
    if (checkable) {
        if (read(section, key, file, room) != value)
            abort();
        // A section runs to its first empty line, so a header inside another
        // section shares that section's lines: a setting of the same key there
        // may be the very line written. One of another key is untouched, unless
        // the line written begins with "[" and so may be a header.
        for (size_t i = 0; i < others.size(); ++i)
            if (others[i].second != key && key[0] != '[' &&
                read(others[i].first, others[i].second, file, room) != before[i])
                abort();

        // Every digit of every int is written, INT_MIN's too; the reader takes
        // digits only, so a negative number reads back as 0 (documented).
        const int n = static_cast<int>(number);
        if (!WritePrivateProfileInt(section.c_str(), key.c_str(), n, file.c_str()) ||
            read(section, key, file, room) != std::to_string(n) ||
            GetPrivateProfileInt(section.c_str(), key.c_str(), -1, file.c_str()) != std::max(n, 0))
            abort();
    }

    // The plug-in's own calls escape the value: any text of a readable length
    // comes back. A failed check of the write shows as a failure().
    if (one_line_section && plain(key) && value.size() < 300) {
        const int failures = b.failures;
        b.IniWrite(section.c_str(), key.c_str(), value.c_str(), file.c_str());
        if (b.failures != failures ||
            b.IniRead(section.c_str(), key.c_str(), "", file.c_str()) != value)
            abort();
    }
    return 0;
}
