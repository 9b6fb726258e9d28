// The training list: the scan of the mail folder and its order, moves between
// columns with their counting, and training runs in turns with confirmation,
// cancel and resume through the progress dialog.

#include "CaseName.h"
#include "HostDataFixture.h"

#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTreeWidget>

#include "Exception.h"
#include "IClassify.h"
#include "IProgress.h"
#include "ListItem.h"
#include "QOSGlue.h"
#include "TrainBox.h"
#include "file_reader.h"

namespace
{

// Records what it is asked to train; passes come from a script by message text.
class FakeClassifier : public IClassify
{
public:
    void start(const std::string &) override {}
    void classify(const std::string &, int *percent) override { *percent = 0; }
    // Records the text and type of every message in call order, so tests can compare the order
    // against texts(). The pass count comes from passes_for when set and is 1 otherwise. In
    // TrainsInTurnsWithLogLettersAndSummary, b1 gets 0 passes, and the list then counts 3 trained
    // out of 4 examined.
    void train(const std::string &text, msgtype_t type, int, int *passes, int *) override
    {
        trained.emplace_back(text, type);
        *passes = passes_for ? passes_for(text) : 1;
        // The hook gets the count including this message, so n == 3 fires while the third message
        // is being trained.
        if (on_train)
            on_train(static_cast<int>(trained.size()));
    }
    void train(std::istream *, msgtype_t, int, int *, int *) override {}
    void forget() override {}
    // Counts the calls; one run of Train is expected to call it once.
    void train_complete() override { ++completed; }
    // A fixed text, so the summary test can look for it in both the log and the message box.
    void train_counts(std::string &out) override { out = "1 KB non-spam, 2 KB spam"; }
    void kill() override {}

    std::vector<std::pair<std::string, msgtype_t>> trained;
    // When empty, every message gets one pass.
    std::function<int(const std::string &)> passes_for;
    std::function<void(int)> on_train;
    int completed = 0;
};

// The user presses Cancel in the training's progress dialog.
void press_cancel()
{
    // Cancels every top-level progress dialog, whether or not it is visible yet; the cancel is
    // seen at the list's next check.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QProgressDialog *>(w))
            dialog->cancel();
}

// Answers "cancelled" to every check, so a counting pass given this object stops at its first
// check.
struct CancelledProgress : IProgress {
    int is_cancelled() override { return 1; }
};

class TrainList : public HostDataFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostDataFixture::SetUp());
        // The plug-in object owns the engine; the raw pointer is kept only to read back what it
        // recorded.
        plugin().classifier = engine = new FakeClassifier;
        // Stands in for every modal dialog: records the text of each message box and returns 0
        // without waiting for a user.
        QOSGlue::setResponder([this](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                summaries.push_back(box->text().toStdString());
            return 0;
        });
    }
    void TearDown() override
    {
        // The responder captures this fixture, so it is cleared first. The list is built with
        // &plugin(), so it is destroyed before the fixture's own teardown.
        QOSGlue::setResponder(nullptr);
        list.reset();
        HostDataFixture::TearDown();
    }

    TrainBox &trainbox()
    {
        // Created on first use, so a test can lay out its mailboxes before the list exists.
        if (!list) {
            list.reset(TrainBox::create(&plugin(), nullptr));
            list->view.list = &view;
            // Counts the reloads of the training counts; a scan is expected to trigger one.
            list->view.load_train_counts = [this] { ++counts_loaded; };
        }
        return *list;
    }
    Box *box(const std::string &name)
    {
        // The map is keyed by the full path under the profile's Mail Folder; at() throws for a
        // name the scan did not list.
        return trainbox().boxes.at(profile + "/Mail Folder/" + name);
    }
    // Names of the rows below a row, in the order shown.
    static std::vector<std::string> children(QTreeWidgetItem *row)
    {
        std::vector<std::string> names;
        for (int i = 0; i < row->childCount(); ++i)
            names.push_back(row->child(i)->text(0).toStdString());
        return names;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto &m : engine->trained)
            t.push_back(m.first);
        return t;
    }
    // Scans, then puts the named mailboxes into a column.
    void choose(const std::map<std::string, Box::Contains> &columns)
    {
        // std::map walks its keys in sorted order, so "A" is moved before "B".
        trainbox().AddBoxes();
        for (const auto &c : columns)
            trainbox().MoveBox(box(c.first), c.second);
    }

    FakeClassifier *engine = nullptr; // owned by the plug-in object
    QTreeWidget view;
    std::unique_ptr<TrainBox> list;
    std::vector<std::string> summaries;
    int counts_loaded = 0;
};

