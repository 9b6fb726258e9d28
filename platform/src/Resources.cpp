// Resource Manager: read-only forks from AppleDouble sidecars.
#include <Carbon/MacMemory.h>
#include <Carbon/Resources.h>
#include <Standin/AppleDouble.h>
#include <Standin/FileSpec.h>
#include <Standin/HostMemory.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "ResourceFork.h"

namespace
{

// Being thread_local, ResError on each thread reports that thread's own last call.
thread_local OSErr lastResError = noErr;

struct OpenFile {
    standin::ResourceFork fork;
    // The keys point into the fork's resource list, which parse fills and nothing changes
    // afterwards, so they stay valid while the file is open.
    std::map<const standin::ResourceFork::Resource *, Handle> loaded;
};

class ResourceFiles
{
public:
    std::mutex m;
    // files and order hold the same reference numbers; order keeps opening order for GetResource's
    // search and for choosing the current file after a close. All members are used under m.
    std::map<ResFileRefNum, OpenFile> files;
    std::vector<ResFileRefNum> order; // oldest first
    // 0 names no file, since freeRefNum never yields 0.
    ResFileRefNum current = 0;

    ResFileRefNum freeRefNum()
    {
        do {
            // Numbers run from 1 to 32000 and then wrap to 1, skipping any still open. Example:
            // with next at 32000 and 1 open, the result is 2.
            next = next >= 32000 ? ResFileRefNum(1) : ResFileRefNum(next + 1);
        } while (files.count(next));
        return next;
    }

    // The resource's handle, loaded once per open file.
    Handle load(OpenFile &f, const standin::ResourceFork::Resource *r)
    {
        if (!r) {
            lastResError = resNotFound;
            return 0;
        }
        auto it = f.loaded.find(r);
        // A cached handle is reused only while it is still valid; one already disposed by its
        // holder is loaded again.
        if (it != f.loaded.end() && standin::isValidHandle(it->second)) {
            lastResError = noErr;
            return it->second;
        }
        Handle h = 0;
        const std::string_view data = f.fork.data(*r);
        // PtrToHand copies the bytes into a new handle.
        if (PtrToHand(data.data(), &h, long(data.size())) != noErr) {
            lastResError = memFullErr;
            return 0;
        }
        f.loaded[r] = h;
        lastResError = noErr;
        return h;
    }

private:
    ResFileRefNum next = 0;
};

ResourceFiles &resFiles()
{
    // Allocated once and never deleted, so no destructor runs at exit and calls made during static
    // destruction still find it.
    static ResourceFiles *r = new ResourceFiles;
    return *r;
}

OpenFile *currentFile(ResourceFiles &rf)
{
    auto it = rf.files.find(rf.current);
    if (it == rf.files.end()) {
        lastResError = resFNotFound;
        return nullptr;
    }
    return &it->second;
}

} // namespace

ResFileRefNum FSpOpenResFile(const FSSpec *spec, SInt8)
{
    std::string path;
    OSErr err = standin::fsSpecToPath(spec, &path);
    if (err != noErr) {
        // A missing folder is reported as a missing file.
        lastResError = err == dirNFErr ? fnfErr : err;
        return -1;
    }
    struct stat st;
    // The file itself must exist before its sidecar is read.
    if (lstat(path.c_str(), &st) != 0) {
        lastResError = fnfErr;
        return -1;
    }
    standin::SidecarEntries e;
    standin::Status s = standin::readSidecar(path, &e);
    if (!s) {
        // A failure that carries code 0 is reported as mapReadErr.
        lastResError = OSErr(s.code() ? s.code() : mapReadErr);
        return -1;
    }
    // A file with no resource fork, or an empty one, fails with eofErr.
    if (!e.hasResourceFork || e.resourceFork.empty()) {
        lastResError = eofErr;
        return -1;
    }
    // Reading and parsing happen before the lock is taken; only registering the file holds it.
    OpenFile f;
    if (!standin::ResourceFork::parse(e.resourceFork, &f.fork)) {
        lastResError = mapReadErr;
        return -1;
    }
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    // Each open gets a new number, even for a file that is already open.
    ResFileRefNum ref = rf.freeRefNum();
    rf.files[ref] = std::move(f);
    rf.order.push_back(ref);
    rf.current = ref;
    lastResError = noErr;
    return ref;
}

void CloseResFile(ResFileRefNum refNum)
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    auto it = rf.files.find(refNum);
    if (it == rf.files.end()) {
        lastResError = resFNotFound;
        return;
    }
    // Handles their holders have already disposed are skipped.
    for (auto &l : it->second.loaded)
        if (standin::isValidHandle(l.second))
            DisposeHandle(l.second);
    rf.files.erase(it);
    rf.order.erase(std::find(rf.order.begin(), rf.order.end(), refNum));
    if (rf.current == refNum)
        rf.current = rf.order.empty() ? 0 : rf.order.back();
    lastResError = noErr;
}

ResFileRefNum CurResFile()
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    lastResError = noErr;
    return rf.current;
}

void UseResFile(ResFileRefNum refNum)
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    // 0 is accepted; it makes the Get1 and Count1 calls fail with resFNotFound until another file
    // is chosen.
    if (refNum != 0 && !rf.files.count(refNum)) {
        lastResError = resFNotFound;
        return;
    }
    rf.current = refNum;
    lastResError = noErr;
}

Handle Get1Resource(ResType theType, ResID theID)
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    OpenFile *f = currentFile(rf);
    return f ? rf.load(*f, f->fork.find(theType, theID)) : 0;
}

Handle GetResource(ResType theType, ResID theID)
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    // Files opened after the current one are not searched.
    auto pos = std::find(rf.order.begin(), rf.order.end(), rf.current);
    if (pos == rf.order.end()) {
        lastResError = resFNotFound;
        return 0;
    }
    // Starting the reverse iterator from pos + 1 makes it begin at the current file and run to the
    // oldest. Example: order {3, 5, 8} with current 5 searches 5, then 3.
    for (auto it = std::make_reverse_iterator(pos + 1); it != rf.order.rend(); ++it) {
        // Every number in order has an entry in files, so operator[] only finds here.
        OpenFile &f = rf.files[*it];
        if (const auto *r = f.fork.find(theType, theID))
            return rf.load(f, r);
    }
    lastResError = resNotFound;
    return 0;
}

ResourceCount Count1Resources(ResType theType)
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    OpenFile *f = currentFile(rf);
    if (!f)
        return 0;
    lastResError = noErr;
    return ResourceCount(f->fork.count(theType));
}

Handle Get1IndResource(ResType theType, ResourceIndex index)
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    OpenFile *f = currentFile(rf);
    if (!f)
        return 0;
    // An index below 1 is passed on as null, which load reports as resNotFound.
    return rf.load(*f, index >= 1 ? f->fork.at(theType, index) : nullptr);
}

void ReleaseResource(Handle theResource)
{
    ResourceFiles &rf = resFiles();
    std::lock_guard<std::mutex> lock(rf.m);
    for (auto &file : rf.files)
        for (auto it = file.second.loaded.begin(); it != file.second.loaded.end(); ++it)
            if (it->second == theResource) {
                // After a release, the next Get call loads a fresh copy from the fork.
                DisposeHandle(theResource);
                file.second.loaded.erase(it);
                lastResError = noErr;
                return;
            }
    // A handle that was not loaded from an open file is left alone.
    lastResError = resNotFound;
}

OSErr ResError()
{
    return lastResError;
}
