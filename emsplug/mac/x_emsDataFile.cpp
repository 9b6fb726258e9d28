/*
 * Builds an emsDataFileS from a host emsDataFile. The MIME handle and header address are read into
 * member converters, and the file's FSSpec becomes a POSIX path in a member buffer. The record's
 * pointers therefore stay valid only while this object lives.
 */
#include "x_emsDataFile.h"

#include "mac_path.h"

#include <Standin/HostMemory.h>

x_emsDataFile::x_emsDataFile(char *host)
    : mimeInfo(standin::deref(standin::getBE32(host, mac::DataFile::mimeInfo))),
      header(static_cast<char *>(standin::toPointer(standin::getBE32(host, mac::DataFile::header))))
{
    // The path buffer is left empty when the FSSpec cannot be converted.
    mac_path(host + mac::DataFile::file, path);
    rec.size = emsDataFileS::kSize;
    rec.context = int32_t(standin::getBE32(host, mac::DataFile::context));
    rec.mimeInfo = mimeInfo.s();
    rec.header = header.s();
    rec.file = path;
}
