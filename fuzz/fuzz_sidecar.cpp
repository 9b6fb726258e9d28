// AppleDouble sidecars, the resource forks in them, a mailbox's table of
// contents read through the Resource Manager, and the training run's reading of
// the messages it names. The input is four bytes of the mailbox's size (a
// sparse file, up to 4 GiB), then the sidecar. Checked: no over-read, no crash,
// a fork whose reference lists overlap or outnumber its map is refused, the
// table's records lie within the mailbox, and a message read is no longer than
// its record nor than what the engine takes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>

#include <Standin/AppleDouble.h>
#include <Standin/HostMemory.h>

#include "Box.h"
#include "EuScanToc.h"
#include "Exception.h"
#include "FuzzPlugin.h"
#include "IClassify.h"
#include "MacTrainBox.h"
#include "ResourceFork.h"
#include "file_reader.h"

namespace
{

// Reference lists that together outnumber what the map holds, or that overlap,
// would let a small fork stand for billions of records.
bool fork_bomb(const std::string &fork)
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

// The first messages of the table, read as a training run reads them.
void read_messages(const std::string &path, const std::map<int, int> &toc)
{
    // The reader draws its row icons, which takes a GUI application; both are
    // made once and never destroyed, as fuzz::plugin().
    static MacTrainBox *reader = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_sidecar";
        static char *argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        return new MacTrainBox(&fuzz::plugin(), nullptr);
    }();
    Box box(Box::MAILBOX, "", path, "In");
    box.toc = box.toc_left = toc;
    box.stream = FileReader(path, read_bounds::mailbox_by_toc).stdio();
    std::string message;
    try {
        for (int i = 0; i < 4 && !box.toc_left.empty(); ++i) {
            const int length = box.toc_left.begin()->second;
            if (!reader->read_message(&box, message))
                abort();
            if (message.size() > std::min<size_t>(size_t(length), IClassify::kMaxMessage))
                abort();
        }
    } catch (const Exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    const off_t box_size = in.be32();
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
    standin::ResourceFork fork;
    if (standin::ResourceFork::parse(entries.resourceFork, &fork).ok()) {
        if (fork_bomb(entries.resourceFork))
            abort();
        fork.count(0x544F4346); // 'TOCF'
    }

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
    read_messages(box, toc);
    return 0;
}
