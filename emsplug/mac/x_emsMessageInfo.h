#pragma once
// A host emsMessageInfo as a portable emsMessageInfoS. The body is not copied:
// the portable record points into the host's block, whose lone CRs are turned
// into LFs in place before the plug-in runs. Input only.

#include "EmsRecords.h"
#include "x_emsHeaderData.h"
#include "x_emsMIMEtypeH.h"

class x_emsMessageInfo
{
public:
    explicit x_emsMessageInfo(char *host);
    x_emsMessageInfo(const x_emsMessageInfo &) = delete;
    x_emsMessageInfo &operator=(const x_emsMessageInfo &) = delete;

    emsMessageInfoS *s() { return &rec; }

    // Turns every CR not followed by LF, a final CR included, into LF.
    static void lone_cr_to_lf(char *body, size_t length);

private:
    emsMessageInfoS rec{};
    x_emsHeaderData header;
    x_emsMIMEtypeH textType;
};
