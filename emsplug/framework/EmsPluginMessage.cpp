// EmsPlugin's message conversion between the host's message files and RFC 822
// text, the host's plug-in filter file, the mailbox test and the hand-over of
// a prepared message to the host.

#include "EmsPlugin.h"

#include "Exception.h"
#include "file_reader.h"
#include "file_writer.h"
#include "mac_shims.h"
#include "mime.h"
#include "rfc822.h"
#include "stdio_file.h"
#include "strhelp.h"

#include <Carbon/Carbon.h>
#include <Standin/FourCC.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr size_t kBodyBlock = 8192; // bytes per step of the body copy
constexpr char kCte[] = "Content-Transfer-Encoding:";
constexpr char kFilterFolder[] = "Eudora Items/Plugins/Plugin Filters";
// The host's Finder type and creator of plug-in filter files.
constexpr OSType kFilterType = standin::fourcc("PrFi");
constexpr OSType kFilterCreator = standin::fourcc("CSOm");

const char kFilterNotWritten[] =
    "Eudora keeps the filter rules it had before, so changes to the spam actions do not reach "
    "it yet";

// Through the file reader, so that a FIFO or a device in the filter's place is
// never waited on: it holds no rules, and the write that follows refuses it.
bool file_holds(const std::string &path, const std::string &text)
{
    std::string bytes;
    return read_file(path, read_bounds::host_filters, bytes) == 0 && bytes == text;
}

bool has_filter_info(const std::string &path)
{
    FSSpec spec;
    FInfo info;
    return osx_path_to_fsspec(path.c_str(), &spec) == 0 && FSpGetFInfo(&spec, &info) == noErr &&
           info.fdType == kFilterType && info.fdCreator == kFilterCreator;
}

// What failed, with the system's reason when the system gave one.
std::string with_reason(const char *what, int err)
{
    return err ? std::string(what) + " (" + std::strerror(err) + ")" : std::string(what);
}

// Through the one file writer, so that the host never reads half a filter
// file and a failed write keeps the old one; on the disk before it takes the
// name, as the host reads it as soon as it changes. Answers why it failed,
// empty on success; make_directory throws.
std::string replace_filter(EmsPlugin &plugin, const std::string &folder, const std::string &path,
                           const std::string &text)
{
    plugin.make_directory(folder.c_str());
    std::string owner_lost;
    const int err = write_file(path, text, FileWriter::kSync, &owner_lost);
    if (!err) {
        plugin.owner_not_kept(path, owner_lost);
        return std::string();
    }
    plugin.log("\tcannot write filter %s: %d\n", path.c_str(), err);
    return std::strerror(err);
}

struct MimeDeleter {
    void operator()(emsMIMEtypeS *m) const { free_mime_type(m); }
};
using MimePtr = std::unique_ptr<emsMIMEtypeS, MimeDeleter>;

// One whole line of a stdio stream, its line end kept; false at the end.
class LineReader
{
public:
    explicit LineReader(FILE *f) : f_(f) {}
    ~LineReader() { free(buf_); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    bool next()
    {
        len_ = getline(&buf_, &cap_, f_);
        return len_ > 0;
    }
    const char *data() const { return buf_; }
    size_t size() const { return static_cast<size_t>(len_); }
    bool is_empty_line() const
    {
        return (len_ == 1 && buf_[0] == '\n') || (len_ == 2 && buf_[0] == '\r' && buf_[1] == '\n');
    }

private:
    FILE *f_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    ssize_t len_ = 0;
};

// The fields the host's form takes over from the RFC 822 header block.
const char *const kHostFields[] = {"Mime-Version:", "Content-Type:", kCte, "Content-Disposition:"};

bool is_host_field(const std::string &line)
{
    return std::any_of(std::begin(kHostFields), std::end(kHostFields), [&line](const char *name) {
        return strnicmp(line.c_str(), name, strlen(name)) == 0;
    });
}

// The header block of an RFC 822 or host message: up to an empty line, either
// CR LF or a bare LF (host files may end their block with either), read line
// by line. Lines go into `block` with CR LF ends so that the header functions
// find every field: all of them, or with `host_fields_only` those of the
// fields the host's form takes (a stranger's Subject of many megabytes is then
// never held). False when nothing can be read.
bool read_header_block(std::istream &in, std::string &block, bool host_fields_only)
{
    block.clear();
    if (!in.good())
        return false;
    std::string line;
    bool keeping = false; // whether the field that the line continues is kept
    while (std::getline(in, line)) {
        const bool had_lf = !in.eof();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() && had_lf)
            break;
        const bool continues = line[0] == ' ' || line[0] == '\t';
        keeping = !host_fields_only || (continues ? keeping : is_host_field(line));
        if (!keeping)
            continue;
        if (had_lf)
            line += kRFC822_EOL;
        // The shorter is copied onto the longer: a long field is then neither
        // copied whole nor its room doubled to take a few more bytes.
        if (line.size() > block.size()) {
            line.insert(0, block);
            block.swap(line);
        } else {
            block += line;
        }
    }
    return true;
}

