/*
 * Keeps the training list: a map from path to Box, shown as a tree in which the user puts
 * mailboxes and folders in the No Spam or Only Spam column before training on them. AddBoxes scans
 * once; MoveBox sets a column on a box and, for a folder, on everything below it, counting
 * messages as needed. Train asks for confirmation, opens every selected mailbox, then feeds
 * messages to the classifier round-robin, one per box per pass, until each box runs dry or the
 * user cancels. This base splits plain files at envelope lines; create makes a MacTrainBox, which
 * reads by table of contents instead.
 */
#include "TrainBox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QTreeWidget>

#include "Brevane.h"
#include "Exception.h"
#include "IClassify.h"
#include "ListItem.h"
#include "MacTrainBox.h"
#include "QOSGlue.h"
#include "STProgress.h"
#include "TrainBoxIcons.h"
#include "file_reader.h"
#include "latin1.h"
#include "mac_shims.h"
#include "stdio_file.h"

namespace
{

constexpr int kManyStepsMs = 2000; // progress dialogs of many-step jobs
constexpr int kLettersPerLine = 68;
constexpr int kMboxLine = 4096;
// Once a message holds more than this many characters, read_message appends no more lines but
// still reads on to the next envelope line.
constexpr std::size_t kMaxMboxMessage = 102399;
const char kSeparator[] = "From ???@???"; // the host's envelope line
// Length without the terminating zero; only this prefix of a line is compared.
constexpr std::size_t kSeparatorSize = sizeof kSeparator - 1;

// Indexed by the Icon values below, so the two must stay in the same order.
const char *const kIconNames[] = {"eu_in", "eu_out", "eu_trash", "eu_mbox", "eu_cfold", "eu_ofold"};
enum Icon { kIn = 0, kOut = 1, kTrashIcon = 2, kMailbox = 3, kClosed = 4, kOpen = 5 };
const Qt::Alignment kCountAlignment = Qt::AlignRight | Qt::AlignVCenter;

const char kDisabledText[] = "Due to a previously reported problem, Brevane is disabled.  You "
                             "cannot train Brevane until you restart Eudora.";
const char kContentsQuestion[] =
    "Are you absolutely sure that each mailbox in the No Spam column contains no spam and in the "
    "Only Spam column contains all spam?  Otherwise, you will train Brevane on invalid data and "
    "get poor spam-blocking results.";
const char kClosedQuestion[] = "Are all Eudora mailbox windows currently closed?  If not, old "
                               "messages that you previously moved between mailboxes may be "
                               "trained incorrectly.";
// Filled in one pass: Qt 5 would replace both "%2" of a chained fill with one value.
const char kSummary[] =
    "<p>Brevane examined %1 messages from the mailboxes you specified and trained on the %2 "
    "messages it did not recognize correctly.  Your total training so far is:</p><blockquote>"
    "%3</blockquote><p>NOTE: Brevane always learns from far fewer messages than you give it "
    "because it skips messages that it already recognizes correctly, even if they are not "
    "duplicates.";

// In, Out and Trash get their own icons whatever their type; a folder's icon follows its open
// flag.
int icon_for(const Box &box)
{
    if (box.name == "In")
        return kIn;
    if (box.name == "Out")
        return kOut;
    if (box.name == "Trash")
        return kTrashIcon;
    if (box.type == Box::MAILBOX)
        return kMailbox;
    return box.open ? kOpen : kClosed;
}

// One line up to its CR, which is not kept; false at the end of the file with
// nothing read. Only the first kMaxMessage characters of a line are kept: the
// engine takes no more of a message.
bool read_cr_line(FILE *f, std::string &line)
{
    line.clear();
    bool any = false;
    // A LF is kept as an ordinary character, so in a CR LF file it begins the next line;
    // read_message strips it.
    for (int c; (c = getc_unlocked(f)) != EOF;) {
        any = true;
        if (c == '\r')
            return true;
        if (line.size() < IClassify::kMaxMessage)
            line += static_cast<char>(c);
    }
    // A last line without a CR still counts when it had any characters.
    return any;
}

bool is_separator(const std::string &line)
{
    // A line shorter than the separator compares unequal, so it is never taken for one.
    return line.compare(0, kSeparatorSize, kSeparator) == 0;
}

} // namespace

TrainBox *TrainBox::create(Brevane *plugin, Settings *settings)
{
    // The caller owns the returned object.
    return new MacTrainBox(plugin, settings);
}

