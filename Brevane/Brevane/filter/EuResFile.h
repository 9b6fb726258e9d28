#pragma once
// One of the host's files opened as the current resource file for reading, and
// the readers of the host's string resources. The previous current file is
// current again when the object goes, on every way out.

#include <cstdint>
#include <string>

#include <Carbon/Resources.h>

class EuResFile
{
public:
    // Opens the resource fork of `path` read-only and makes it current.
    explicit EuResFile(const std::string &path);
    ~EuResFile();
    EuResFile(const EuResFile &) = delete;
    EuResFile &operator=(const EuResFile &) = delete;

    bool ok() const { return ref > 0; }
    int error() const { return err; } // ResError of the open
    // The system's reason when it refused to read the file (ioErr), else empty:
    // such a file is unread, not damaged.
    const std::string &refusal() const { return refused; }

    enum Lookup { kFound, kNoResource, kNoEntry };
    // Entry `index` (from 1) of the 'STR#' list `id` of the current file; kNoEntry
    // when the list is shorter or damaged (never read past its data).
    static Lookup string_entry(std::int16_t id, int index, std::string &out);
    // The one length-prefixed string of resource type/id; false when it is missing
    // or shorter than its length byte says.
    static bool string_resource(ResType type, std::int16_t id, std::string &out);
    // Resource data by type and id (false: missing) or by 1-based index.
    static bool resource_data(ResType type, std::int16_t id, std::string &out);
    static bool indexed_data(ResType type, int index, std::string &out);
    // A whole decimal number within [min, max]; nothing else (no sign, blanks or
    // trailing text) is taken.
    static bool parse_number(const std::string &text, std::int64_t min, std::int64_t max,
                             std::int64_t &value);

private:
    ResFileRefNum previous;
    ResFileRefNum ref = -1;
    int err = 0;
    std::string refused;
};