TEST_F(TrainList, ScanListsMailboxesInTrainingOrder)
{
    // Lower- and upper-case names, nested folders and an inner "In" test the order: In, Out, Junk,
    // Trash come first, the rest compare without case (archive before Zeta), and the folder Lists
    // ends the level.
    for (const char *name : {"Zeta", "Trash", "archive", "Out", "Junk", "In", "Lists/inner",
                             "Lists/In", "Lists/Sub/deep"})
        mailbox(name, {"m\r"});
    // The folder Empty holds only a hidden file and an empty subfolder, so it must not be listed.
    write_file(profile + "/Mail Folder/Empty/.hidden", "x");
    std::filesystem::create_directories(profile + "/Mail Folder/Empty/sub");
    std::filesystem::create_symlink(profile + "/Mail Folder/In", profile + "/Mail Folder/link");

    trainbox().AddBoxes();
    ASSERT_EQ(1, view.topLevelItemCount());
    QTreeWidgetItem *total = view.topLevelItem(0);
    EXPECT_EQ("Total", total->text(0).toStdString());
    EXPECT_TRUE(total->isExpanded());
    // No sidecar ("._"), hidden file, link or empty folder is listed.
    EXPECT_EQ((std::vector<std::string>{"In", "Out", "Junk", "Trash", "archive", "Zeta", "Lists"}),
              children(total));
    // Row 6 is Lists; inside it, In again comes first.
    EXPECT_EQ((std::vector<std::string>{"In", "inner", "Sub"}), children(total->child(6)));
    for (const auto &icon : trainbox().icons)
        EXPECT_EQ(QSize(16, 16), icon.second.size());
    // Nothing is in a column yet, so nothing is pending.
    EXPECT_EQ(0, trainbox().pending());
    EXPECT_EQ(1, counts_loaded);

    // The scan runs once while it found something.
    mailbox("Later", {"m\r"});
    // The first scan found mailboxes, so this call does not look again and Later stays unlisted.
    trainbox().AddBoxes();
    EXPECT_EQ(0u, trainbox().boxes.count(profile + "/Mail Folder/Later"));
}

TEST_F(TrainList, EmptyMailFolderIsScannedAgain)
{
    trainbox().AddBoxes();
    // With nothing found, the map holds a single entry and the scan stays open: the second call
    // lists In.
    EXPECT_EQ(1u, trainbox().boxes.size());
    mailbox("In", {"m\r"});
    trainbox().AddBoxes();
    EXPECT_EQ(2u, trainbox().boxes.size());
}

TEST_F(TrainList, MovingAFolderCountsAndSelectsEverythingBelowIt)
{
    mailbox("In", {"a\r"});
    mailbox("Lists/one", {"a\r", "b\r"});
    mailbox("Lists/Sub/two", {"a\r", "b\r", "c\r"});
    const std::string broken = mailbox("Lists/broken", {"a\r"});
    // A table claiming 5 messages but holding one entry makes the count fail, as the logged "cnt =
    // 1, num = 5" shows.
    toc(broken, 5, {{0, 2}});
    trainbox().AddBoxes();

    // Moving the folder reaches every mailbox below it, including Sub/two two levels down.
    trainbox().MoveBox(box("Lists"), Box::NO_SPAM);
    EXPECT_EQ(2, box("Lists/one")->count);
    EXPECT_EQ(3, box("Lists/Sub/two")->count);
    // -1 marks a mailbox whose count failed; it is still selected, but its cell is blank and it
    // adds nothing to the total.
    EXPECT_EQ(-1, box("Lists/broken")->count);
    EXPECT_TRUE(plugin().logged("TOC: broken, cnt = 1, num = 5 for "));
    EXPECT_TRUE(plugin().logged("TOC: two, toccnt 3, tocwaste 0, entries 3\n"));
    EXPECT_EQ(Box::NO_SPAM, box("Lists/Sub")->contains);
    // A folder takes the column but is never selected itself; only mailboxes are.
    EXPECT_EQ(0, box("Lists/Sub")->selected);
    EXPECT_EQ(1, box("Lists/broken")->selected);
    EXPECT_EQ(0, box("In")->selected);
    EXPECT_EQ(1, trainbox().pending());

    QTreeWidgetItem *total = view.topLevelItem(0);
    // Column 1 holds the no-spam count: 2 from one plus 3 from two gives 5, and the spam column
    // stays blank.
    EXPECT_EQ("5", total->text(1).toStdString());
    EXPECT_EQ("", total->text(2).toStdString());
    EXPECT_EQ("3", box("Lists/Sub/two")->item->text(1).toStdString());
    EXPECT_EQ("", box("Lists/broken")->item->text(1).toStdString());

    // Moving the folder back empties the column, the total and the pending state.
    trainbox().MoveBox(box("Lists"), Box::UNCLASSIFIED);
    EXPECT_EQ(0, trainbox().pending());
    EXPECT_EQ("", view.topLevelItem(0)->text(1).toStdString());
}

