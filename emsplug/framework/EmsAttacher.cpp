/*
 * Stores the attacher's registration data and returns it unchanged. A null name or description
 * becomes an empty string, while the icon name pointer is kept as given.
 */
#include "EmsAttacher.h"

EmsAttacher::EmsAttacher(EmsPlugin *plugin, const char *int_name, const char *description,
                         int flags, const char *icon_name)
    : plugin_(plugin), int_name_(int_name ? int_name : ""),
      description_(description ? description : ""), flags_(flags), icon_name_(icon_name)
{
}

EmsAttacher::~EmsAttacher() = default;

int EmsAttacher::ems_flags() const
{
    return flags_;
}

const std::string &EmsAttacher::description() const
{
    return description_;
}

const std::string &EmsAttacher::int_name() const
{
    return int_name_;
}

void EmsAttacher::plugin_init() {}
