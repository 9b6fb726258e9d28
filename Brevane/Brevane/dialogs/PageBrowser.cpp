#include "PageBrowser.h"

#include "file_reader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <string>

QVariant PageBrowser::loadResource(int, const QUrl &name)
{
    // A relative name is looked for in the search paths, as the browser itself
    // would; only files are read.
    QStringList candidates;
    if (name.isLocalFile())
        candidates << name.toLocalFile();
    else if (name.isRelative())
        for (const QString &folder : searchPaths())
            candidates << QDir(folder).filePath(name.path());
    for (const QString &path : candidates) {
        std::string bytes;
        if (read_file(QFile::encodeName(path).toStdString(), read_bounds::page, bytes) == 0)
            return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
    }
    return QVariant();
}
