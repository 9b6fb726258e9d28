#pragma once
// The report-line pattern of the training text's cleaning as a backtracking
// matcher ran it: the results the linear cleaning must keep, on texts small
// enough for it (a long run of blank lines takes it minutes).

#include <string>

#include <QRegExp>
#include <QString>

inline std::string old_report_cleaning(const std::string &text)
{
    QRegExp re(QStringLiteral("(?:\n\\s*SPAM: [^\n]*)+\n"), Qt::CaseSensitive);
    QString s = QString::fromLatin1(text.c_str());
    int pos = 0;
    while ((pos = re.indexIn(s, pos)) >= 0 && re.matchedLength() > 0)
        s.remove(pos, re.matchedLength());
    return s.toLatin1().toStdString();
}
