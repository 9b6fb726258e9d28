#pragma once
// A host emsResultStatus as a portable emsResultStatusS. The code goes in and
// comes back; when destroyed the code is written, then the error and desc handles.

#include "EmsRecords.h"
#include "x_StringHandle.h"

class x_emsResultStatus
{
public:
    explicit x_emsResultStatus(char *host);
    ~x_emsResultStatus();
    x_emsResultStatus(const x_emsResultStatus &) = delete;
    x_emsResultStatus &operator=(const x_emsResultStatus &) = delete;

    emsResultStatusS *s() { return &rec; }

private:
    char *host;
    emsResultStatusS rec{};
    // Members are destroyed in reverse: error is written back before desc.
    x_StringHandle desc;
    x_StringHandle error;
};
