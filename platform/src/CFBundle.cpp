// CFBundle: bundles of the loaded modules and the main bundle.
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Bundles.h"
#include "CFObject.h"
#include "file_reader.h"

namespace
{

// Uses stat, so a symbolic link to a regular file also counts.
bool isRegularFile(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A relative path is joined to the working folder. When getcwd fails, for example when the
// folder's path exceeds the buffer, the path is returned unchanged.
std::string absolute(const std::string &p)
{
    if (!p.empty() && p[0] == '/')
        return p;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + p : p;
}

// Only the five predefined XML entities are replaced; numeric and unknown references stay as
// written. For example, "A&amp;B" becomes "A&B".
std::string decodeEntities(const std::string &s)
{
    static const std::pair<const char *, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool replaced = false;
        if (s[i] == '&')
            for (const auto &e : entities)
                if (s.compare(i, std::strlen(e.first), e.first) == 0) {
                    out.push_back(e.second);
                    // The loop adds 1 itself, so this skips the rest of the entity.
                    i += std::strlen(e.first) - 1;
                    replaced = true;
                    break;
                }
        if (!replaced)
            out.push_back(s[i]);
    }
    return out;
}

// One object per bundle folder, kept for the life of the process.
CFBundleRef bundleAt(const std::string &folder)
{
    // The Info.plist identifier is read once, when a folder is first seen. Later edits to that
    // Info.plist are not picked up, and entries are never removed.
    static std::mutex m;
    static auto *bundles = new std::map<std::string, standin::CFBundleObject *>;
    std::lock_guard<std::mutex> lock(m);
    auto it = bundles->find(folder);
    if (it == bundles->end()) {
        auto *b = new standin::CFBundleObject;
        b->immortal = true;
        b->path = folder;
        b->hasIdentifier = standin::readBundleIdentifier(folder, &b->identifier);
        it = bundles->emplace(folder, b).first;
    }
    return standin::toRef<CFBundleRef>(it->second);
}

std::string executablePath()
{
    char buf[4096];
    // readlink does not terminate the buffer, so n is used as the length. Failure gives an empty
    // path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

int collectModule(struct dl_phdr_info *info, size_t, void *data)
{
    // Modules without a name are skipped. Relative names are made absolute so that enclosingBundle
    // can walk up them. Returning 0 keeps the iteration going.
    if (info->dlpi_name && *info->dlpi_name)
        static_cast<std::vector<std::string> *>(data)->push_back(absolute(info->dlpi_name));
    return 0;
}

} // namespace

namespace standin
{

// Drops one path component per loop and tests each folder. For "/opt/X.app/Contents/Linux/x", it
// tries ".../Linux", then ".../Contents", then "/opt/X.app".
std::string enclosingBundle(const std::string &path, const std::string &suffix)
{
    std::string p = path;
    while (true) {
        std::size_t slash = p.rfind('/');
        // Stops at a top-level name: a folder directly under "/" such as "/X.app" is never tested.
        if (slash == std::string::npos || slash == 0)
            return std::string();
        p.erase(slash);
        // The name must be longer than the suffix, so a folder named just ".app" does not match.
        if (p.size() > suffix.size() &&
            p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            isRegularFile(p + "/Contents/Info.plist"))
            return p;
    }
}

bool readBundleIdentifier(const std::string &folder, std::string *identifier)
{
    // Through the reader: a FIFO or device in its place is refused, never waited on.
    std::string text;
    std::string why;
    const std::string plist = folder + "/Contents/Info.plist";
    if (const int err = read_file(plist, read_bounds::bundle_info, text, &why)) {
        // As the system's bundle code logs a bundle it cannot read: without its
        // identifier nobody finds it, and this line says why.
        if (err != ENOENT)
            std::fprintf(stderr, "CFBundle: cannot read %s: %s\n", plist.c_str(), why.c_str());
        return false;
    }
    // This is a text search, not a plist parser. It takes the first CFBundleIdentifier key, skips
    // whitespace, and requires a literal "<string>"; "<string/>" or a tag with attributes fails.
    std::size_t key = text.find("<key>CFBundleIdentifier</key>");
    if (key == std::string::npos)
        return false;
    std::size_t pos = key + std::strlen("<key>CFBundleIdentifier</key>");
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (text.compare(pos, 8, "<string>") != 0)
        return false;
    pos += 8;
    std::size_t end = text.find("</string>", pos);
    if (end == std::string::npos)
        return false;
    *identifier = decodeEntities(text.substr(pos, end - pos));
    return true;
}

} // namespace standin

CFTypeID CFBundleGetTypeID()
{
    return standin::kKindBundle;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID)
{
    auto *id = standin::stringOf(bundleID);
    if (!id)
        return nullptr;
    std::vector<std::string> modules;
    // Modules are searched in load order, then the executable. For each module, ".bundle" is tried
    // before ".app", and the first identifier match wins. Every bundle examined is cached by
    // bundleAt.
    dl_iterate_phdr(collectModule, &modules);
    modules.push_back(executablePath());
    for (const std::string &module : modules)
        for (const char *suffix : {".bundle", ".app"}) {
            std::string folder = standin::enclosingBundle(module, suffix);
            if (folder.empty())
                continue;
            CFBundleRef b = bundleAt(folder);
            // bundleAt always returns a CFBundleObject, so o is not null here.
            auto *o = standin::fromRef<standin::CFBundleObject>(b, standin::kKindBundle);
            if (o->hasIdentifier && o->identifier == id->utf8)
                return b;
        }
    return nullptr;
}

CFBundleRef CFBundleGetMainBundle()
{
    std::string exe = executablePath();
    if (exe.empty())
        return nullptr;
    // Falls back to the executable's folder: "/usr/bin/x" gives "/usr/bin". For "/x", rfind gives
    // 0 and max raises it to 1, so the folder is "/".
    std::string folder = standin::enclosingBundle(exe, ".app");
    if (folder.empty())
        folder = exe.substr(0, std::max<std::size_t>(exe.rfind('/'), 1));
    return bundleAt(folder);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    auto *o = standin::fromRef<standin::CFBundleObject>(bundle, standin::kKindBundle);
    return o ? standin::makeFileURL(o->path, true) : nullptr;
}

// Returns the interned constant string, which is immortal, so the caller need not release it.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    auto *o = standin::fromRef<standin::CFBundleObject>(bundle, standin::kKindBundle);
    if (!o || !o->hasIdentifier)
        return nullptr;
    return __CFStringMakeConstantString(o->identifier.c_str());
}