TrainBox::TrainBox(Brevane *p, Settings *s) : plugin(p), settings(s)
{
    // Negative ranks put these four names ahead of all others, in this order; every other name
    // ranks 0.
    ranks = {{"In", -4}, {"Out", -3}, {"Junk", -2}, {"Trash", -1}};
    // Six, as in kIconNames and the Icon enum.
    for (int i = 0; i < 6; ++i)
        icons[i] = QPixmap(trainbox_icons::find(kIconNames[i]));
    // The root, keyed by the mail folder path, with an empty parent and so always a top-level row;
    // it starts expanded.
    AddBox(Box::FOLDER, std::string(), plugin->mailbox_dir(), "Total");
    boxes[plugin->mailbox_dir()]->open = 1;
}

TrainBox::~TrainBox()
{
    destroy(boxes);
}

void TrainBox::destroy(std::map<std::string, Box *> &list)
{
    for (auto &entry : list)
        delete entry.second;
    list.clear();
}

void TrainBox::AddBox(Box::Type type, const std::string &parent, const std::string &path,
                      const std::string &name)
{
    // Adding a path again deletes its old Box and puts a new one in its place.
    Box *&slot = boxes[path];
    delete slot;
    slot = new Box(type, parent, path, name);
}

void TrainBox::AddBoxes()
{
    // The root is always there, so two or more boxes mean the scan already ran; a scan that found
    // nothing runs again on the next call.
    if (boxes.size() >= 2)
        return;
    {
        // Not cancellable; the dialog closes at the end of this block, before the display is
        // rebuilt.
        STProgress progress(view.window, "Scanning for mailboxes...", 0, 0, kManyStepsMs);
        progress.place_over(view.progress_over);
        AddBoxes(&progress, plugin->mailbox_dir());
    }
    UpdateDisplay();
}

void TrainBox::UpdateControls()
{
    // Optional hook; without it the controls stay as they are.
    if (view.load_train_counts)
        view.load_train_counts();
}

void TrainBox::UpdateDisplay()
{
    UpdateControls();
    UpdateList(nullptr);
}

void TrainBox::UpdateList(QTreeWidget *list)
{
    // Null means the training window's own list; with neither, nothing is drawn.
    if (!list)
        list = view.list;
    if (!list)
        return;
    list->clear();
    // Cleared first so that no row from an earlier fill is taken as a parent.
    for (auto &entry : boxes)
        entry.second->item = nullptr;
    for (auto &entry : boxes) {
        Box *box = entry.second;
        // Rows are made in path order, and a folder's path sorts before the paths inside it, so a
        // parent's row exists before its children's; a box whose parent has no row becomes
        // top-level.
        const auto parent = boxes.find(box->parent);
        ListItem *row = parent != boxes.end() && parent->second->item
                            ? new ListItem(parent->second->item)
                            : new ListItem(list);
        row->trainbox = this;
        row->box = box;
        box->item = row;
        row->setText(0, QFile::decodeName(box->name.c_str()));
        // The column number equals the Contains value, so the count shows under the box's own
        // column.
        if (box->contains != Box::UNCLASSIFIED && box->count != -1)
            row->setText(box->contains, QString::number(box->count));
        for (int column : {Box::NO_SPAM, Box::ONLY_SPAM})
            row->setTextAlignment(column, kCountAlignment); // under their headings
        row->setIcon(0, icon(*box));
    }
    // Expanding needs the rows in place. Qt 5 reports a childless row as
    // expanded too, so only folders are opened: a mailbox keeps its icon.
    for (auto &entry : boxes)
        entry.second->item->setExpanded(entry.second->type == Box::FOLDER &&
                                        entry.second->open != 0);
    // Qt 3's list views kept their rows sorted; a tree widget sorts when asked.
    list->sortItems(0, Qt::AscendingOrder);

    // Indexed by Contains; slot 0 stays unused. Folders keep count -1, so only counted mailboxes
    // with messages add.
    long sums[3] = {0, 0, 0};
    for (const auto &entry : boxes)
        if (entry.second->count > 0 && entry.second->contains != Box::UNCLASSIFIED)
            sums[entry.second->contains] += entry.second->count;
    // The first top-level row is the root whenever it is the only top-level row.
    if (QTreeWidgetItem *total = list->topLevelItem(0))
        for (int column : {Box::NO_SPAM, Box::ONLY_SPAM})
            if (sums[column] > 0)
                total->setText(column, QString::number(sums[column]));
}

const QPixmap &TrainBox::icon(const Box &box)
{
    return icons[icon_for(box)];
}

int TrainBox::cmp(Box *a, Box *b)
{
    // operator[] inserts rank 0 for a name not yet in the map.
    const int rank_a = ranks[a->name];
    const int rank_b = ranks[b->name];
    if (rank_a != rank_b)
        return rank_a < rank_b ? -1 : 1;
    // Same type: names in case-blind order. Otherwise a mailbox comes before a folder.
    if (a->type == b->type)
        return strcasecmp(a->name.c_str(), b->name.c_str());
    return a->type == Box::FOLDER ? 1 : -1;
}

