#pragma once
// Message bytes, INI values and the plug-in's own texts are Latin-1: one byte,
// one character, both ways. Paths are not; they go through QFile::decodeName and
// QFile::encodeName.

#include <string>

#include <QString>

inline QString latin1(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), int(bytes.size()));
}

// Up to the NUL; null gives a null QString.
inline QString latin1(const char *bytes)
{
    return QString::fromLatin1(bytes);
}

inline QString latin1(const char *bytes, size_t count)
{
    return QString::fromLatin1(bytes, int(count));
}

// Characters beyond Latin-1 become "?".
inline std::string latin1_bytes(const QString &text)
{
    return text.toLatin1().toStdString();
}
