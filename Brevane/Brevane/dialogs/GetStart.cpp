#include "GetStart.h"

#include <QFile>
#include <QStringList>
#include <QTabWidget>
#include <QUrl>

#include "Brevane.h"
#include "HelpPage.h"
#include "QOSGlue.h"
#include "Settings.h"
#include "file_reader.h"
#include "qt_slots.h"

namespace
{

// The wizard's own slot dispatcher, named as the other dialogs name theirs.
const char kDispatcher[] = "GetStart::qt_invoke";
const char *const kPages[] = {"welcome.html", "junk-mailbox.html", "train-msgs.html",
                              "spamwatch.html", "theend.html"};
const char kPageFolder[] = "/Brevane/getstart";

// The settings dialog's tabs that the pages link to.
const int kTabTraining = 1;
const int kTabRules = 2;
const int kTabSpamActions = 3;

// Link targets of the pages, in the order they are tested.
struct Link {
    const char *target;
    int tab;          // settings tab to open, or -1
    const char *page; // page of the vendor's web site, when tab is -1
};
const Link kLinks[] = {
    {"#spamactions", kTabSpamActions, nullptr},
    {"#eutoolbar", -1, "faq.html#buttons-missing"},
    {"#trainmbx", kTabTraining, nullptr},
    {"#rules", kTabRules, nullptr},
    {"#support", -1, "support.html"},
    {"#disable-spamwatch", -1, "faq.html#disable-spamwatch"},
};

} // namespace

GetStart::GetStart(Brevane *b, QWidget *parent) : GetStartDlg(parent), plugin(b)
{
    pages.assign(std::begin(kPages), std::end(kPages));
    const std::string folder = plugin->install_dir() + kPageFolder;
    // A damaged installation is reported by the caller instead of empty pages:
    // each page is judged at the start as the browser's reader judges it when
    // the page is shown (a FIFO or device, or a runaway file, is no page).
    for (const std::string &page : pages) {
        const std::string path = folder + "/" + page;
        const FileReader reader(path, read_bounds::page);
        if (reader.error())
            throw exception("missing wizard page %s: %s", path.c_str(), reader.why().c_str());
    }
    Browser->setSearchPaths(QStringList(QFile::decodeName(folder.c_str())));
    page_index = 0;
    set_page();
    ShowWizard->setChecked(plugin->show_getting_started != 0);

    const SlotDispatcher link(plugin, kDispatcher, this);
    link(Next, &QPushButton::clicked, &GetStart::next_clicked);
    link(Back, &QPushButton::clicked, &GetStart::back_clicked);
    link(Cancel, &QPushButton::clicked, &GetStart::cancel_clicked);
    link(ShowWizard, &QCheckBox::clicked, &GetStart::show_wizard_clicked);
    link(Browser, &QTextBrowser::anchorClicked, &GetStart::url_clicked);
}

GetStart::~GetStart() = default;

int GetStart::show_wizard() const
{
    return ShowWizard->isChecked() ? 1 : 0;
}

QString GetStart::summary() const
{
    return tr("page %1 of %2: %3")
        .arg(page_index + 1)
        .arg(pages.size())
        .arg(Browser->documentTitle());
}

void GetStart::set_page()
{
    Browser->setSource(QUrl(QFile::decodeName(pages[page_index].c_str())));
    Back->setEnabled(page_index != 0);
    const bool last = page_index == int(pages.size()) - 1;
    Next->setText(last ? tr("&Finish") : tr("&Next"));
}

void GetStart::next_clicked()
{
    ++page_index;
    if (page_index == int(pages.size())) {
        accept();
        return;
    }
    set_page();
}

void GetStart::back_clicked()
{
    if (page_index == 0)
        return;
    --page_index;
    set_page();
}

void GetStart::cancel_clicked()
{
    reject();
}

void GetStart::show_wizard_clicked() {}

void GetStart::url_clicked(const QUrl &url)
{
    const QUrl here = Browser->source().adjusted(QUrl::RemoveFragment);
    if (url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == here)
        anchor_clicked(url.fragment(), QLatin1Char('#') + url.fragment());
    else
        anchor_clicked(url.fragment(), url.toString());
}

void GetStart::anchor_clicked(const QString &, const QString &link)
{
    for (const Link &l : kLinks) {
        if (link != QLatin1String(l.target))
            continue;
        if (l.tab >= 0)
            open_settings(l.tab);
        else
            open_web_page(l.page);
        return;
    }
}

void GetStart::open_settings(int page)
{
    Settings settings(plugin, this);
    settings.Tab->setCurrentIndex(page);
    QOSGlue::runModal(&settings);
}

void GetStart::open_web_page(const char *page)
{
    help_page::open(plugin, page);
}