// The counts stand under their right-aligned headings; marked mailboxes stay closed.
TEST_F(TrainList, CountsAlignRightAndMailboxesNeverExpand)
{
    mailbox("In", {"a\r"});
    mailbox("Lists/one", {"a\r", "b\r"});
    trainbox().AddBoxes();
    // A stale open flag must not make the marked row expand.
    box("In")->open = 1; // as a marked mailbox's flag could be before
    trainbox().MoveBox(box("In"), Box::ONLY_SPAM);
    trainbox().MoveBox(box("Lists"), Box::NO_SPAM);

    // Column 1 holds no-spam counts and column 2 spam counts; the total row and the mailbox rows
    // are all checked.
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    const QTreeWidgetItem *rows[] = {view.topLevelItem(0), box("In")->item, box("Lists/one")->item};
    for (const QTreeWidgetItem *row : rows)
        for (int column : {1, 2}) {
            SCOPED_TRACE(row->text(0).toStdString() + " column " + std::to_string(column));
            EXPECT_EQ(right, row->textAlignment(column));
        }
    EXPECT_EQ("1", box("In")->item->text(2).toStdString());
    EXPECT_EQ("2", view.topLevelItem(0)->text(1).toStdString());
    EXPECT_FALSE(box("In")->item->isExpanded());
    // icons[0] is the picture shown for a spam-only mailbox; the images are compared because QIcon
    // has no equality.
    EXPECT_EQ(trainbox().icons[0].toImage(), box("In")->item->icon(0).pixmap(16, 16).toImage());
}

TEST_F(TrainList, KnownCountIsNotReadAgain)
{
    const std::string path = mailbox("one", {"a\r", "b\r"});
    trainbox().AddBoxes();
    trainbox().MoveBox(box("one"), Box::ONLY_SPAM);
    // Damages the table after the first count: the second move must reuse the count 2 and not read
    // it again.
    toc(path, 9, {}); // a damaged table now
    trainbox().MoveBox(box("one"), Box::NO_SPAM);
    EXPECT_EQ(2, box("one")->count);
    EXPECT_EQ("2", box("one")->item->text(1).toStdString());
}

TEST_F(TrainList, CancelledCountingStillSelects)
{
    mailbox("Lists/one", {"a\r"});
    trainbox().AddBoxes();
    CancelledProgress cancelled;
    // The counting stops at once, yet the box is still selected; UpdateList then redraws the rows.
    trainbox()._MoveBox(&cancelled, box("Lists"), Box::ONLY_SPAM);
    trainbox().UpdateList(nullptr);
    EXPECT_EQ(1, box("Lists/one")->selected);
    EXPECT_EQ(-1, box("Lists/one")->count);
    EXPECT_EQ("", box("Lists/one")->item->text(2).toStdString());
}

