/*
 * Builds the training list from a recursive scan of the mail folder, counts each mailbox by
 * scanning its table of contents, and reads messages at the offsets that table gives. _AddBoxes
 * adds every regular file as a mailbox and every folder with a mailbox somewhere below it.
 * CountMsgs fills toc and copies it to toc_left. read_message then takes entries from toc_left in
 * offset order, through the stream the training run opened on the box.
 */
#include "MacTrainBox.h"

#include <algorithm>
#include <cstdio>

#include <dirent.h>
#include <sys/stat.h>

#include "Brevane.h"
#include "EuScanToc.h"
#include "Exception.h"
#include "IClassify.h"

MacTrainBox::MacTrainBox(Brevane *p, Settings *s) : TrainBox(p, s) {}

MacTrainBox::~MacTrainBox() = default;

void MacTrainBox::AddBoxes(IProgress *progress, std::string folder)
{
    // The number of mailboxes found is not needed here.
    _AddBoxes(progress, folder);
}

int MacTrainBox::_AddBoxes(IProgress *progress, std::string folder)
{
    DIR *dir = opendir(folder.c_str());
    // A folder that cannot be opened adds nothing to the list.
    if (!dir)
        return 0;
    int found = 0;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat does not follow links, so a link is neither a regular file nor a directory here
        // and is skipped.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        // Names with a leading "." are the sidecars ("._") and the host's temporary files.
        if (S_ISREG(st.st_mode) && name[0] != '.') {
            AddBox(Box::MAILBOX, folder, path, name);
            ++found;
        } else if (S_ISDIR(st.st_mode)) {
            const int inside = _AddBoxes(progress, path);
            // A folder is listed only when some mailbox lies below it, so trees of empty folders
            // stay out; it is added after its contents.
            if (inside > 0) {
                AddBox(Box::FOLDER, folder, path, name);
                found += inside;
            }
        }
    }
    closedir(dir);
    return found;
}

void MacTrainBox::CountMsgs(IProgress *, Box *box)
{
    try {
        int count = 0;
        int waste = 0;
        // The log line shows the waste divided by 1024, next to the count and the number of table
        // entries.
        EuScanToc(plugin, box->path, box->toc, &count, &waste);
        plugin->log("TOC: %s, toccnt %d, tocwaste %d, entries %d\n", box->name.c_str(), count,
                    waste / 1024, static_cast<int>(box->toc.size()));
        box->count = count;
        // The copy starts full, so a training run reads every entry once.
        box->toc_left = box->toc;
    } catch (Exception &e) {
        plugin->log("TOC: %s, %s\n", box->name.c_str(), e.c_str());
        // A failed scan leaves the box uncounted (-1), so a later move to a column counts it
        // again.
        box->count = -1;
    }
}

int MacTrainBox::read_message(Box *box, std::string &out)
{
    if (box->toc_left.empty()) {
        box->toc_left = box->toc; // ready for a later run
        return 0;
    }
    // std::map orders by offset, so messages come out from the start of the file onward.
    const auto first = box->toc_left.begin();
    const int offset = first->first;
    const int length = first->second;
    box->toc_left.erase(first);
    if (offset < 0 || length < 0)
        throw Exception("%s: failed reading msg %d/%d(%d)", box->name.c_str(), offset, length, 0);
    // The engine takes no more of a message than this; a table over a mailbox
    // of 2 GiB or more may name a message of nearly that length.
    const std::size_t wanted = std::min(static_cast<std::size_t>(length), IClassify::kMaxMessage);
    // One byte more than the message for the terminating zero below; the buffer only grows.
    if (buf.size() < wanted + 1)
        buf.resize(wanted + 1);
    std::size_t got = 0;
    if (box->stream) {
        std::FILE *f = box->stream.get();
        std::clearerr(f);
        if (fseeko(f, offset, SEEK_SET) == 0)
            got = std::fread(buf.data(), 1, wanted, f);
        // A short read caused by a stream error closes the box and puts the entry back. A short
        // read without an error, such as an entry past the end of the file, throws below.
        if (got < wanted && refused_read(box)) {
            box->toc_left.emplace(offset, length); // for the next run
            return 0;
        }
    }
    // With no stream, got stays 0, so only a zero-length entry gets past this check.
    if (got < wanted)
        throw Exception("%s: failed reading msg %d/%d(%d)", box->name.c_str(), offset, length,
                        static_cast<int>(got));
    buf[wanted] = '\0';
    out = buf.data(); // a message text ends at its first zero byte
    return 1;
}
