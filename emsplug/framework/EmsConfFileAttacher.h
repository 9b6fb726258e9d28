#pragma once
// The support attachment: offers the plug-in's own files (log, settings, copies of
// messages whose translation failed) through the host's attach menu, and writes the
// support message that carries them in MIME multipart form.

#include "EmsAttacher.h"

#include <string>
#include <vector>

class EmsConfFileAttacher : public EmsAttacher
{
public:
    using EmsAttacher::EmsAttacher;

    // Hands the host every listed file that exists (host-owned records and array).
    int go(emsMenuS *menu, char *folder, long *count, emsDataFileS ***files) override;
    // Appends a name relative to the configuration folder, or a full path.
    virtual void add_file(const std::string &name);

    // Writes the support message for text into path (created or truncated): the
    // plug-in's description, the text, and every listed file that exists in Base64.
    // Throws nothing; writes nothing when path cannot be created.
    void support_msg(const char *text, const char *path);

    const std::vector<std::string> &files() const { return files_; }

private:
    // The listed file's path when one exists, else an empty string.
    std::string existing_path(const std::string &entry) const;

    std::vector<std::string> files_;
};
