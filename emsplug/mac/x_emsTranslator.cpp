/*
 * Maps a host translator record. The constructor reads the id and sets up the desc and properties
 * handles, and the destructor writes type, flags and icon back as big-endian words.
 */
#include "x_emsTranslator.h"

#include "MacRecords.h"

#include <Standin/HostMemory.h>

#include <cstdint>

x_emsTranslator::x_emsTranslator(char *record)
    : host(record), desc(x_StringHandle::out, record + mac::Translator::desc, &rec.desc),
      properties(x_StringHandle::out, record + mac::Translator::properties, &rec.properties)
{
    rec.size = emsTranslatorS::kSize;
    // The id goes in only; it is never written back.
    rec.id = int32_t(standin::getBE32(host, mac::Translator::id));
}

x_emsTranslator::~x_emsTranslator()
{
    using namespace mac;
    standin::putBE32(host, Translator::type, uint32_t(rec.type));
    standin::putBE32(host, Translator::flags, uint32_t(rec.flags));
    standin::putBE32(host, Translator::icon, uint32_t(reinterpret_cast<uintptr_t>(rec.icon)));
}
