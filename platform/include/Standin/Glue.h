#pragma once
// Call glue for host callbacks. A host function is reached through a
// transition vector in the arena (code word, table-of-contents word); the
// plug-in builds a 24-byte stub of six big-endian PowerPC words over the
// vector's address and registers it with MakeDataExecutable:
//   lis r12,hi(v); ori r12,r12,lo(v); lwz r0,0(r12); lwz r2,4(r12); mtctr r0; bctr
// callGlue decodes the stub, reads the code word from the vector and calls
// the host function registered under that word.

#include <cstdint>
#include <functional>

#include "Status.h"

namespace standin
{

// One argument (normally the host address of a data record); the answer is
// the host function's result.
using HostFunction = std::function<std::int32_t(std::uint32_t argument)>;

// Registers fn under codeWord (replacing an earlier one).
void registerHostFunction(std::uint32_t codeWord, HostFunction fn);
// Registers fn under a fresh code word and builds its transition vector in
// the arena; answers the vector's host address (what the host puts in its
// callback table).
std::uint32_t newTransitionVector(HostFunction fn, std::uint32_t toc = 0);

// Writes the six stub words for vector address v into stub (24 bytes).
void writeStub(void *stub, std::uint32_t vectorAddress);
// Whether stub is registered glue of six valid words over a vector whose code word is registered.
Status checkGlue(const void *stub);
// Calls through the stub. Glue that checkGlue refuses is a programming error:
// it is reported on standard error and the process aborts.
std::int32_t callGlue(const void *stub, std::uint32_t argument);

} // namespace standin
