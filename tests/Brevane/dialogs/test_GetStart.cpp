// The getting-started wizard: navigation, results, the check box, each link's
// effect, and a damaged installation.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

#include <Standin/Opener.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "CaseName.h"
#include "DialogSeams.h"
#include "GetStart.h"
#include "PageBrowser.h"
#include "QOSGlue.h"
#include "Settings.h"
#include "TestBrevane.h"

namespace
{

// The wizard's pages in order; the five here are why the tests expect "of 5" and five presses of
// Next.
const char *const kPages[] = {"welcome.html", "junk-mailbox.html", "train-msgs.html",
                              "spamwatch.html", "theend.html"};

class WizardBrevane : public TestBrevane
{
public:
    WizardBrevane() : TestBrevane(with_dialogs()) {}
    // Points the wizard at a test's own installation folder.
    void set_install_dir(const std::string &dir) { install_dir_ = dir; }
};

class Wizard : public ::testing::Test
{
protected:
    // Every page is written as a small document whose text is its own file name, so a test can
    // tell the shown page from toPlainText. The opener hook records each target and returns 0
    // instead of opening it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        b.use_folders(path(), 6);
        b.set_install_dir(path() + "/install");
        pages = path() + "/install/Brevane/getstart";
        QDir().mkpath(QString::fromStdString(pages));
        for (const char *page : kPages)
            std::ofstream(pages + "/" + page) << "<html><body><p>" << page << "</p></body></html>";
        standin::setOpenerHook([this](const std::string &target) {
            opened.push_back(target);
            return 0;
        });
    }
    // Both hooks capture this fixture, so they are reset before it goes away.
    void TearDown() override
    {
        standin::setOpenerHook(nullptr);
        QOSGlue::setResponder(nullptr);
    }
    std::string path() const { return dir.path().toStdString(); }
    static std::string shown(const GetStart &w)
    {
        return w.Browser->source().toString().toStdString();
    }

    // Declared first, so the folder exists before b is set up and is removed only after everything
    // else is destroyed.
    QTemporaryDir dir;
    WizardBrevane b;
    std::string pages;
    std::vector<std::string> opened;
};

// Folder names are file names: an accented installation folder is no damage.
TEST_F(Wizard, NonAsciiInstallationFolderShowsItsPages)
{
    // The folder name holds non-ASCII UTF-8 bytes. QDir gets it through fromUtf8, so the folder on
    // disk has the same bytes as the paths ofstream uses.
    const std::string inst = path() + "/inst-Zo\xC3\xAB";
    const std::string folder = inst + "/Brevane/getstart";
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder.c_str())));
    for (const char *page : kPages)
        std::ofstream(folder + "/" + page)
            << "<html><body><p>Zo\xC3\xAB " << page << "</p></body></html>";
    b.set_install_dir(inst);
    std::unique_ptr<GetStart> w;
    ASSERT_NO_THROW(w.reset(new GetStart(&b, nullptr)));
    EXPECT_TRUE(w->Browser->toPlainText().contains(QStringLiteral("welcome.html")))
        << w->Browser->toPlainText().toStdString();
    w->Next->click();
    EXPECT_TRUE(w->Browser->toPlainText().contains(QStringLiteral("junk-mailbox.html")));
}

// Back is off on page 1. Next reads "&Finish" only on page 5: four clicks from page 1 reach it.
// Back and then Next return there, and one more Next finishes with result 1 and hides the wizard.
TEST_F(Wizard, NavigationAndFinish)
{
    GetStart w(&b, nullptr);
    w.show();
    EXPECT_EQ(shown(w), "welcome.html");
    EXPECT_FALSE(w.Back->isEnabled());
    EXPECT_EQ(w.Next->text(), QStringLiteral("&Next"));
    EXPECT_TRUE(w.Browser->toPlainText().contains(QStringLiteral("welcome.html")));

    w.Next->click();
    EXPECT_TRUE(w.Back->isEnabled());
    w.Back->click();
    EXPECT_EQ(shown(w), "welcome.html");
    EXPECT_FALSE(w.Back->isEnabled());

    for (int i = 1; i < 5; ++i)
        w.Next->click();
    EXPECT_EQ(shown(w), "theend.html");
    EXPECT_EQ(w.Next->text(), QStringLiteral("&Finish"));
    w.Back->click();
    EXPECT_EQ(w.Next->text(), QStringLiteral("&Next"));
    w.Next->click();
    w.Next->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 1);
}

// What standard error shows of the wizard when no one can answer it.
TEST_F(Wizard, SummaryIsThePagesNumberAndTitle)
{
    // Only page 2 gets a title, so page 1's summary ends empty after the colon.
    std::ofstream(pages + "/junk-mailbox.html")
        << "<html><head><title>Where spam goes</title></head><body><p>x</p></body></html>";
    GetStart w(&b, nullptr);
    EXPECT_EQ(w.summary(), QStringLiteral("page 1 of 5: "));
    w.Next->click();
    EXPECT_EQ(w.summary(), QStringLiteral("page 2 of 5: Where spam goes"));
}

TEST_F(Wizard, CancelAndTheCheckBox)
{
    // For initial 0 the box starts unchecked and the click makes show_wizard() 1; for initial 1 it
    // goes to 0. Cancel after moving a page hides the wizard with result 0 and keeps the toggled
    // value.
    for (int initial : {0, 1}) {
        b.show_getting_started = initial;
        GetStart w(&b, nullptr);
        w.show();
        EXPECT_EQ(w.show_wizard(), initial);
        EXPECT_EQ(w.ShowWizard->isChecked(), initial == 1);
        w.ShowWizard->click();
        w.Next->click();
        w.Cancel->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), 0);
        EXPECT_EQ(w.show_wizard(), 1 - initial); // read after Cancel as well
    }
}

