// The support attachment and the support message.

#include "EmsConfFileAttacher.h"

#include "Base64.h"
#include "EmsPlugin.h"
#include "file_writer.h"
#include "strhelp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace
{

const char kCrlf[] = "\r\n";
const char kBoundary[] = "nextpart";

bool is_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry after its last "/" or "\", as a quoted-string: quotes escaped,
// control characters (which would break the header line) replaced.
std::string quoted_name(const std::string &entry)
{
    const std::string::size_type cut = entry.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? entry : entry.substr(cut + 1);
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"')
            quoted += "\\\"";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            quoted += '_';
        else
            quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string EmsConfFileAttacher::existing_path(const std::string &entry) const
{
    // A relative entry lives in the configuration folder and nowhere else (never
    // the host's working folder); a full path is taken as it is.
    const std::string path =
        !entry.empty() && entry[0] == '/' ? entry : plugin_->config_dir() + "/" + entry;
    return is_file(path) ? path : std::string();
}

int EmsConfFileAttacher::go(emsMenuS * /*menu*/, char *folder, long *count, emsDataFileS ***files)
{
    plugin_->log("ems_attacher_hook: %s\n", folder ? folder : "");
    long added = 0;
    // The host owns and frees the array, the records and the paths (C heap).
    auto **list =
        static_cast<emsDataFileS **>(std::calloc(files_.size() + 1, sizeof(emsDataFileS *)));
    for (const std::string &entry : files_) {
        const std::string path = existing_path(entry);
        if (path.empty() || !list)
            continue;
        auto *rec = static_cast<emsDataFileS *>(std::calloc(1, sizeof(emsDataFileS)));
        char *copy = rec ? strdup(path.c_str()) : nullptr;
        if (!copy) {
            std::free(rec);
            continue;
        }
        rec->size = emsDataFileS::kSize;
        rec->file = copy;
        list[added++] = rec;
    }
    if (count)
        *count = added;
    if (files)
        *files = list;
    else
        std::free(list);
    plugin_->log("\tdone\n");
    return 0;
}

void EmsConfFileAttacher::add_file(const std::string &name)
{
    files_.push_back(name);
}

void EmsConfFileAttacher::support_msg(const char *text, const char *path)
{
    if (!path)
        return;
    std::ostringstream out;
    const std::string boundary = std::string("--") + kBoundary;
    out << "To: " << EMS_ERROR_REPORT_ADDRESS << kCrlf;
    out << "Subject: " << plugin_->description() << " technical support" << kCrlf;
    out << "MIME-Version: 1.0" << kCrlf;
    out << "Content-Type: multipart/mixed; boundary=\"" << kBoundary << "\"" << kCrlf;
    out << kCrlf;
    out << boundary << kCrlf << kCrlf;
    out << plugin_->description() << kCrlf << kCrlf << (text ? text : "") << kCrlf;
    for (const std::string &entry : files_) {
        const std::string file = existing_path(entry);
        if (file.empty())
            continue;
        out << boundary << kCrlf;
        out << "Content-Type: text/plain" << kCrlf;
        out << "Content-Transfer-Encoding: base64" << kCrlf;
        out << "Content-Disposition: attachment; filename=" << quoted_name(entry) << kCrlf;
        out << kCrlf;
        std::ifstream in(file, std::ios::binary);
        if (in)
            ems::Base64::encode(in, out);
        out << kCrlf;
    }
    out << boundary << "--" << kCrlf;
    // The message carries the log and the settings.
    if (const int err = write_file(path, out.str()))
        plugin_->log("\tcannot write %s: %s\n", path, strerror(err));
}
