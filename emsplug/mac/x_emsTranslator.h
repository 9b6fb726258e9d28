#pragma once
// A host emsTranslator as a portable emsTranslatorS. In: the id. Out, when
// destroyed: type, flags and icon, then the properties and desc handles.

#include "EmsRecords.h"
#include "x_StringHandle.h"

class x_emsTranslator
{
public:
    explicit x_emsTranslator(char *host);
    ~x_emsTranslator();
    x_emsTranslator(const x_emsTranslator &) = delete;
    x_emsTranslator &operator=(const x_emsTranslator &) = delete;

    emsTranslatorS *s() { return &rec; }

private:
    char *host;
    emsTranslatorS rec{};
    // Members are destroyed in reverse: properties is written back before desc.
    x_StringHandle desc;
    x_StringHandle properties;
};
