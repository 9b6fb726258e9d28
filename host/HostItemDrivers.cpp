// The drivers of the plug-in's other items: what it registered, its menu
// items, its settings, its attacher and its idle call.

#include "HostSession.h"

#include "HostFile.h"
#include "HostInterface.h"
#include "HostLayout.h"
#include "HostOptions.h"
#include "HostRecords.h"

#include <Standin/FileSpec.h>

#include <algorithm>
#include <cstring>
#include <ostream>

using namespace hostlayout;
using namespace hostinterface;

bool HostSession::info()
{
    // Tab-separated lines: the counts first, then one line per translator, per special and per
    // attacher, in that order.
    out_ << "description\t" << description_ << "\n"
         << "id\t" << pluginId_ << "\n"
         << "translators\t" << translators_.size() << "\n"
         << "attachers\t" << attachers_.size() << "\n"
         << "specials\t" << specials_.size() << "\n"
         << "idle\t" << idlePeriod_ << "\n";
    for (const Item &item : translators_)
        out_ << "translator\t" << item.id << "\t" << item.desc << "\n";
    for (const Item &item : specials_)
        out_ << "special\t" << item.id << "\t" << item.desc << "\n";
    for (const Item &item : attachers_)
        out_ << "attacher\t" << item.id << "\t" << item.desc << "\n";
    return true;
}

bool HostSession::menu(const std::string &name)
{
    const Item *item = findItem(specials_, name);
    if (!item) {
        err_ << "ems-host: the plug-in has no menu item \"" << HostOptions::echo(name)
             << "\"; its menu items: " << itemNames(specials_) << "\n";
        return false;
    }
    HostHeap heap;
    // The menu record carries the item's index in specials_, taken from the pointer difference.
    char *menu = HostRecords(heap).menu(static_cast<std::int32_t>(item - specials_.data()));
    const std::int32_t result = module_.entries().special_hook(globals_, menu);
    // Handles the plug-in may leave in the description field are adopted so that the heap frees
    // them.
    adoptHandles(heap, menu, {kMenuDesc});
    out_ << result << "\n";
    return result == kOk;
}

bool HostSession::settings()
{
    HostHeap heap;
    char *config = mailConfig(heap);
    // A null record ends the command as failed, without calling the plug-in.
    if (!config)
        return false;
    const std::int32_t result = module_.entries().plugin_config(globals_, config);
    out_ << result << "\n";
    return result == kOk;
}

bool HostSession::attach()
{
    if (attachers_.empty()) {
        err_ << "ems-host: the plug-in has no attacher\n";
        return false;
    }
    std::string error;
    // The spool folder is made first, because the attacher is handed it to write into.
    if (!HostFile::makeFolder(profile_.spoolDir(), &error)) {
        err_ << "ems-host: " << error << "\n";
        return false;
    }
    HostHeap heap;
    // Index 0 names the first attacher.
    char *menu = HostRecords(heap).menu(0);
    char *folder = heap.block(sizeof(FSSpec));
    FSSpec spec;
    if (standin::pathToFSSpec(profile_.spoolDir(), &spec) != noErr) {
        err_ << "ems-host: cannot name the folder " << profile_.spoolDir() << "\n";
        return false;
    }
    std::memcpy(folder, &spec, sizeof spec);
    char *countWord = heap.block(4);
    char *filesWord = heap.block(4);
    const std::int32_t result =
        module_.entries().attacher_hook(globals_, menu, folder, countWord, filesWord);
    adoptHandles(heap, menu, {kMenuDesc});
    // The count and the files handle come back through the two words; adopting the handle frees it
    // with the heap.
    const Handle files = HostRecords::handleAt(filesWord, 0);
    const std::int32_t count = HostRecords::word(countWord, 0);
    heap.adopt(files);
    const std::string list = HostHeap::handleBytes(files);
    out_ << result << "\n";
    // Stops at whichever is smaller: the count (negative taken as 0) or the number of whole
    // 86-byte entries in the handle. A count of 3 with 200 bytes prints at most 2 entries.
    for (std::size_t i = 0;
         i < static_cast<std::size_t>(std::max(0, count)) && (i + 1) * kDataFileSize <= list.size();
         ++i) {
        std::string path;
        // An entry whose spec cannot be turned into a path is skipped.
        if (HostRecords::specPath(list.data() + i * kDataFileSize + kDataFileSpec, &path))
            out_ << path << "\n";
    }
    return result == kOk;
}

bool HostSession::idle(bool ui)
{
    HostHeap heap;
    // The current period goes in, and the plug-in may change it.
    char *data = HostRecords(heap).idleData(ui ? kIdleUserInterface : 0, idlePeriod_);
    const std::int32_t result = module_.entries().idle(globals_, data);
    // The period the plug-in left is kept for the next idle call and for info.
    idlePeriod_ = HostRecords::idlePeriodOf(data);
    out_ << result << "\t" << idlePeriod_ << "\n";
    return result == kOk;
}
