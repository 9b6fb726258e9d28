#pragma once
// The Show Report message command: scores the message as it is now and shows
// the spam report in a box. The message is never changed.

#include <string>

#include "EmsTranslator.h"

class Brevane;

class ShowReport : public EmsTranslator
{
public:
    ShowReport(Brevane *brvn, const std::string &name, const std::string &int_name,
               const std::string &description, const char *mime_type, const char *mime_subtype,
               const char *icon_name);

    void plugin_init() override;
    // Answers 12 (message unchanged) in every case.
    int translate(const char *in_path, const char *out_path, emsHeaderDataS *header,
                  emsProgress progress, emsProgressDataS *progress_data, emsDataFileS *out,
                  std::string *error) override;

    // The box's rich text around an already escaped report.
    static QString box_text(const QString &escaped_report, int ems_version);

private:
    Brevane *brvn; // not owned
};