TEST_F(TrainList, TrainsInTurnsWithLogLettersAndSummary)
{
    mailbox("A", {"a1", "a2", "a3"});
    mailbox("B", {"b1"});
    choose({{"A", Box::ONLY_SPAM}, {"B", Box::NO_SPAM}});
    // Messages are taken in turns, one from each column (a1, b1), and A's rest follow once B is
    // exhausted.
    const std::map<std::string, int> passes = {{"a1", 2}, {"b1", 0}, {"a2", 1}, {"a3", 3}};
    engine->passes_for = [&](const std::string &t) { return passes.at(t); };

    EXPECT_EQ(0, trainbox().Train(0));
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "a2", "a3"}), texts());
    EXPECT_EQ(IClassify::SPAM, engine->trained[0].second);
    EXPECT_EQ(IClassify::NONSPAM, engine->trained[1].second);
    EXPECT_EQ(1, engine->completed);
    EXPECT_EQ(4, trainbox().examined);
    EXPECT_EQ(3, trainbox().trained);
    // The log gives one letter per message in training order, "ThSU" for the four, then the
    // rebuild step.
    EXPECT_TRUE(plugin().logged("\tS: A\n\tH: B\n\t4 msgs, 2 boxcnt\nThSU\n\trebuilding\n"))
        << plugin().log_text;
    EXPECT_TRUE(plugin().logged("\tlearned 3, 1 KB non-spam, 2 KB spam \n"));
    // Exhausted mailboxes leave their columns.
    EXPECT_EQ(Box::UNCLASSIFIED, box("A")->contains);
    EXPECT_EQ(0, trainbox().pending());
    ASSERT_EQ(1u, summaries.size());
    EXPECT_NE(std::string::npos, summaries[0].find("examined 4 messages"));
    EXPECT_NE(std::string::npos, summaries[0].find("trained on the 3 messages"));
    EXPECT_NE(std::string::npos,
              summaries[0].find("<blockquote>1 KB non-spam, 2 KB spam</blockquote>"));
}

// Cancel pressed while the third message trains lets that message finish and stops the run there;
// the next run resumes at a3 and b2.
TEST_F(TrainList, CancelStopsAfterTheMessageAndTheNextRunGoesOn)
{
    mailbox("A", {"a1", "a2", "a3"});
    mailbox("B", {"b1", "b2", "b3"});
    choose({{"A", Box::ONLY_SPAM}, {"B", Box::NO_SPAM}});
    engine->on_train = [](int n) {
        if (n == 3)
            press_cancel();
    };
    trainbox().Train(0);
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "a2"}), texts());
    EXPECT_TRUE(plugin().logged("(cancelled)\n"));
    EXPECT_EQ(1, trainbox().pending());

    engine->on_train = nullptr;
    trainbox().Train(0);
    EXPECT_EQ((std::vector<std::string>{"a1", "b1", "a2", "a3", "b2", "b3"}), texts());
    EXPECT_EQ(0, trainbox().pending());
}

// 69 messages give 68 letters on one line and the 69th on the next.
TEST_F(TrainList, LineBreakAfterEvery68Letters)
{
    std::vector<std::string> messages;
    for (int i = 0; i < 69; ++i)
        messages.push_back("m" + std::to_string(i));
    mailbox("A", messages);
    choose({{"A", Box::NO_SPAM}});
    trainbox().Train(0);
    EXPECT_TRUE(plugin().logged(std::string(68, 'H') + "\nH\n\trebuilding\n")) << plugin().log_text;
}

// One row per case: whether a restart is pending, the plug-in's answers in order, whether B is
// moved into a column between the two runs, the flags recorded for each question asked in both
// runs, and the number of messages trained in total.
struct ConfirmCase {
    const char *name;
    bool restart;
    std::vector<int> answers; // of the questions, in order
    bool move_between;        // a column move before the second run
    std::vector<int> asked;   // flags of the boxes of both runs
    std::size_t trained;      // messages trained after both runs
};

using table_case::operator<<;

class Confirm : public TrainList, public ::testing::WithParamInterface<ConfirmCase>
{
};

TEST_P(Confirm, QuestionsBeforeTraining)
{
    const ConfirmCase &c = GetParam();
    mailbox("A", {"a1", "a2"});
    mailbox("B", {"b1"});
    choose({{"A", Box::NO_SPAM}});
    plugin().restart_required = c.restart ? 1 : 0;
    plugin().answers.assign(c.answers.begin(), c.answers.end());
    // Train(1) asks before training; plugin().boxes gathers every question of both runs.
    trainbox().Train(1);
    if (c.move_between)
        trainbox().MoveBox(box("B"), Box::ONLY_SPAM);
    trainbox().Train(1);
    std::vector<int> asked;
    for (const auto &box : plugin().boxes)
        asked.push_back(box.flags);
    EXPECT_EQ(c.asked, asked);
    EXPECT_EQ(c.trained, engine->trained.size());
}

