/*
 * Stores a special's constructor arguments and returns them through virtual getters. A null name
 * or description becomes an empty string, while the icon name pointer is kept as given.
 */
#include "EmsSpecial.h"

EmsSpecial::EmsSpecial(EmsPlugin *plugin, const char *int_name, const char *description, int flags,
                       const char *icon_name)
    : plugin_(plugin), int_name_(int_name ? int_name : ""),
      description_(description ? description : ""), flags_(flags), icon_name_(icon_name)
{
}

EmsSpecial::~EmsSpecial() = default;

int EmsSpecial::ems_flags() const
{
    return flags_;
}

const std::string &EmsSpecial::description() const
{
    return description_;
}

const std::string &EmsSpecial::int_name() const
{
    return int_name_;
}

void EmsSpecial::plugin_init() {}
