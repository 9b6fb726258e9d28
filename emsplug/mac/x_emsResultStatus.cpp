#include "x_emsResultStatus.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

// Carries a host result record both ways. The code is read here and written back on destruction,
// and desc and error are output handles.
x_emsResultStatus::x_emsResultStatus(char *record)
    : host(record), desc(x_StringHandle::out, record + mac::ResultStatus::desc, &rec.desc),
      error(x_StringHandle::out, record + mac::ResultStatus::error, &rec.error)
{
    rec.size = emsResultStatusS::kSize;
    rec.code = int32_t(standin::getBE32(host, mac::ResultStatus::code));
}

x_emsResultStatus::~x_emsResultStatus()
{
    standin::putBE32(host, mac::ResultStatus::code, uint32_t(rec.code));
}