bool contains_nocase(const std::string &text, const char *word)
{
    return stristr(text.c_str(), word) != nullptr;
}

void write_or_throw(FILE *f, const std::string &s)
{
    if (fwrite(s.data(), 1, s.size(), f) != s.size())
        throw Exception("Error %d copying to out_file\n", errno);
}

// A header line and its CR LF, written apart: joined, a field of many
// megabytes would be copied whole, and its room doubled, to add two bytes.
void write_line_or_throw(FILE *f, const std::string &s)
{
    write_or_throw(f, s);
    write_or_throw(f, kRFC822_EOL);
}

// The Content-Type line written for the host, with the translator's tag as its
// first parameter.
std::string tagged_content_type(const std::string &header, const std::string &mime_tag)
{
    std::string ct = rfc822_extract_header(header, "Content-Type:", nullptr);
    if (ct.empty())
        ct = "Content-Type: text/plain";
    if (!MimePtr(parse_make_mime_type(ct.c_str(), kMaxMimeParams)))
        return "Content-Type: text/plain; " + mime_tag;
    const size_t semi = std::min(ct.find(';'), ct.size());
    // Built in room of its exact size: growing the field in place doubles its room.
    std::string tagged;
    tagged.reserve(ct.size() + 2 + mime_tag.size());
    tagged.append(ct, 0, semi).append("; ").append(mime_tag).append(ct, semi, std::string::npos);
    return tagged;
}

} // namespace

void EmsPlugin::eudora_to_rfc822(const char *raw_headers, FILE *in, std::ostream &out)
{
    const char *raw = raw_headers ? raw_headers : "";
    out << raw;
    if (!out)
        throw Exception("Cannot write headers to process");

    // Of the host file's own header block only its transfer encoding matters.
    const bool raw_has_cte = stristr(raw, "\r\nContent-Transfer-Encoding:") != nullptr;
    LineReader line(in);
    while (line.next() && !line.is_empty_line()) {
        if (raw_has_cte || strnicmp(line.data(), kCte, sizeof kCte - 1) != 0)
            continue;
        std::string cte(line.data(), line.size());
        while (!cte.empty() && (cte.back() == '\n' || cte.back() == '\r'))
            cte.pop_back();
        out << cte << kRFC822_EOL;
        if (!out)
            throw Exception("Cannot copy CTE header to process");
    }
    out << kRFC822_EOL;

    std::vector<char> block(kBodyBlock);
    long written = 0;
    size_t got;
    while ((got = fread(block.data(), 1, block.size(), in)) > 0) {
        bool logged = false;
        for (size_t i = 0; i < got; ++i) {
            if (block[i] != '\0')
                continue;
            block[i] = ' ';
            if (!logged)
                log("message contains nulls\n");
            logged = true;
        }
        out.write(block.data(), static_cast<std::streamsize>(got));
        if (!out)
            throw Exception("Writing body to process: %d/%d", static_cast<int>(got),
                            static_cast<int>(written));
        written += static_cast<long>(got);
    }
    // A read error would hand on a cut message as if it were whole. errno
    // keeps the system's reason for a caller that tells it.
    if (ferror(in)) {
        const int err = errno;
        Exception refused("Reading body: %d/%d", err, static_cast<int>(written));
        errno = err;
        throw refused;
    }
}

