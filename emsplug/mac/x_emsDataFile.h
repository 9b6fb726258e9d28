#pragma once
// A host emsDataFile (86 bytes) as a portable emsDataFileS: context, MIME type,
// header and the file's POSIX path. Input only.

#include "EmsRecords.h"
#include "MacRecords.h"
#include "x_emsHeaderData.h"
#include "x_emsMIMEtypeH.h"

class x_emsDataFile
{
public:
    explicit x_emsDataFile(char *host);
    x_emsDataFile(const x_emsDataFile &) = delete;
    x_emsDataFile &operator=(const x_emsDataFile &) = delete;

    emsDataFileS *s() { return &rec; }

private:
    emsDataFileS rec{};
    x_emsMIMEtypeH mimeInfo;
    x_emsHeaderData header;
    char path[mac::kPathMax];
};
