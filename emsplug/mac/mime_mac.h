#pragma once
// MIME content-type records in the host's Mac form, for the host binding: a
// 268-byte emsMIMEtype in a handle's block (version, type and subtype as Str63,
// a handle of parameters, disposition, disposition parameters) and 76-byte
// emsMIMEparam records (name as Str63, the value's bytes in a block of their own,
// next). Names and values come as length-prefixed strings.

#include "mime.h" // kMaxMimeParams: a longer (or cyclic) host list is damaged, and is read only this far

#include <Carbon/Carbon.h>

// A new record; version "1.0" when null. 0 when type or subtype is missing or empty.
Handle MakeMimeType(ConstStr255Param type, ConstStr255Param subtype, ConstStr255Param version);
// A Content-Type header line parsed as parse_make_mime_type does, keeping the
// first kMaxMimeParams parameters; 0 when it is not one.
Handle ParseMakeMimeType(const char *line);
// Appends a parameter; answers the Memory Manager's result, or paramErr (the
// list untouched) for a list that is full or damaged.
OSErr AddMimeParameter(Handle mime, ConstStr255Param name, ConstStr255Param value);
// The value block of the first parameter of that name (letter case ignored), or 0.
Handle GetMimeParameter(Handle mime, ConstStr255Param name);
int RemoveMimeParameter(Handle mime, ConstStr255Param name);
// Null type or subtype matches anything; letter case is ignored.
int MatchMimeType(Handle mime, ConstStr255Param type, ConstStr255Param subtype);
// "Content-Type: type/subtype; name=value..." as a C string in a pointer block
// (release it with DisposePtr); null when type or subtype is empty.
Ptr StringMimeType(Handle mime);
// Releases the record with both parameter lists and clears the handle.
void FreeMimeType(Handle *mime);
void FreeParamType(Handle params);
