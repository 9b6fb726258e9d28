#pragma once
// One host emsMIMEparam (the block of a handle) as a portable emsMIMEparamS; a
// whole list of them is an x_emsMIMEparamList, which links the records. Input
// only.

#include "EmsRecords.h"
#include "MacRecords.h"
#include "x_List.h"
#include "x_Str.h"

#include <Carbon/Carbon.h>

#include <string>

class x_emsMIMEparamH
{
public:
    static constexpr int kHostSize = mac::MIMEparam::kSize;

    explicit x_emsMIMEparamH(const char *host);
    x_emsMIMEparamH(const x_emsMIMEparamH &) = delete;
    x_emsMIMEparamH &operator=(const x_emsMIMEparamH &) = delete;

    // The handle of the parameter after the one at host, or 0.
    static Handle next_of(const char *host);

    emsMIMEparamS *s() { return &rec; }

private:
    emsMIMEparamS rec{};
    x_Str<63> name;
    std::string value;
};

using x_emsMIMEparamList = x_List<x_emsMIMEparamH>;