void EmsPlugin::rfc822_to_eudora(const std::string &mime_tag, emsDataFileS *out, std::istream &in,
                                 FILE *out_file, std::string *header)
{
    out->mimeInfo = nullptr;
    std::string local;
    std::string &hdr = header ? *header : local;

    std::string content_type;
    if (!read_header_block(in, hdr, header == nullptr)) {
        content_type = "Content-Type: text/plain; " + mime_tag;
        write_or_throw(out_file, "Mime-Version: 1.0\r\n");
        write_line_or_throw(out_file, content_type);
    } else {
        std::string version = rfc822_extract_header(hdr, "Mime-Version:", "1.0");
        version.replace(0, strlen("Mime-Version:"), "Mime-Version:");
        write_line_or_throw(out_file, version);

        content_type = tagged_content_type(hdr, mime_tag);
        write_line_or_throw(out_file, content_type);

        const std::string cte = rfc822_extract_header(hdr, kCte, nullptr);
        if (!cte.empty() && !contains_nocase(cte, "7bit") && !contains_nocase(cte, "8bit") &&
            !contains_nocase(cte, "binary"))
            write_line_or_throw(out_file, cte);

        const std::string disp = rfc822_extract_header(hdr, "Content-Disposition:", nullptr);
        if (!disp.empty())
            write_line_or_throw(out_file, disp);
    }
    // Handed to the record only once the whole output is written; the host is
    // handed no more parameters than these.
    MimePtr mime(parse_make_mime_type(content_type.c_str(), kMaxMimeParams));
    write_or_throw(out_file, kRFC822_EOL);

    // Whole lines of any length, so that "From " is only ever seen at a line start.
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "From ") == 0)
            line.insert(0, ">");
        line += '\n';
        write_or_throw(out_file, line);
    }
    if (fflush(out_file) != 0)
        throw Exception("Error %d copying to out_file\n", errno);
    out->mimeInfo = mime.release();
}

void EmsPlugin::plugin_filter(const std::string &rules)
{
    std::string text = rules;
    for (char &c : text)
        if (c == '\n')
            c = '\r';

    const std::string folder = mail_dir() + "/" + kFilterFolder;
    const std::string path = folder + "/" + int_name() + ".pre";
    // The same rules at every start: nothing to write, nothing to sync.
    const bool current = file_holds(path, text);
    if (current && has_filter_info(path))
        return;

    std::string why;
    try {
        if (!current)
            why = replace_filter(*this, folder, path, text);
    } catch (const Exception &e) {
        log("%s", e.c_str()); // make_directory's text
        why = "its folder cannot be created";
    }
    if (why.empty() && !has_filter_info(path)) {
        // The old file's sidecar stays in place, so its Finder information is kept.
        FSSpec spec;
        FInfo info;
        errno = 0;
        if (osx_path_to_fsspec(path.c_str(), &spec) != 0 || FSpGetFInfo(&spec, &info) != noErr) {
            log("\tcannot get filter info\n");
            why = with_reason("its file type cannot be read", errno);
        } else {
            info.fdType = kFilterType;
            info.fdCreator = kFilterCreator;
            if (FSpSetFInfo(&spec, &info) != noErr) {
                log("\tcannot set filter info\n");
                why = with_reason("its file type cannot be set", errno);
            }
        }
    }
    if (!why.empty())
        write_failed(path, why.c_str(), kFilterNotWritten);
}

bool EmsPlugin::mailbox_exists(const std::string &name)
{
    std::string path = mailbox_dir() + "/" + name;
    osx_resolve_aliases(path);
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void EmsPlugin::create_message(const char *path)
{
    if (!callbacks_.EMSCreateMessageCB)
        throw Exception("EMSCreateMessageCB undefined\n");
    emsCreateMessageDataS data{};
    data.size = emsCreateMessageDataS::kSize;
    data.file = strdup(path);
    if (!data.file)
        throw Exception("EMSCreateMessageCB: out of memory\n");
    const short answer = callbacks_.EMSCreateMessageCB(&data);
    if (answer != 0) {
        // The host did not take the message, nor the path copy.
        free(data.file);
        callbacks_.EMSCreateMessageCB = nullptr;
        throw Exception("EMSCreateMessageCB returned %d\n", answer);
    }
}
