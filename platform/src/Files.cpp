// File Manager and Alias Manager over POSIX paths.
#include <Carbon/Aliases.h>
#include <Carbon/Files.h>
#include <Carbon/MacMemory.h>
#include <Standin/AppleDouble.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>
#include <Standin/MacRoman.h>
#include <Standin/PascalString.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Utf8.h"

namespace
{

// Maps File Manager and Alias Manager calls onto POSIX paths. NodeTable gives each normalized path
// a process-wide integer id. An FSSpec holds its parent folder's id and a Mac OS Roman name, and
// an FSRef holds a magic word and the node's own id. Every call turns its spec or ref back into a
// path and checks it with lstat or stat, so refs name paths rather than files. Finder information
// lives in a sidecar read and written through readSidecar and writeSidecar. Alias records are
// handles holding an absolute path, and alias files are symbolic links.
constexpr std::uint32_t kRefMagic = standin::fourcc("SRef");
// Alias handles start with this word; FSResolveAlias refuses any handle that does not.
constexpr std::uint32_t kAliasMagic = standin::fourcc("BRVA");
// Two big-endian 32-bit words, the magic and the path length, followed by the path bytes. For
// "/tmp/a" the block is 8 + 6 = 14 bytes.
constexpr std::size_t kAliasHeader = 8; // magic, path length
// Upper bound on links followed by FSResolveAliasFile; one more link is reported as fnfErr.
constexpr int kMaxAliasChain = 32;
// Longer names are refused with bdNamErr, and names read from a spec are clipped to this length.
constexpr std::size_t kMaxName = 63; // Str63

// Process-wide ids for paths: folder ids of FSSpecs and node ids of FSRefs.
class NodeTable
{
public:
    // Slots below fsRtDirID hold no usable path, and the root gets fsRtDirID. pathOf refuses every
    // id below fsRtDirID, so callers test for fsRtParID themselves.
    NodeTable()
    {
        paths.resize(fsRtDirID + 1);
        paths[fsRtParID] = "";
        paths[fsRtDirID] = "/";
        ids["/"] = fsRtDirID;
    }

    // The same path text always maps to the same id, and a new path takes the next index. Ids are
    // never removed, so the table only grows. Two texts for one file, such as through ".." or a
    // link, get different ids.
    std::int32_t idOf(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = ids.find(path);
        if (it != ids.end())
            return it->second;
        auto id = std::int32_t(paths.size());
        paths.push_back(path);
        ids[path] = id;
        return id;
    }

    bool pathOf(std::int32_t id, std::string *path)
    {
        std::lock_guard<std::mutex> lock(m);
        if (id < fsRtDirID || std::size_t(id) >= paths.size())
            return false;
        *path = paths[std::size_t(id)];
        return true;
    }

private:
    std::mutex m;
    std::map<std::string, std::int32_t> ids;
    std::vector<std::string> paths;
};

NodeTable &nodes()
{
    // The table is allocated once and never deleted, so it stays usable while other static objects
    // are destroyed.
    static NodeTable *t = new NodeTable;
    return *t;
}

// Absolute, without "." components, doubled or trailing slashes. ".." stays:
// removing it by text would be wrong across symbolic links.
std::string normalize(const std::string &path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            full = std::string(cwd) + "/" + full;
    }
    std::string out;
    std::size_t i = 0;
    while (i < full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        if (!part.empty() && part != ".")
            out += "/" + part;
        i = j + 1;
    }
    // A path made only of slashes and "." parts leaves out empty, which stands for the root.
    return out.empty() ? "/" : out;
}

std::string parentOf(const std::string &normalized)
{
    std::size_t slash = normalized.rfind('/');
    // Needs a normalized path: "/a/b" gives "/a", while "/a" and "/" give "/".
    return slash == 0 ? "/" : normalized.substr(0, slash);
}

std::string leafOf(const std::string &normalized)
{
    // "/a/b" gives "b", and "/" gives an empty leaf.
    return normalized.substr(normalized.rfind('/') + 1);
}

void writeRef(FSRef *ref, std::int32_t id)
{
    // The rest of the ref is zeroed so two refs to the same id are byte-for-byte equal.
    std::memset(ref, 0, sizeof *ref);
    standin::putBE32(ref->hidden, kRefMagic);
    standin::putBE32(ref->hidden, 4, std::uint32_t(id));
}

