#pragma once
// A host emsMIMEtype as a portable emsMIMEtypeS: four Str63 fields and two
// parameter lists. The host gives either a handle (a data file's mimeInfo) or
// a record address (a message's textType). Input only.

#include "EmsRecords.h"
#include "x_Str.h"
#include "x_emsMIMEparamH.h"

#include <memory>

class x_emsMIMEtypeH
{
public:
    // host: the record (a handle's block or an address), or null for no MIME type.
    explicit x_emsMIMEtypeH(const char *host);

    x_emsMIMEtypeH(const x_emsMIMEtypeH &) = delete;
    x_emsMIMEtypeH &operator=(const x_emsMIMEtypeH &) = delete;

    // Null when the host gave no record.
    emsMIMEtypeS *s() { return present ? &rec : nullptr; }

private:
    bool present;
    emsMIMEtypeS rec{};
    std::unique_ptr<x_Str<63>> version, type, subtype, contentDisp;
    x_emsMIMEparamList params, contentParams;
};
