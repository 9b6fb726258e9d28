#pragma once
// The Accept and Reject message commands: the rule dialog for one message,
// then training on it or a new accept or reject rule. The message is never
// changed.

#include <string>

#include "EmsTranslator.h"

class Brevane;

class AccRejTrans : public EmsTranslator
{
public:
    enum { ACCEPT = 0, REJECT = 1 };

    AccRejTrans(int kind, Brevane *brvn, const std::string &name, const std::string &int_name,
                const std::string &description, const char *mime_type, const char *mime_subtype,
                const char *icon_name);

    void plugin_init() override;
    // The base check, then the plug-in's command gate.
    int can_translate(emsDataFileS *file, emsMIMEtypeS *type, const char *header) override;
    // Answers 12 (message unchanged) in every case.
    int translate(const char *in_path, const char *out_path, emsHeaderDataS *header,
                  emsProgress progress, emsProgressDataS *progress_data, emsDataFileS *out,
                  std::string *error) override;

private:
    void train(const char *in_path, const char *raw_headers, int reject);

    Brevane *brvn; // not owned
    int kind;
};
