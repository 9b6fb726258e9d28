#include "HostFile.h"

#include <Standin/AppleDouble.h>
#include <Standin/HostMemory.h>

#include "file_rules.h"
#include "file_writer.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::size_t kFinderInfoSize = 32;

} // namespace

bool HostFile::read(const std::string &path, const ReadBound &bound, std::string *bytes,
                    std::string *error)
{
    std::string why;
    if (read_file(path, bound, *bytes, &why) == 0)
        return true;
    *error = "cannot read " + path + ": " + why;
    return false;
}

bool HostFile::write(const std::string &path, const std::string &data, std::uint32_t type,
                     std::uint32_t creator, const std::string &resourceFork, std::string *error)
{
    // A file and its sidecar are one: the file's text is written whole but
    // not yet named, then the sidecar is replaced, and only then does the text
    // take the file's name; if that fails, the old sidecar is put back. So
    // the pair is old or new whatever the system refuses.
    const std::string side = standin::sidecarPath(path);
    std::string oldSide;
    const bool hadSide = exists(side);
    std::string unread;
    if (hadSide && !read(side, read_bounds::resource_file, &oldSide, &unread)) {
        *error = "cannot write " + path + ": " + unread;
        return false;
    }
    // A new file is its folder's owner's (a host run as root on a user's
    // profile leaves the user's files the user's); its sidecar follows it.
    FileWriter text(path, FileWriter::kSync);
    if (!text.write(data)) {
        *error = "cannot write " + path + ": " + std::strerror(text.error());
        return false;
    }
    // The whole sidecar is the new file's: the replaced one's resources are not.
    standin::SidecarEntries entries;
    entries.hasFinderInfo = true;
    entries.finderInfo.assign(kFinderInfoSize, '\0');
    standin::putBE32(&entries.finderInfo[0], type);
    standin::putBE32(&entries.finderInfo[0], 4, creator);
    entries.hasResourceFork = !resourceFork.empty();
    entries.resourceFork = resourceFork;
    const standin::Status status = standin::writeSidecar(path, entries);
    if (!status) {
        *error = "cannot write " + path + ": " + status.message();
        return false;
    }
    if (const int err = text.commit()) {
        *error = "cannot write " + path + ": " + std::strerror(err);
        const int back = hadSide ? write_file(side, oldSide) : remove_file(side);
        if (back)
            *error +=
                "; its old sidecar " + side + " could not be put back: " + std::strerror(back);
        return false;
    }
    return true;
}

bool HostFile::create(const std::string &folder, const std::string &stem,
                      std::initializer_list<std::string_view> pieces, std::string *path,
                      std::string *reason)
{
    std::string name = folder + "/" + stem + ".XXXXXX";
    if (const int err = create_file(name, pieces)) {
        *reason = std::strerror(err);
        return false;
    }
    *path = name;
    return true;
}

bool HostFile::makeFolder(const std::string &path, std::string *error)
{
    const int err = make_folders(path);
    if (!err)
        return true;
    *error = "cannot create the folder " + path + ": " +
             (err == EEXIST ? std::string("a file of that name is in the way")
                            : std::string(std::strerror(err)));
    return false;
}

bool HostFile::exists(const std::string &path)
{
    return QFileInfo::exists(QString::fromLocal8Bit(path.c_str()));
}

bool HostFile::regularFileSize(const std::string &path, std::size_t *size)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = static_cast<std::size_t>(st.st_size);
    return true;
}
