#pragma once
// One host emsMIMEparam (a handle) and, through its next handle, the rest of its
// list, as portable emsMIMEparamS records. Input only.

#include "EmsRecords.h"
#include "x_Str.h"

#include <Carbon/Carbon.h>

#include <memory>
#include <string>

class x_emsMIMEparamH
{
public:
    explicit x_emsMIMEparamH(const char *host);
    // The list whose first parameter is the block of handle h; null for no list.
    static std::unique_ptr<x_emsMIMEparamH> from_handle(Handle h);

    x_emsMIMEparamH(const x_emsMIMEparamH &) = delete;
    x_emsMIMEparamH &operator=(const x_emsMIMEparamH &) = delete;

    emsMIMEparamS *s() { return &rec; }
    static emsMIMEparamS *s(const std::unique_ptr<x_emsMIMEparamH> &list)
    {
        return list ? list->s() : nullptr;
    }

private:
    emsMIMEparamS rec{};
    x_Str<63> name;
    std::string value;
    std::unique_ptr<x_emsMIMEparamH> next;
};
