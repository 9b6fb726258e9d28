#pragma once
// A message translator the host can call: on arrival, on request, or for junk
// scoring. Registered with EmsPlugin::add, which owns it; its host id is its
// 1-based position among the translators.
//
// The services can_translate, read_and_de_htmlify and make_directory live in
// the translator-services source; the rest in EmsTranslator.cpp.

#include "EmsRecords.h"

#include <string>

class EmsPlugin;
class QString;

class EmsTranslator
{
public:
    // mode 2000: can_translate demands real mail headers; the MIME filters are
    // null for "any" and compared without regard to case; icon_name must
    // outlive the object.
    EmsTranslator(EmsPlugin *plugin, const char *name, const char *int_name,
                  const char *description, int context, int type, int flags, int mode,
                  const char *mime_type, const char *mime_subtype, const char *icon_name);
    EmsTranslator(const EmsTranslator &) = delete;
    EmsTranslator &operator=(const EmsTranslator &) = delete;

    virtual ~EmsTranslator() = 0;
    virtual int emsContext() const;
    virtual int emsType() const;
    virtual int emsFlags() const;
    // Sets the data folder (install folder + "/" + internal name) and the work
    // folder (configuration folder + "/" + internal name); creates nothing.
    virtual void plugin_init();
    // 10 (translate now) or 2 (cannot translate); subclasses call it first.
    virtual int can_translate(emsDataFileS *file, emsMIMEtypeS *type, const char *header);
    virtual int translate(const char *in_path, const char *out_path, emsHeaderDataS *header,
                          emsProgress progress, emsProgressDataS *progress_data, emsDataFileS *out,
                          std::string *error) = 0;
    virtual int score_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                           emsJunkScoreS *score, emsResultStatusS *status);
    virtual int user_mark_junk(emsTranslatorS *trans, emsJunkInfoS *junk, emsMessageInfoS *msg,
                               emsJunkScoreS *score, emsResultStatusS *status);

    int make_directory(const char *path);
    // The message's plain text from the host's styled rendering.
    void read_and_de_htmlify(const char *path, const char *header, QString &out);

    EmsPlugin *plugin() const { return plugin_; }
    const std::string &name() const { return name_; }
    const std::string &int_name() const { return int_name_; }
    const std::string &description() const { return description_; }
    const char *icon_name() const { return icon_name_; }
    int mode() const { return mode_; }
    const char *mime_type() const { return mime_type_; }
    const char *mime_subtype() const { return mime_subtype_; }
    // "x-" + internal name + "=yes": carried by messages this translator rewrote.
    const std::string &mime_tag() const { return mime_tag_; }
    const std::string &data_dir() const { return data_dir_; }
    const std::string &work_dir() const { return work_dir_; }

    // Translations of this translator that ended in an exception; while
    // non-zero the plug-in hands it no more messages.
    int failed = 0;

protected:
    EmsPlugin *plugin_; // not owned
    std::string name_;
    std::string int_name_;
    std::string description_;
    const char *icon_name_;
    int context_;
    int type_;
    int flags_;
    const char *mime_type_;
    const char *mime_subtype_;
    int mode_;
    std::string mime_tag_;
    std::string data_dir_;
    std::string work_dir_; // subclasses may replace it
};