INSTANTIATE_TEST_SUITE_P(
    Train, Confirm,
    ::testing::Values(
        ConfirmCase{"yes_yes_then_nothing", false, {6, 6}, false, {0x24, 0x24}, 2},
        ConfirmCase{"after_a_move_only_the_first", false, {6, 6, 6}, true, {0x24, 0x24, 0x24}, 3},
        ConfirmCase{"no_trains_nothing", false, {7, 7}, false, {0x24, 0x24}, 0},
        ConfirmCase{"second_no", false, {6, 7, 7}, false, {0x24, 0x24, 0x24}, 0},
        ConfirmCase{"restart_pending", true, {}, false, {0x30, 0x30}, 0}),
    CaseName());

TEST_F(TrainList, RemovedMailboxIsLeftOutOfTheRun)
{
    const std::string a = mailbox("A", {"a1"});
    mailbox("B", {"b1"});
    choose({{"A", Box::ONLY_SPAM}, {"B", Box::NO_SPAM}});
    // A is deleted after counting; the run logs it, skips it, unselects it and still trains B.
    std::filesystem::remove(a);
    trainbox().Train(0);
    EXPECT_TRUE(plugin().logged("cannot open " + a + "\n"));
    EXPECT_EQ((std::vector<std::string>{"b1"}), texts());
    EXPECT_EQ(0, box("A")->selected);
}

TEST_F(TrainList, UncountedMailboxTrainsNothingAndAddsNoSteps)
{
    const std::string broken = mailbox("A", {"a1"});
    // A's damaged table leaves its count at -1, so the run reports 1 message over 2 boxes and
    // trains only b1.
    toc(broken, 3, {{0, 2}});
    mailbox("B", {"b1"});
    choose({{"A", Box::ONLY_SPAM}, {"B", Box::NO_SPAM}});
    trainbox().Train(0);
    EXPECT_TRUE(plugin().logged("\t1 msgs, 2 boxcnt\n")) << plugin().log_text;
    EXPECT_EQ((std::vector<std::string>{"b1"}), texts());
    EXPECT_EQ(0, trainbox().pending());
}

TEST_F(TrainList, ShortMailboxEndsTheRunWithAnException)
{
    const std::string a = mailbox("A", {"a1", "a2"});
    choose({{"A", Box::ONLY_SPAM}});
    // Cutting the file to 3 bytes leaves a1 readable but not a2; the exception propagates out of
    // Train after a1 was trained.
    std::filesystem::resize_file(a, 3);
    try {
        trainbox().Train(0);
        FAIL() << "no exception";
    } catch (Exception &e) {
        EXPECT_EQ("_Train: A: failed reading msg 2/2(1)", e.str());
    }
    EXPECT_EQ((std::vector<std::string>{"a1"}), texts());
}

// A table over a mailbox of 2 GiB or more may name a message of nearly 2 GiB:
// it is read only as far as the engine takes a message.
TEST_F(TrainList, HugeMessageIsReadOnlyAsFarAsTheEngineTakes)
{
    const std::string path = profile + "/Mail Folder/Huge";
    const std::string first = "Subject: small\r\n";
    ASSERT_EQ(16u, first.size());
    // Writing 100 more bytes than the engine's limit makes every byte read for the second message
    // an 'x'. The resize then stretches the file without writing data, so the table can name a
    // message of 0x7FFFFFFF bytes.
    write_file(path, first + std::string(IClassify::kMaxMessage + 100, 'x'));
    std::filesystem::resize_file(path, std::uintmax_t(16) + 0x7FFFFFFF); // sparse
    toc(path, 2, {{0, 16}, {16, 0x7FFFFFFF}});
    choose({{"Huge", Box::ONLY_SPAM}});
    ASSERT_EQ(2, box("Huge")->count) << plugin().log_text;
    trainbox().Train(0);
    ASSERT_EQ(2u, engine->trained.size());
    EXPECT_EQ(first, engine->trained[0].first);
    const std::string &huge = engine->trained[1].first;
    EXPECT_EQ(IClassify::kMaxMessage, huge.size());
    EXPECT_EQ(std::string::npos, huge.find_first_not_of('x'));
}

// The list's own reading of plain mbox files, for kinds that do not override it.
class PlainTrainBox : public TrainBox
{
public:
    using TrainBox::AddBoxes;
    using TrainBox::TrainBox;
    // The empty override keeps this type constructible; the using-declaration keeps the base's
    // other AddBoxes overloads visible.
    void AddBoxes(IProgress *, std::string) override {}
};

