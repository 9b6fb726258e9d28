#pragma once
// The text the classifier engine sees of a message. A MIME multipart message
// goes as its header block and then the body of each leaf part, one after the
// other on lines of their own: text and message parts as they stand (still
// encoded), any other part as one line "[type name]". Part headers, boundary
// lines, preamble and epilogue are left out: they are alike in all mail of one
// sender's program, and encoded attachments are noise to the engine. Any
// other message goes unchanged.
//
// One pass over the text per level of nesting; parts nested deeper than
// kEngineTextMaxDepth go as they stand.

#include <string>

constexpr int kEngineTextMaxDepth = 8;

std::string engine_text(const std::string &message);
// The same without a copy of a message that goes unchanged: false when it goes
// as it stands, else true with the engine's text in `out`.
bool engine_text_into(const std::string &message, std::string &out);

// The text as trained: report lines ("SPAM: ...") go from all of it, other
// spam filters' fields from its header block; a NUL byte ends it.
std::string training_text(const std::string &text);
