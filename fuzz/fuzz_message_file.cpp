// ems-host's reading of a message file: envelope line, header block with CR
// line ends, the fields of the host's records, the MIME type and the
// translator's input. Checked: the views and the copies agree, a file and its
// bytes read the same (a mailbox of more than one message is refused), and the
// translator's input gives back the same type.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzBytes.h"
#include "Mailbox.h"
#include "MessageFile.h"

namespace
{

const char *const kNames[] = {
    "From", "To", "Cc", "Bcc", "Subject", "Content-Type", "Content-Disposition", "MIME-Version"};

void show(const char *what, const MessageFile::MimeType &t)
{
    if (!getenv("FUZZ_VERBOSE"))
        return;
    fprintf(stderr, "%s: [%s] [%s] [%s] [%s]\n", what, t.version.c_str(), t.type.c_str(),
            t.subtype.c_str(), t.disposition.c_str());
    for (const auto &p : t.params)
        fprintf(stderr, "  [%s]=[%s]\n", p.first.c_str(), p.second.c_str());
    for (const auto &p : t.dispositionParams)
        fprintf(stderr, "  disposition [%s]=[%s]\n", p.first.c_str(), p.second.c_str());
}

bool same_type(const MessageFile::MimeType &a, const MessageFile::MimeType &b)
{
    return a.version == b.version && a.type == b.type && a.subtype == b.subtype &&
           a.params == b.params && a.disposition == b.disposition &&
           a.dispositionParams == b.dispositionParams;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const MessageFile m = MessageFile::fromBytes(bytes);

    const std::string body = m.bodyWithCrLineEnds();
    std::unique_ptr<char[]> out(new char[m.body().size() + 1]);
    const size_t n = m.bodyWithCrLineEnds(out.get());
    if (n > m.body().size() || std::string_view(out.get(), n) != body)
        abort();

    for (const char *name : kNames) {
        std::string storage;
        const std::string value = m.header(name);
        if (m.headerView(name, &storage) != value || (!m.hasHeader(name) && !value.empty()))
            abort();
        const std::vector<MessageFile::Address> list = m.addresses(name);
        std::string addr_storage;
        std::vector<MessageFile::AddressView> views;
        m.addressViews(name, &addr_storage, &views);
        if (views.size() != list.size())
            abort();
        for (size_t i = 0; i < list.size(); ++i)
            if (views[i].address != list[i].address || views[i].realname != list[i].realname)
                abort();
    }

    const MessageFile::MimeType type = m.mimeType();
    const std::string input = m.translatorInput();
    const MessageFile::MimeType again = MessageFile::fromBytes(input).mimeType();
    if (!same_type(type, again)) {
        show("message", type);
        show("translator input", again);
        if (getenv("FUZZ_VERBOSE"))
            fwrite(input.data(), 1, input.size(), stderr);
        abort();
    }

    const std::string path = fuzz::temp_dir() + "/message";
    fuzz::write_file(path, std::string(bytes));
    // A file of more than one mbox message is refused whole; any other reads as its bytes parse.
    const bool mailbox = Mailbox::isMbox(bytes) && Mailbox::envelopeCount(bytes) > 1;
    MessageFile loaded;
    std::string error;
    if (loaded.load(path, &error) == mailbox)
        abort();
    if (!mailbox && (loaded.rawHeaders() != m.rawHeaders() || loaded.body() != m.body()))
        abort();
    return 0;
}