int TrainBox::pending()
{
    // Only mailboxes are ever selected by _MoveBox, so this asks whether any mailbox has a column.
    for (const auto &entry : boxes)
        if (entry.second->selected)
            return 1;
    return 0;
}

void TrainBox::MoveBox(Box *box, Box::Contains contains)
{
    {
        // Cancelling stops further counting, but every box below still gets the column.
        STProgress progress(view.window, "Counting messages in mailboxes...", 1, 0, kManyStepsMs);
        progress.place_over(view.progress_over);
        _MoveBox(&progress, box, contains);
    }
    UpdateDisplay();
}

void TrainBox::_MoveBox(IProgress *p, Box *box, Box::Contains contains)
{
    box->contains = contains;
    // Each mailbox is counted at most once, on its first move into a column.
    if (box->type == Box::MAILBOX && box->count == -1 && contains != Box::UNCLASSIFIED &&
        !p->is_cancelled()) {
        p->set_msg("Counting messages in mailbox " + box->name + "...");
        CountMsgs(p, box);
    }
    // A mailbox is chosen for training exactly when it has a column, counted or not.
    if (box->type == Box::MAILBOX)
        box->selected = contains != Box::UNCLASSIFIED ? 1 : 0;
    // Each folder makes a full pass over the map to find its children.
    if (box->type == Box::FOLDER)
        for (auto &entry : boxes)
            if (entry.second->parent == box->path)
                _MoveBox(p, entry.second, contains);
    // Any column change brings back the question about the columns' contents before the next
    // confirmed training.
    asked_contents = 0;
}

void TrainBox::CountMsgs(IProgress *p, Box *box)
{
    // One open, judged on what it opened: a FIFO or device put in the
    // mailbox's place is refused, never waited on.
    FileReader reader(box->path, read_bounds::mailbox);
    FilePtr f = reader.stdio();
    if (!f) {
        plugin->log("cannot stat or open %s\n", box->path.c_str());
        plugin->log("\t%s\n", reader.why().c_str());
        box->count = -1;
        return;
    }
    const long long size = static_cast<long long>(reader.size());
    p->set_range(static_cast<int>(size));
    // Progress runs in bytes and marks about once per hundredth of the size; under 100 bytes step
    // is 0, so every line marks.
    const long long step = size / 100;
    long long done = 0;
    long long marked = 0;
    int separators = 0;
    char line[kMboxLine];
    while (fgets_cr(line, sizeof line, f.get())) {
        // The count is the number of lines that start with the envelope text.
        if (std::strncmp(line, kSeparator, kSeparatorSize) == 0)
            ++separators;
        done += static_cast<long long>(std::strlen(line));
        // A cancel leaves the mailbox uncounted, so it is counted again on a later move.
        if (p->is_cancelled()) {
            box->count = -1;
            return;
        }
        if (done > marked) {
            marked += step;
            p->mark(static_cast<int>(done));
        }
    }
    box->count = separators;
}

int TrainBox::read_message(Box *box, std::string &out)
{
    out.clear();
    // No stream, whether never opened or closed after a refused read, means no message.
    if (!box->stream)
        return 0;
    std::string line;
    // The separator that ends a message is read and dropped, so of all the file's messages only
    // the first keeps its envelope line.
    while (read_cr_line(box->stream.get(), line)) {
        if (!line.empty() && line[0] == '\n')
            line.erase(0, 1); // CR LF files
        if (is_separator(line) && !out.empty())
            break;
        if (out.size() <= kMaxMboxMessage) {
            out += line;
            // While nothing is collected, an empty line adds nothing, so leading blank lines are
            // dropped.
            if (!out.empty())
                out += "\r\n";
        }
    }
    // A stream error throws away what was collected and closes the box.
    if (refused_read(box))
        return 0;
    return out.empty() ? 0 : 1;
}

bool TrainBox::refused_read(Box *box)
{
    // Only an error on the stream counts; reaching the end of the file is no refusal.
    if (!std::ferror(box->stream.get()))
        return false;
    plugin->log("cannot read %s: %s\n", box->path.c_str(), std::strerror(errno));
    // _Train reads a closed stream as a refused read: the box keeps its column.
    box->stream.reset();
    return true;
}

