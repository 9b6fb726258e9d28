#pragma once
// Empty engine databases of under a megabyte in a data folder, made by the
// database utility as the plug-in would make them, only smaller: tests that
// run the real engine start in milliseconds instead of writing 24 MB.

#include <QProcess>
#include <QString>
#include <QStringList>

// The fewest buckets the plug-in uses without a rebuild (test_TokenDb checks
// that it is).
constexpr int kSmallDatabaseBuckets = 65537;

inline bool make_small_databases(const QString &folder)
{
    for (const char *db : {"./spam.db", "./nonspam.db"}) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(QStringLiteral("cssutil"),
                {QStringLiteral("-s"), QString::number(kSmallDatabaseBuckets), QStringLiteral("-b"),
                 QStringLiteral("-r"), QString::fromLatin1(db)});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return false;
    }
    return true;
}
