/*
 * Keeps a translator's settings and returns them through virtual getters. A null name, internal
 * name or description becomes empty, while the icon and MIME pointers are stored as given.
 * plugin_init must run before data_dir or work_dir hold anything but empty strings. The junk hooks
 * throw unless a subclass overrides them.
 */
#include "EmsTranslator.h"

#include "EmsPlugin.h"
#include "Exception.h"

namespace
{
std::string text_or_empty(const char *s)
{
    return s ? std::string(s) : std::string();
}
} // namespace

// mime_tag_ reads int_name_, which is already set because it is declared earlier; the internal
// name "spell" gives "x-spell=yes".
EmsTranslator::EmsTranslator(EmsPlugin *plugin, const char *name, const char *int_name,
                             const char *description, int context, int type, int flags, int mode,
                             const char *mime_type, const char *mime_subtype, const char *icon_name)
    : plugin_(plugin), name_(text_or_empty(name)), int_name_(text_or_empty(int_name)),
      description_(text_or_empty(description)), icon_name_(icon_name), context_(context),
      type_(type), flags_(flags), mime_type_(mime_type), mime_subtype_(mime_subtype), mode_(mode),
      mime_tag_("x-" + int_name_ + "=yes")
{
}

EmsTranslator::~EmsTranslator() = default;

int EmsTranslator::emsContext() const
{
    return context_;
}

int EmsTranslator::emsType() const
{
    return type_;
}

int EmsTranslator::emsFlags() const
{
    return flags_;
}

void EmsTranslator::plugin_init()
{
    data_dir_ = plugin_->install_dir() + "/" + int_name_;
    work_dir_ = plugin_->config_dir() + "/" + int_name_;
}

int EmsTranslator::score_junk(emsTranslatorS *, emsJunkInfoS *, emsMessageInfoS *, emsJunkScoreS *,
                              emsResultStatusS *)
{
    throw Exception("EmsTranslator::score_junk");
}

int EmsTranslator::user_mark_junk(emsTranslatorS *, emsJunkInfoS *, emsMessageInfoS *,
                                  emsJunkScoreS *, emsResultStatusS *)
{
    throw Exception("EmsTranslator::user_mark_junk");
}
