#pragma once
// The getting-started wizard: five pages shipped in the installation folder,
// Back/Next/Finish, and links from the pages to the settings dialog's tabs and to
// the vendor's web site.

#include <string>
#include <vector>

#include <QString>

#include "Exception.h"
#include "GetStartDlg.h"
#include "QOSGlue.h"

class Brevane;
class QUrl;

class GetStart : public GetStartDlg, public QOSGlue::Summary
{
    Q_OBJECT

public:
    EMS_DECLARE_EXCEPTION(exception);

    // Throws GetStart::exception when a page is missing from the installation.
    GetStart(Brevane *plugin, QWidget *parent);
    ~GetStart() override;

    // 1 when the wizard should be shown again at the next start.
    int show_wizard() const;

    // The page shown, by its number and title.
    QString summary() const override;

public slots:
    virtual void next_clicked();
    virtual void back_clicked();
    virtual void cancel_clicked();
    virtual void show_wizard_clicked();
    virtual void anchor_clicked(const QString &name, const QString &link);

private:
    void set_page();
    // The browser hands links over resolved against the current page: a link
    // into the current page becomes "#" + its fragment again.
    void url_clicked(const QUrl &url);
    void open_settings(int page);
    void open_web_page(const char *page);

    Brevane *plugin; // not owned
    std::vector<std::string> pages;
    int page_index = 0;
};
