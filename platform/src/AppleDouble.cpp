// AppleDouble version 2 sidecars.
#include <Standin/AppleDouble.h>
#include <Standin/HostMemory.h>

#include "file_reader.h"
#include "file_rules.h"
#include "file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr std::uint32_t kMagic = 0x00051607;
constexpr std::uint32_t kVersion = 0x00020000;
constexpr std::uint32_t kResourceForkEntry = 2;
constexpr std::uint32_t kFinderInfoEntry = 9;
constexpr std::size_t kHeaderSize = 26; // magic, version, 16 filler bytes, entry count
constexpr std::size_t kEntrySize = 12;  // id, offset, length
constexpr std::size_t kFinderInfoSize = 32;
constexpr int kDamaged = -199; // mapReadErr
constexpr int kIoError = -36;  // ioErr

standin::Status damaged(const std::string &path, const char *what)
{
    return standin::Status::failure(standin::sidecarPath(path) + ": " + what, kDamaged);
}

bool pathExists(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

} // namespace

namespace standin
{

std::string sidecarPath(const std::string &path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return "._" + p;
    return p.substr(0, slash + 1) + "._" + p.substr(slash + 1);
}

Status readSidecar(const std::string &path, SidecarEntries *entries)
{
    *entries = SidecarEntries();
    std::string side = sidecarPath(path);
    if (!pathExists(side))
        return Status();
    // Only a regular file within a resource file's bound: a FIFO or a device
    // must not hold the reader, and a runaway file is no sidecar.
    std::string data, why;
    if (const int err = read_file(side, read_bounds::resource_file, data, &why)) {
        // A read refused, by the system or for the file's size, says nothing of
        // the sidecar's bytes: it is unread, not damaged.
        Status failed = Status::failure("cannot read " + side + ": " + why, kIoError);
        errno = err; // for a caller that has only the Mac result code
        return failed;
    }

    if (data.size() < kHeaderSize)
        return damaged(path, "cut header");
    if (getBE32(data.data()) != kMagic || getBE32(data.data(), 4) != kVersion)
        return damaged(path, "not AppleDouble version 2");
    std::size_t count = getBE16(data.data(), 24);
    if (count * kEntrySize > data.size() - kHeaderSize)
        return damaged(path, "cut entry table");
    for (std::size_t i = 0; i < count; ++i) {
        const char *e = data.data() + kHeaderSize + i * kEntrySize;
        std::uint32_t id = getBE32(e), off = getBE32(e, 4), len = getBE32(e, 8);
        if (off > data.size() || len > data.size() - off)
            return damaged(path, "entry outside the file");
        if (id == kFinderInfoEntry) {
            if (len < kFinderInfoSize)
                return damaged(path, "short Finder information");
            entries->hasFinderInfo = true;
            entries->finderInfo = data.substr(off, len);
        } else if (id == kResourceForkEntry) {
            entries->hasResourceFork = true;
            entries->resourceFork = data.substr(off, len);
        }
    }
    return Status();
}

Status writeSidecar(const std::string &path, const SidecarEntries &entries)
{
    std::vector<std::pair<std::uint32_t, const std::string *>> list;
    std::string finder = entries.finderInfo;
    if (entries.hasFinderInfo) {
        if (finder.size() < kFinderInfoSize)
            finder.resize(kFinderInfoSize, '\0');
        list.emplace_back(kFinderInfoEntry, &finder);
    }
    if (entries.hasResourceFork)
        list.emplace_back(kResourceForkEntry, &entries.resourceFork);

    std::string out(kHeaderSize + list.size() * kEntrySize, '\0');
    putBE32(&out[0], kMagic);
    putBE32(&out[0], 4, kVersion);
    std::memcpy(&out[8], "Mac OS X        ", 16);
    putBE16(&out[0], 24, std::uint16_t(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        char *e = &out[kHeaderSize + i * kEntrySize];
        putBE32(e, list[i].first);
        putBE32(e, 4, std::uint32_t(out.size()));
        putBE32(e, 8, std::uint32_t(list[i].second->size()));
        out += *list[i].second;
    }

    // By the one writer: whole or not at all, and a sidecar that is a link
    // stays one (its target is written). A new sidecar is as open to others
    // as its file: whoever may read the file may read its Finder information.
    const std::string side = sidecarPath(path);
    if (const int err = write_file_like(side, out, path)) {
        Status failed =
            Status::failure("cannot write " + side + ": " + std::strerror(err), kIoError);
        errno = err; // for a caller that has only the Mac result code
        return failed;
    }
    return Status();
}

Status setFinderInfo(const std::string &path, std::uint32_t type, std::uint32_t creator)
{
    SidecarEntries e;
    Status s = readSidecar(path, &e);
    if (!s)
        return s;
    if (!e.hasFinderInfo) {
        e.hasFinderInfo = true;
        e.finderInfo.assign(kFinderInfoSize, '\0');
    }
    putBE32(&e.finderInfo[0], type);
    putBE32(&e.finderInfo[0], 4, creator);
    return writeSidecar(path, e);
}

Status writeResourceFork(const std::string &path, const std::string &fork)
{
    SidecarEntries e;
    Status s = readSidecar(path, &e);
    if (!s)
        return s;
    e.hasResourceFork = true;
    e.resourceFork = fork;
    return writeSidecar(path, e);
}

Status renameWithSidecar(const std::string &from, const std::string &to)
{
    if (const int err = rename_file(from, to))
        return Status::failure("cannot rename " + from + " to " + to + ": " + std::strerror(err),
                               kIoError);
    const std::string fromSide = sidecarPath(from), toSide = sidecarPath(to);
    // The replaced file's type and resources are not the new file's.
    const int err = pathExists(fromSide) ? rename_file(fromSide, toSide) : remove_file(toSide);
    if (err)
        return Status::failure("cannot rename " + fromSide + ": " + std::strerror(err), kIoError);
    return Status();
}

Status removeWithSidecar(const std::string &path)
{
    const int err = pathExists(path) ? remove_file(path) : ENOENT;
    if (err)
        return Status::failure("cannot remove " + path + ": " + std::strerror(err), kIoError);
    remove_file(sidecarPath(path));
    return Status();
}

} // namespace standin
