#pragma once
// POSIX paths <-> FSSpec records, the stand-in's way of making an FSSpec
// from a path (the parent folder must exist; the file need not).

#include <string>

#include "../Carbon/Files.h"

namespace standin
{

// bdNamErr when the name has no Mac OS Roman form or is longer than 63 bytes
// in it; dirNFErr when the parent folder does not exist.
OSErr pathToFSSpec(const std::string &path, FSSpec *spec);
// The POSIX path a spec names (the file need not exist); dirNFErr for an unknown folder id.
OSErr fsSpecToPath(const FSSpec *spec, std::string *path);
// The POSIX path an FSRef names; paramErr for a ref the stand-in did not make.
OSErr fsRefToPath(const FSRef *ref, std::string *path);

} // namespace standin