TEST_F(TrainList, PlainMboxFilesAreSplitAtTheHostsEnvelope)
{
    const std::string path = profile + "/Mail Folder/plain";
    // Lines end in CR only; each read returns them ending in CRLF, and read_message answers 0 once
    // the file is exhausted.
    write_file(path, "From ???@??? Mon\rSubject: one\r\rbody\rFrom ???@??? Tue\rSubject: two\r");
    PlainTrainBox plain(&plugin(), nullptr);
    Box box(Box::MAILBOX, profile + "/Mail Folder", path, "plain");
    IProgress progress;
    plain.CountMsgs(&progress, &box);
    EXPECT_EQ(2, box.count);

    FileReader reader(path, read_bounds::mailbox);
    box.stream = reader.stdio();
    std::string message;
    ASSERT_EQ(1, plain.read_message(&box, message));
    EXPECT_EQ("From ???@??? Mon\r\nSubject: one\r\n\r\nbody\r\n", message);
    ASSERT_EQ(1, plain.read_message(&box, message));
    EXPECT_EQ("Subject: two\r\n", message);
    EXPECT_EQ(0, plain.read_message(&box, message));

    // A path that does not exist gives count -1 and a log line naming it.
    Box missing(Box::MAILBOX, "", profile + "/none", "none");
    plain.CountMsgs(&progress, &missing);
    EXPECT_EQ(-1, missing.count);
    EXPECT_TRUE(plugin().logged("cannot stat or open " + profile + "/none\n"));
}

// What a user or another program may put where a mailbox was: it is counted
// as unreadable, with the reason, and never waited on (a FIFO without a writer
// would hold the open; a device may never end).
struct NoMailboxCase {
    const char *name;
    // Builds the shape at the given path; a failed ASSERT here ends the test.
    std::function<void(const std::string &)> make;
    // The reason logged on the line after the path, behind a tab.
    const char *why;
};

using table_case::operator<<;

class NoMailbox : public TrainList, public ::testing::WithParamInterface<NoMailboxCase>
{
};

TEST_P(NoMailbox, IsNotCountedAndIsNamedWithItsReason)
{
    const NoMailboxCase &c = GetParam();
    const std::string path = profile + "/Mail Folder/shape";
    c.make(path);
    PlainTrainBox plain(&plugin(), nullptr);
    Box box(Box::MAILBOX, profile + "/Mail Folder", path, "shape");
    IProgress progress;
    plain.CountMsgs(&progress, &box);
    EXPECT_EQ(-1, box.count);
    EXPECT_TRUE(plugin().logged("cannot stat or open " + path + "\n\t" + c.why + "\n"));
}

// Put in the mailbox's place after it was counted: left out of the training
// run with its reason, never waited on.
TEST_P(NoMailbox, PutInPlaceAfterCountingIsLeftOutOfTheRun)
{
    const NoMailboxCase &c = GetParam();
    // The mailbox is counted as a normal file first and replaced only after that, so the check at
    // open time is what is tested.
    const std::string path = mailbox("shape", {"Subject: one\r\n\r\nbody\r\n"});
    choose({{"shape", Box::ONLY_SPAM}});
    ASSERT_EQ(1, box("shape")->count) << plugin().log_text;
    std::filesystem::remove(path);
    c.make(path);
    trainbox().Train(0);
    EXPECT_TRUE(plugin().logged("cannot open " + path + "\n\t" + c.why + "\n"))
        << plugin().log_text;
    EXPECT_TRUE(engine->trained.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NoMailbox,
    ::testing::Values(
        NoMailboxCase{"fifo", [](const std::string &p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0600)); },
                      "it is a FIFO"},
        NoMailboxCase{
            "folder",
            [](const std::string &p) { ASSERT_TRUE(std::filesystem::create_directory(p)); },
            "it is a folder"},
        NoMailboxCase{"link_to_a_device",
                      [](const std::string &p) { std::filesystem::create_symlink("/dev/zero", p); },
                      "it is a device"},
        NoMailboxCase{"link_loop",
                      [](const std::string &p) { std::filesystem::create_symlink(p, p); },
                      "Too many levels of symbolic links"}),
    CaseName());

} // namespace
