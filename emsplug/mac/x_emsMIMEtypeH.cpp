/*
 * Builds a portable MIME-type record from a host one, which may be absent: x_Str members convert
 * the four Str63 fields into the record, and two x_List members supply the parameter lists it
 * links to.
 */
#include "x_emsMIMEtypeH.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

x_emsMIMEtypeH::x_emsMIMEtypeH(const char *host)
    : present(host != nullptr), params(host, mac::MIMEtype::params),
      contentParams(host, mac::MIMEtype::contentParams)
{
    rec.size = emsMIMEtypeS::kSize;
    // With no host record, the string members stay unset, the record keeps its zeroed fields and
    // s() answers null.
    if (!host)
        return;
    version = std::make_unique<x_Str<63>>(host + mac::MIMEtype::version, &rec.version);
    type = std::make_unique<x_Str<63>>(host + mac::MIMEtype::type, &rec.type);
    subtype = std::make_unique<x_Str<63>>(host + mac::MIMEtype::subtype, &rec.subtype);
    contentDisp = std::make_unique<x_Str<63>>(host + mac::MIMEtype::contentDisp, &rec.contentDisp);
    rec.params = params.s();
    rec.contentParams = contentParams.s();
}
