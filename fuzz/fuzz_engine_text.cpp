// The text the engine is sent of a message. Checked: a message that names no
// multipart type goes unchanged, and what is sent is never more than twice the
// message (a marker holds at most the part's type and file name, both taken
// from its header, which may be one word).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "EngineText.h"

namespace
{

bool names_multipart(const std::string &text)
{
    static const char kWord[] = "multipart/";
    for (size_t i = 0; i + sizeof kWord - 1 <= text.size(); ++i) {
        size_t k = 0;
        while (k < sizeof kWord - 1 && (text[i + k] | 0x20) == kWord[k])
            ++k;
        if (k == sizeof kWord - 1)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string message(reinterpret_cast<const char *>(data), size);
    const std::string sent = engine_text(message);
    if (sent.size() > 2 * message.size())
        abort();
    if (!names_multipart(message) && sent != message)
        abort();
    return 0;
}
