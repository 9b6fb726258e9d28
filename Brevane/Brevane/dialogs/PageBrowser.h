#pragma once
// The wizard's page browser: it reads its pages, their style sheets and
// images through the file reader, by the bound of a page, rather than by
// opening them itself, so that a FIFO or device in a page's place, or a
// runaway file, is shown as an empty page and never waited on.

#include <QTextBrowser>
#include <QUrl>
#include <QVariant>

class PageBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl &name) override;
};