// The ref of a normalized path that exists (lstat).
OSErr makeRef(const std::string &normalized, FSRef *ref, Boolean *isDirectory)
{
    struct stat st;
    // lstat makes a symbolic link refer to itself, so a dangling link still gets a ref.
    if (lstat(normalized.c_str(), &st) != 0)
        return fnfErr;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    if (ref)
        writeRef(ref, nodes().idOf(normalized));
    return noErr;
}

// Mac name (Mac OS Roman, "/" allowed) <-> POSIX name (UTF-8, ":" allowed):
// Mac OS X swaps the two separators at this boundary.
bool macNameToPosix(const std::string &mac, std::string *posix)
{
    // Empty names, names with ":" and names with NUL are refused, and "." and ".." are refused
    // after conversion. Mac "a/b" becomes POSIX "a:b".
    if (mac.empty() || mac.find(':') != std::string::npos || mac.find('\0') != std::string::npos)
        return false;
    std::string swapped = mac;
    for (char &c : swapped)
        if (c == '/')
            c = ':';
    *posix = standin::macRomanToUtf8(swapped);
    return *posix != "." && *posix != "..";
}

bool posixNameToMac(const std::string &posix, std::string *mac)
{
    std::string swapped = posix;
    for (char &c : swapped)
        if (c == ':')
            c = '/';
    // Fails when the UTF-8 name has no Mac OS Roman form or the result is empty or longer than 63
    // bytes.
    return standin::utf8ToMacRoman(swapped, mac) && !mac->empty() && mac->size() <= kMaxName;
}

bool isFolder(const std::string &path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Path of a regular file's spec, for the Finder information calls.
OSErr filePath(const FSSpec *spec, std::string *path)
{
    if (!spec)
        return paramErr;
    OSErr err = standin::fsSpecToPath(spec, path);
    if (err != noErr)
        return err;
    struct stat st;
    // lstat means a link is checked as itself, so a link to a folder passes as a file.
    if (lstat(path->c_str(), &st) != 0)
        return fnfErr;
    if (S_ISDIR(st.st_mode))
        return notAFileErr;
    return noErr;
}

// The file's path and what its sidecar holds, for the Finder information calls.
OSErr readFileSidecar(const FSSpec *spec, std::string *path, standin::SidecarEntries *e)
{
    OSErr err = filePath(spec, path);
    if (err != noErr)
        return err;
    return standin::readSidecar(*path, e) ? noErr : ioErr;
}

} // namespace

namespace standin
{

OSErr pathToFSSpec(const std::string &path, FSSpec *spec)
{
    if (!spec || path.empty())
        return paramErr;
    std::string full = normalize(path);
    FSSpec made;
    std::memset(&made, 0, sizeof made);
    made.vRefNum = kStandinVolume;
    // The root is described by parID fsRtParID and an empty name.
    if (full == "/") {
        made.parID = fsRtParID;
    } else {
        std::string parent = parentOf(full), mac;
        // The parent must be an existing folder, but the leaf need not exist, so specs for files
        // about to be created can be made.
        if (!isFolder(parent))
            return dirNFErr;
        if (!posixNameToMac(leafOf(full), &mac))
            return bdNamErr;
        made.parID = nodes().idOf(parent);
        setStr63(made.name, mac);
    }
    *spec = made;
    return noErr;
}

OSErr fsSpecToPath(const FSSpec *spec, std::string *path)
{
    if (!spec || !path)
        return paramErr;
    if (spec->parID == fsRtParID) {
        *path = "/";
        return noErr;
    }
    std::string folder;
    if (!nodes().pathOf(spec->parID, &folder))
        return dirNFErr;
    // The length byte is clipped to 63, and an empty name stands for the folder itself.
    std::size_t len = std::min<std::size_t>(spec->name[0], kMaxName);
    std::string mac(reinterpret_cast<const char *>(spec->name + 1), len), posix;
    if (mac.empty()) {
        *path = folder;
        return noErr;
    }
    if (!macNameToPosix(mac, &posix))
        return bdNamErr;
    *path = folder == "/" ? "/" + posix : folder + "/" + posix;
    return noErr;
}

OSErr fsRefToPath(const FSRef *ref, std::string *path)
{
    // Refs not written by writeRef fail on the magic, and unknown ids fail in pathOf.
    if (!ref || !path || getBE32(ref->hidden) != kRefMagic)
        return paramErr;
    auto id = std::int32_t(getBE32(ref->hidden, 4));
    return nodes().pathOf(id, path) ? noErr : paramErr;
}

} // namespace standin

OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec *spec)
{
    if (!spec)
        return paramErr;
    std::string folder;
    if (dirID == fsRtParID)
        folder = "/";
    else if (!nodes().pathOf(dirID, &folder) || !isFolder(folder))
        return dirNFErr;
    std::string mac = fileName ? standin::pstring(fileName) : std::string(), posix;
    if (mac.empty())
        return standin::pathToFSSpec(folder, spec) == noErr ? noErr : dirNFErr;
    if (mac.size() > kMaxName || !macNameToPosix(mac, &posix))
        return bdNamErr;
    std::memset(spec, 0, sizeof *spec);
    // A zero vRefNum is replaced by kStandinVolume.
    spec->vRefNum = vRefNum ? vRefNum : SInt16(kStandinVolume);
    spec->parID = nodes().idOf(folder);
    standin::setStr63(spec->name, mac);
    struct stat st;
    std::string path = folder == "/" ? "/" + posix : folder + "/" + posix;
    // The spec is filled in before the existence check, so on fnfErr it still names the missing
    // file.
    return lstat(path.c_str(), &st) == 0 ? noErr : fnfErr;
}

OSErr FSpMakeFSRef(const FSSpec *source, FSRef *newRef)
{
    std::string path;
    if (!newRef)
        return paramErr;
    OSErr err = standin::fsSpecToPath(source, &path);
    if (err != noErr)
        return err;
    // Unlike a spec, a ref can only be made for something that exists.
    return makeRef(normalize(path), newRef, nullptr);
}

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize)
{
    std::string p;
    if (!path || standin::fsRefToPath(ref, &p) != noErr)
        return paramErr;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return fnfErr;
    // maxPathSize must count the terminating NUL.
    if (p.size() + 1 > maxPathSize)
        return paramErr;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return noErr;
}

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory)
{
    if (!path || !ref || !*path)
        return paramErr;
    return makeRef(normalize(reinterpret_cast<const char *>(path)), ref, isDirectory);
}

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                       HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef)
{
    std::string path;
    if (standin::fsRefToPath(ref, &path) != noErr)
        return paramErr;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return fnfErr;
    if (catalogInfo && (whichInfo & kFSCatInfoNodeFlags))
        catalogInfo->nodeFlags = S_ISDIR(st.st_mode) ? kFSNodeIsDirectoryMask : 0;
    if (outName) {
        std::vector<char32_t> cps;
        // The root has an empty name. Colons go back to slashes, undoing the separator swap.
        std::string leaf = path == "/" ? std::string() : leafOf(path);
        for (char &c : leaf)
            if (c == ':')
                c = '/';
        outName->length = 0;
        // Invalid UTF-8 leaves an empty name.
        if (standin::decodeUtf8(leaf, &cps))
            for (char32_t cp : cps) {
                // Code points above U+FFFF become UTF-16 surrogate pairs. U+1F600 gives 0xF600
                // after subtracting 0x10000, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
                // 0xDE00.
                bool pair = cp > 0xFFFF;
                // The name stops at 255 code units, and a pair that would not fit whole is left
                // out.
                if (outName->length + (pair ? 2 : 1) > 255)
                    break;
                if (pair) {
                    outName->unicode[outName->length++] = UniChar(0xD800 + ((cp - 0x10000) >> 10));
                    outName->unicode[outName->length++] =
                        UniChar(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    outName->unicode[outName->length++] = UniChar(cp);
                }
            }
    }
    if (fsSpec) {
        OSErr err = standin::pathToFSSpec(path, fsSpec);
        if (err != noErr)
            return err;
    }
    // The parent of "/" is "/" itself.
    if (parentRef && makeRef(parentOf(path), parentRef, nullptr) != noErr)
        return fnfErr;
    return noErr;
}

OSErr FSpGetFInfo(const FSSpec *spec, FInfo *fndrInfo)
{
    if (!fndrInfo)
        return paramErr;
    std::string path;
    standin::SidecarEntries e;
    if (OSErr err = readFileSidecar(spec, &path, &e))
        return err;
    std::memset(fndrInfo, 0, sizeof *fndrInfo);
    // A file with no Finder information reads as all zeros. The layout is type at 0, creator at 4,
    // flags at 8, location v and h at 10 and 12, and folder at 14.
    if (e.hasFinderInfo) {
        const char *f = e.finderInfo.data();
        fndrInfo->fdType = standin::getBE32(f);
        fndrInfo->fdCreator = standin::getBE32(f, 4);
        fndrInfo->fdFlags = standin::getBE16(f, 8);
        fndrInfo->fdLocation.v = SInt16(standin::getBE16(f, 10));
        fndrInfo->fdLocation.h = SInt16(standin::getBE16(f, 12));
        fndrInfo->fdFldr = SInt16(standin::getBE16(f, 14));
    }
    return noErr;
}

OSErr FSpSetFInfo(const FSSpec *spec, const FInfo *fndrInfo)
{
    if (!fndrInfo)
        return paramErr;
    std::string path;
    standin::SidecarEntries e;
    if (OSErr err = readFileSidecar(spec, &path, &e))
        return err;
    // A missing entry starts as 32 zero bytes. Only the first 16 are written here, and the
    // sidecar's other entries are written back as read.
    if (!e.hasFinderInfo) {
        e.hasFinderInfo = true;
        e.finderInfo.assign(32, '\0');
    }
    char *f = &e.finderInfo[0];
    standin::putBE32(f, fndrInfo->fdType);
    standin::putBE32(f, 4, fndrInfo->fdCreator);
    standin::putBE16(f, 8, fndrInfo->fdFlags);
    standin::putBE16(f, 10, std::uint16_t(fndrInfo->fdLocation.v));
    standin::putBE16(f, 12, std::uint16_t(fndrInfo->fdLocation.h));
    standin::putBE16(f, 14, std::uint16_t(fndrInfo->fdFldr));
    return standin::writeSidecar(path, e) ? noErr : ioErr;
}

OSErr FSNewAlias(const FSRef *, const FSRef *target, AliasHandle *inAlias)
{
    std::string path;
    if (!inAlias)
        return paramErr;
    *inAlias = 0;
    // Only the target's path is recorded, and the target's existence is not checked here.
    if (standin::fsRefToPath(target, &path) != noErr)
        return paramErr;
    std::string block(kAliasHeader, '\0');
    standin::putBE32(&block[0], kAliasMagic);
    standin::putBE32(&block[0], 4, std::uint32_t(path.size()));
    block += path;
    return PtrToHand(block.data(), inAlias, long(block.size()));
}

OSErr FSResolveAlias(const FSRef *, AliasHandle alias, FSRef *target, Boolean *wasChanged)
{
    if (!target)
        return paramErr;
    const char *block = standin::deref(alias);
    auto size = std::size_t(GetHandleSize(alias));
    // The stored length must match the handle exactly, and the path must be absolute and free of
    // NUL.
    if (!block || size < kAliasHeader || standin::getBE32(block) != kAliasMagic ||
        standin::getBE32(block, 4) != size - kAliasHeader)
        return paramErr;
    std::string path(block + kAliasHeader, size - kAliasHeader);
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return paramErr;
    if (wasChanged)
        *wasChanged = false;
    return makeRef(normalize(path), target, nullptr);
}

OSErr FSResolveAliasFile(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder,
                         Boolean *wasAliased)
{
    std::string path;
    if (standin::fsRefToPath(theRef, &path) != noErr)
        return paramErr;
    bool aliased = false;
    // Each pass follows one symbolic link, and a non-link ends the loop.
    for (int hop = 0;; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return fnfErr;
        if (!S_ISLNK(st.st_mode))
            break;
        if (hop == kMaxAliasChain)
            return fnfErr; // a loop of links
        // Without chain resolution, only the first link is followed.
        if (aliased && !resolveAliasChains)
            break;
        // Sized from the link's reported length, or 4095 when that is zero. The extra byte makes a
        // full read show that the target was cut off.
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : 4095) + 1);
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || std::size_t(n) >= buf.size())
            return fnfErr;
        std::string target(buf.data(), std::size_t(n));
        // A relative target is taken from the folder that holds the link.
        path = normalize(target[0] == '/' ? target : parentOf(path) + "/" + target);
        aliased = true;
    }
    struct stat st;
    // stat checks the final target. The lstat fallback still accepts a link left unfollowed when
    // chains are not resolved, even if that link's own target is missing.
    if (aliased && stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0)
        return fnfErr;
    if (targetIsFolder)
        *targetIsFolder = isFolder(path);
    if (wasAliased)
        *wasAliased = aliased;
    // theRef is overwritten in place with the resolved path's ref.
    return makeRef(path, theRef, nullptr);
}

OSErr FSIsAliasFile(const FSRef *fileRef, Boolean *aliasFileFlag, Boolean *folderFlag)
{
    std::string path;
    if (standin::fsRefToPath(fileRef, &path) != noErr)
        return paramErr;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return fnfErr;
    if (aliasFileFlag)
        *aliasFileFlag = S_ISLNK(st.st_mode);
    // Taken from lstat, so a link to a folder reports false.
    if (folderFlag)
        *folderFlag = S_ISDIR(st.st_mode);
    return noErr;
}