int TrainBox::Train(int confirm)
{
    const long window = QOSGlue::windowOf(view.window);
    // While a restart is required, training is refused even without confirmation.
    if (plugin->restart_required) {
        plugin->mbprintf(window, MB_ICONWARNING, "%s", kDisabledText);
        return 0;
    }
    if (confirm) {
        // Each question is asked once; _MoveBox clears asked_contents, so a column change brings
        // the first question back.
        if (!asked_contents) {
            if (plugin->mbprintf(window, MB_YESNO | MB_ICONQUESTION, "%s", kContentsQuestion) !=
                IDYES)
                return 0;
            asked_contents = 1;
            UpdateControls();
        }
        if (!asked_closed) {
            if (plugin->mbprintf(window, MB_YESNO | MB_ICONQUESTION, "%s", kClosedQuestion) !=
                IDYES)
                return 0;
            asked_closed = 1;
            UpdateControls();
        }
    }
    // Filled by _Train and shown in the summary.
    trained = 0;
    examined = 0;
    STProgress progress(view.window, "Training...", 1, 0, kManyStepsMs);
    progress.place_over(view.progress_over);
    _Train(&progress);

    std::string counts;
    // The classifier's totals go both into the log and into the summary box.
    plugin->classifier->train_counts(counts);
    plugin->log("\tlearned %d, %s %s\n", trained, counts.c_str(),
                progress.is_cancelled() ? "(cancelled)" : "");
    UpdateList(nullptr);
    // Modal over the training window; Train answers 0 whether or not it trained.
    QOSGlue::modalBox(
        QMessageBox::Information, QStringLiteral("Training Complete"),
        latin1(kSummary).arg(QString::number(examined), QString::number(trained), latin1(counts)),
        QStringLiteral("OK"), QString(), QString(), 0, -1, view.window);
    return 0;
}

void TrainBox::_Train(IProgress *p)
{
    plugin->log("Training...\n");
    int total = 0;
    int in_run = 0;
    for (auto &entry : boxes) {
        Box *box = entry.second;
        if (!box->selected)
            continue;
        // Each selected box is opened once and keeps its stream for the whole run; one that cannot
        // be opened leaves the selection.
        FileReader reader(box->path, read_bounds::mailbox_by_toc);
        box->stream = reader.stdio();
        if (!box->stream) {
            plugin->log("cannot open %s\n", box->path.c_str());
            plugin->log("\t%s\n", reader.why().c_str());
            box->selected = 0;
            continue;
        }
        total += std::max(box->count, 0); // an uncounted mailbox adds no steps
        ++in_run;
        plugin->log("\t%c: %s\n", box->contains == Box::NO_SPAM ? 'H' : 'S', box->name.c_str());
    }
    plugin->log("\t%d msgs, %d boxcnt\n", total, in_run);
    // The range rests on the earlier counts, so a mailbox changed since it was counted can make
    // the marks fall short of the range or pass it.
    p->set_range(total);
    p->set_msg("Training on messages...");

    int sent = 0;
    try {
        bool cancelled = false;
        // Each pass reads one message from every box still in the run, and in_run falls by one
        // when a box runs dry, so the loop ends once all boxes are done.
        while (in_run > 0 && !cancelled) {
            for (auto &entry : boxes) {
                Box *box = entry.second;
                if (!box->selected || !box->stream)
                    continue;
                std::string text;
                if (!read_message(box, text)) {
                    // A box whose read was refused (its stream closed) keeps
                    // its column and the messages not yet read.
                    if (box->stream) {
                        // A box read to its end leaves its column and the selection, so the next
                        // run does not train on it again.
                        box->contains = Box::UNCLASSIFIED;
                        box->selected = 0;
                    }
                    --in_run;
                } else {
                    const IClassify::msgtype_t type =
                        box->contains == Box::NO_SPAM ? IClassify::NONSPAM : IClassify::SPAM;
                    int passes = 0;
                    // A message with no pass counts only as examined.
                    plugin->classifier->train(text, type, 0, &passes, nullptr);
                    ++examined;
                    if (passes > 0)
                        ++trained;
                    p->mark(++sent);
                    const char letter = type == IClassify::NONSPAM ? 'H' : 'S';
                    // Lower-case h or s for a message without a pass; otherwise the upper-case
                    // letter moved on by one for each extra pass, so two passes on non-spam log I.
                    plugin->log("%c", passes > 0 ? char(letter + passes - 1) : char(letter + 32));
                    // A line break after every 68 messages.
                    if (sent % kLettersPerLine == 0)
                        plugin->log("\n");
                }
                // Cancel is checked after every box's turn, whether or not it gave a message.
                if (p->is_cancelled()) {
                    cancelled = true;
                    break;
                }
            }
        }
    } catch (Exception &e) {
        // Rethrown with this method's name in front; the rebuild below does not run then.
        throw Exception("_Train: %s", e.c_str());
    }

    p->set_msg("Rebuilding databases...");
    plugin->log("\n");
    plugin->log("\trebuilding\n");
    // Runs after a cancel as well as after a full run.
    plugin->classifier->train_complete();
    // Every stream closes here, so read_message finds none until the next run opens them again.
    for (auto &entry : boxes)
        entry.second->stream.reset();
}
