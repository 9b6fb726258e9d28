#pragma once
// Alias Manager. An alias handle's block records its target's path (the
// stand-in's own format). Symbolic links stand in for Finder alias files.

#include "Files.h"

typedef Handle AliasHandle;

// fromFile (relative base) is accepted and not used. paramErr for a null target.
OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias);
// fnfErr when the target no longer exists; paramErr for a damaged or null alias.
OSErr FSResolveAlias(const FSRef *fromFile, AliasHandle alias, FSRef *target, Boolean *wasChanged);
// Replaces an alias file (symbolic link) by its target, following chains when
// asked; a non-alias is left as it is with wasAliased false. fnfErr for a
// broken link. Out flags may be null.
OSErr FSResolveAliasFile(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder,
                         Boolean *wasAliased);
OSErr FSIsAliasFile(const FSRef *fileRef, Boolean *aliasFileFlag, Boolean *folderFlag);