TEST_F(Wizard, LinksOpenSettingsTabsAndWebPages)
{
    const struct {
        const char *link;
        int tab;           // -1: no settings dialog
        const char *opens; // web address handed to the opener, or null
    } cases[] = {
        {"#spamactions", 3, nullptr},
        {"#trainmbx", 1, nullptr},
        {"#rules", 2, nullptr},
        {"#eutoolbar", -1, "https://www.brevane.example/faq.html#buttons-missing"},
        {"#support", -1, "https://www.brevane.example/support.html"},
        {"#disable-spamwatch", -1, "https://www.brevane.example/faq.html#disable-spamwatch"},
        {"#nothing", -1, nullptr},
        {"spamwatch.html", -1, nullptr},
        {"https://elsewhere.example/#rules", -1, nullptr},
    };
    int tab = -1;
    // Records the tab the Settings dialog was opened on at the moment it is handed over, so tab
    // tells which tab the link chose; tab stays -1 when no Settings dialog comes.
    QOSGlue::setResponder([&tab](QDialog &d) {
        if (auto *s = qobject_cast<Settings *>(&d))
            tab = s->Tab->currentIndex();
        return 0; // Cancel
    });
    GetStart w(&b, nullptr);
    w.show();
    w.Next->click(); // the wizard stays on its page through every link
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        tab = -1;
        opened.clear();
        // The browser hands links over resolved against the current page.
        emit w.Browser->anchorClicked(
            w.Browser->source().resolved(QUrl(QString::fromLatin1(c.link))));
        // For example "#trainmbx" opens Settings on tab 1, while the web links open no dialog and
        // make exactly one opener call.
        EXPECT_EQ(tab, c.tab);
        if (c.opens)
            EXPECT_EQ(opened, std::vector<std::string>{c.opens});
        else
            EXPECT_TRUE(opened.empty());
        // The wizard is still on page 2 after each link, including the link that names another
        // page file.
        EXPECT_EQ(shown(w), "junk-mailbox.html");
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(Wizard, ReadThroughIsRecorded)
{
    // Ticks the box and presses Next five times: four to reach the last page, and the fifth
    // finishes with result 1, which show_gsw gets back.
    QOSGlue::setResponder([](QDialog &d) {
        auto &w = dynamic_cast<GetStart &>(d);
        w.ShowWizard->setChecked(true);
        for (int i = 0; i < 5; ++i)
            w.Next->click();
        return w.result();
    });
    b.show_gsw(0);
    EXPECT_EQ(b.IniReadInt("Settings", "read-gsw", 0), 1);
    EXPECT_EQ(b.show_getting_started, 1);
    EXPECT_TRUE(b.boxes.empty());
}

TEST_F(Wizard, MissingPageIsReportedAsDamaged)
{
    // With one page gone, the constructor throws. show_gsw then shows one message box, logs the
    // missing file's path and leaves read-gsw at 0.
    std::remove((pages + "/spamwatch.html").c_str());
    EXPECT_THROW(GetStart(&b, nullptr), GetStart::exception);

    // Fails the test if the wizard reaches the screen after all.
    QOSGlue::setResponder([](QDialog &) -> int {
        ADD_FAILURE() << "no wizard may show";
        return 0;
    });
    b.show_gsw(0);
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_EQ(b.boxes[0].flags, 0x30);
    EXPECT_NE(b.boxes[0].text.find("is damaged (some files are missing)"), std::string::npos);
    EXPECT_NE(b.log_text.find("Show GSW: missing wizard page " + pages + "/spamwatch.html"),
              std::string::npos)
        << b.log_text;
    EXPECT_EQ(b.IniReadInt("Settings", "read-gsw", 0), 0);
}

// A page is read through the file reader when it is shown, not only judged
// at the start: what took its place since is shown as an empty page, never
// waited on, and a page is shown whole.
struct PageCase {
    const char *name;
    void (*make)(const std::string &path);
    const char *text; // the page as shown
};

// An ordinary page shows its text. A FIFO, a link to /dev/zero and a file of 2 << 20 = 2097152
// bytes each show an empty page.
const PageCase kPageCases[] = {
    {"Page",
     [](const std::string &p) { std::ofstream(p) << "<html><body><p>kept</p></body></html>"; },
     "kept"},
    {"Fifo", [](const std::string &p) { mkfifo(p.c_str(), 0600); }, ""},
    {"LinkToDevZero", [](const std::string &p) { symlink("/dev/zero", p.c_str()); }, ""},
    {"Oversized", [](const std::string &p) { ASSERT_EQ(0, truncate(p.c_str(), 2 << 20)); }, ""},
};
using table_case::operator<<;

class WizardPage : public Wizard, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(WizardPage, IsReadThroughTheFileReaderWhenShown)
{
    const PageCase &c = GetParam();
    // The browser is used on its own, searching the pages folder, so the relative source below
    // resolves to welcome.html there.
    PageBrowser browser;
    browser.setSearchPaths(QStringList(QString::fromStdString(pages)));
    const std::string page = pages + "/welcome.html";
    // Oversized keeps the page SetUp wrote, so truncate lengthens it. The other cases remove the
    // page first, since mkfifo and symlink do not replace an existing path.
    if (std::string(c.name) != "Oversized")
        std::remove(page.c_str());
    c.make(page);
    browser.setSource(QUrl(QStringLiteral("welcome.html")));
    EXPECT_EQ(c.text, browser.toPlainText().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Pages, WizardPage, ::testing::ValuesIn(kPageCases), CaseName());

} // namespace
