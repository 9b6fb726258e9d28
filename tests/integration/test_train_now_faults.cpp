// Train Now on mailboxes, with the real engine, while each file operation of
// the press fails in turn through the file layer's seam. After each press:
// every file is as it was or as a clean press left it (none half written, the
// user's mailboxes unchanged, nothing left behind); a refusal that changed the
// outcome is told in the log with the system's reason; no failure is reported
// (the stop alert); and a next Train Now on what the press left works.

#include "HostDataFixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "CRM114.h"
#include "QOSGlue.h"
#include "Settings.h"
#include "SmallDatabases.h"
#include "file_faults.h"

namespace
{

namespace fs = std::filesystem;

const int kErrors[] = {EIO, ENOSPC, EACCES, EFBIG};

std::string message(const std::string &from, const std::string &subject, const std::string &body)
{
    return "From: " + from + "\r\nTo: sam@home.example\r\nSubject: " + subject + "\r\n\r\n" + body +
           "\r\n";
}

using Tree = std::map<std::string, std::string>;

// Every file under a folder by its path below it.
Tree snapshot(const std::string &root)
{
    Tree tree;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            tree[rel] = "link";
        else if (entry.is_directory())
            tree[rel] = "folder";
        else if (entry.is_regular_file())
            tree[rel] = read_file(entry.path().string());
        else
            tree[rel] = "special";
    }
    return tree;
}

struct Press {
    Tree files;
    std::string log;
    std::string summary; // the text of the "Training Complete" box, or empty
    int failures = 0;
    long operations = 0;
};

class TrainNowFaults : public HostDataFixture
{
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN); // as the host runs
        ASSERT_NO_FATAL_FAILURE(HostDataFixture::SetUp());
        start = tmp.path().toStdString() + "/start";
        settings(plain_settings());
        ASSERT_TRUE(make_small_databases(
            QString::fromStdString(profile + "/Eudora Items/Plugins/Brevane")));
        std::vector<std::string> hams, spams;
        for (int i = 0; i < 3; ++i) {
            hams.push_back(
                message("alice@harbour.example", "rehearsal " + std::to_string(i),
                        "The choir rehearsal moves to Wednesday, hall " + std::to_string(i) + "."));
            spams.push_back(
                message("promo@deals.example", "offer " + std::to_string(i),
                        "WIN a FREE cruise today, reply now " + std::to_string(i) + "!!!"));
        }
        mailbox("Good", hams);
        mailbox("Bad", spams);
        fs::copy(profile, start, fs::copy_options::recursive);
    }

    void restore()
    {
        b.reset();
        fs::remove_all(profile);
        fs::copy(start, profile, fs::copy_options::recursive);
    }

    // One press of Train Now on both mailboxes, from a fresh plug-in, engine
    // and dialog; `nth` > 0 fails that operation of the press with `err`.
    Press press(long nth, int err)
    {
        b.reset();
        HostBrevane &p = plugin(6);
        p.set_install_dir(BREVANE_BUNDLE);
        p.classifier = new CRM114(&p);
        p.classifier->start(p.config_dir() + "/Brevane");
        Press r;
        QOSGlue::setResponder([&r](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d))
                if (box->windowTitle() == QStringLiteral("Training Complete"))
                    r.summary = box->text().toStdString();
            return 0;
        });
        {
            Settings dlg(&p, nullptr);
            dlg.TrainConfirm->setChecked(false);
            mark(dlg, "Good", dlg.NoSpam);
            mark(dlg, "Bad", dlg.OnlySpam);
            file_faults::FailNth fail(nth, err);
            dlg.TrainNow->click();
            r.operations = file_faults::count();
        }
        QOSGlue::setResponder(QOSGlue::Responder());
        r.log = p.log_text;
        r.failures = p.failures();
        b.reset(); // the engine stops, its files closed
        r.files = snapshot(profile);
        return r;
    }

    static void mark(Settings &s, const char *name, QPushButton *column)
    {
        s.Tab->setCurrentIndex(1);
        const QList<QTreeWidgetItem *> rows = s.MailboxList->findItems(
            QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(1, rows.size()) << name;
        s.MailboxList->setCurrentItem(rows.first());
        column->click();
    }

    std::string start;
};

// A press that trained on less than the clean one leaves other counts, whole:
// the settings file's, and the engine's databases, which its own tools write.
bool whole_form(const std::string &path, const std::string &bytes)
{
    const std::string name = fs::path(path).filename().string();
    if (name == "spam.db" || name == "nonspam.db")
        return !bytes.empty();
    if (name == "Brevane.ini")
        return std::regex_match(bytes, std::regex("((\\[[^\n]*\\]|[^\n=\\[]+=[^\n]*|)\n)*"));
    return false;
}

// Each file is as it was, as the clean press left it, or whole; none is new.
void expect_whole(const Tree &before, const Tree &clean, const Tree &after, const std::string &at)
{
    for (const auto &[path, bytes] : after) {
        const auto was = before.find(path);
        const auto ok = clean.find(path);
        if (was == before.end() && ok == clean.end()) {
            ADD_FAILURE() << at << ": left behind: " << path;
            continue;
        }
        const bool as_before = was != before.end() && was->second == bytes;
        const bool as_clean = ok != clean.end() && ok->second == bytes;
        EXPECT_TRUE(as_before || as_clean || whole_form(path, bytes))
            << at << ": neither old nor new: " << path << "\n"
            << bytes;
    }
    for (const auto &[path, bytes] : before)
        if (path.rfind("Mail Folder/", 0) == 0) {
            EXPECT_EQ(1u, after.count(path)) << at << ": removed: " << path;
            if (after.count(path)) {
                EXPECT_EQ(bytes, after.at(path)) << at << ": changed: " << path;
            }
        }
}

TEST_F(TrainNowFaults, TrainNowOnAMailboxEachOperationFailsInTurn)
{
    restore();
    const Tree before = snapshot(profile);
    const Press clean = press(0, 0);
    ASSERT_EQ(0, clean.failures) << clean.log;
    ASSERT_NE(std::string::npos, clean.summary.find("examined 6 messages")) << clean.summary;
    std::cout << "Train Now on a mailbox: " << clean.operations << " file operations\n";
    ASSERT_GT(clean.operations, 0);

    for (long n = 1; n <= clean.operations; ++n) {
        const int err = kErrors[(n - 1) % (sizeof kErrors / sizeof kErrors[0])];
        const std::string at = "operation " + std::to_string(n) + " of " +
                               std::to_string(clean.operations) + " (" + std::strerror(err) + ")";
        restore();
        const Press faulted = press(n, err);
        EXPECT_EQ(0, faulted.failures) << at << ": the stop alert\n" << faulted.log;
        EXPECT_FALSE(faulted.summary.empty()) << at << ": no Training Complete box\n"
                                              << faulted.log;
        expect_whole(before, clean.files, faulted.files, at);
        if (faulted.files != clean.files || faulted.summary != clean.summary) {
            EXPECT_NE(std::string::npos, faulted.log.find(std::strerror(err)))
                << at << ": not told\n"
                << faulted.log;
            // The next press, on what this one left, works.
            const Press next = press(0, 0);
            EXPECT_EQ(0, next.failures) << at << ": the next press\n" << next.log;
            EXPECT_FALSE(next.summary.empty()) << at << ": the next press\n" << next.log;
        }
        if (::testing::Test::HasFailure())
            break; // the first operation that shows the fault is enough
    }
}

} // namespace
