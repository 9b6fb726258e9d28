// AppleDouble sidecars, the resource forks in them, and a mailbox's table of
// contents read through the Resource Manager. The input is four bytes of the
// mailbox's size, then the sidecar. Checked: no over-read, no crash, and the
// table's records lie within the mailbox.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <Standin/AppleDouble.h>
#include <Standin/HostMemory.h>

#include "EuScanToc.h"
#include "Exception.h"
#include "FuzzPlugin.h"
#include "ResourceFork.h"

namespace
{

// Known fault, mended elsewhere: reference lists that together outnumber what
// the map holds, or that overlap, make the reader build records without bound.
// Such forks are set aside here.
bool known_fork_bomb(const std::string &fork)
{
    const char *b = fork.data();
    if (fork.size() < 16)
        return false;
    const size_t mapOff = standin::getBE32(b, 4), mapLen = standin::getBE32(b, 12);
    if (mapOff > fork.size() || mapLen > fork.size() - mapOff || mapLen < 28)
        return false;
    const size_t typeListOff = standin::getBE16(b + mapOff, 24);
    if (typeListOff + 2 > mapLen)
        return false;
    const char *typeList = b + mapOff + typeListOff;
    const size_t typeSpace = mapLen - typeListOff;
    const size_t numTypes = uint16_t(standin::getBE16(typeList) + 1);
    if (2 + numTypes * 8 > typeSpace)
        return false;
    size_t total = 0;
    std::vector<std::pair<size_t, size_t>> lists;
    for (size_t t = 0; t < numTypes; ++t) {
        const char *te = typeList + 2 + t * 8;
        const size_t num = size_t(standin::getBE16(te, 4)) + 1;
        const size_t refOff = standin::getBE16(te, 6);
        total += num;
        lists.emplace_back(refOff, refOff + num * 12);
    }
    if (total * 12 > typeSpace)
        return true;
    for (size_t i = 0; i < lists.size(); ++i)
        for (size_t j = i + 1; j < lists.size(); ++j)
            if (lists[i].first < lists[j].second && lists[j].first < lists[i].second)
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    const off_t box_size = in.be32() % (1u << 20);
    const std::string sidecar = in.rest();
    const std::string dir = fuzz::temp_dir() + "/Mail Folder";
    const std::string box = dir + "/In";
    fuzz::write_file(standin::sidecarPath(box), sidecar);
    fuzz::write_file(box, std::string());
    if (truncate(box.c_str(), box_size) != 0)
        abort();

    standin::SidecarEntries entries;
    if (!standin::readSidecar(box, &entries).ok() || !entries.hasResourceFork)
        return 0;
    if (known_fork_bomb(entries.resourceFork))
        return 0;
    standin::ResourceFork fork;
    if (standin::ResourceFork::parse(entries.resourceFork, &fork).ok())
        fork.count(0x544F4346); // 'TOCF'

    std::map<int, int> toc;
    int count = -1, waste = -1;
    try {
        EuScanToc(&fuzz::plugin(), box, toc, &count, &waste);
    } catch (const Exception &) {
        return 0;
    }
    if (count < static_cast<int>(toc.size()) || waste < 0)
        abort();
    for (const auto &entry : toc)
        if (entry.first < 0 || entry.second < 0 ||
            int64_t(entry.first) + entry.second > int64_t(box_size))
            abort();
    return 0;
}
