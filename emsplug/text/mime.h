#pragma once
// MIME content-type records in portable form (EmsRecords.h): built, parsed from a
// "Content-Type:" header line, rendered back and queried. Records and their
// strings live on the C heap; free them with free_mime_type.

#include "EmsRecords.h"

#include <limits>

// The most parameters the host is handed in a content type: a record made for
// it from a line of millions need hold no more than these.
constexpr int kMaxMimeParams = 10000;

emsMIMEtypeS *make_mime_type(const char *type, const char *subtype, const char *version);
// Null when the line is not a Content-Type line or lacks type or subtype. Keeps
// the first max_params parameters (empty values are left out, and not counted).
emsMIMEtypeS *parse_make_mime_type(const char *line,
                                   int max_params = std::numeric_limits<int>::max());
int add_mime_parameter(emsMIMEtypeS *mime, const char *name, const char *value);
const char *get_mime_parameter(const emsMIMEtypeS *mime, const char *name); // case-sensitive
int remove_mime_parameter(emsMIMEtypeS *mime, const char *name);
// Null type or subtype matches anything; given ones compare without regard to case.
int match_mime_type(const emsMIMEtypeS *mime, const char *type, const char *subtype);
// "Content-Type: type/subtype; name=value..." in quoted form, no line end; the caller
// frees it. Null when the record, its type or its subtype is null.
char *string_mime_type(const emsMIMEtypeS *mime);
void free_mime_type(emsMIMEtypeS *mime);
void free_param_type(emsMIMEparamS *list);
