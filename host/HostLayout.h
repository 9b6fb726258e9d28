#pragma once
// Record sizes and field offsets of the host interface in Mac form, as this
// host lays them out (big-endian, 68k-packed). Written apart from the plug-in's
// binding on purpose: an offset wrong on one side is caught by the other.

#include <cstddef>

namespace hostlayout
{

constexpr int kFSSpecSize = 70;
constexpr int kStr63Size = 64;

constexpr int kMailConfigSize = 174;
constexpr int kMailConfigDir = 4;
constexpr int kMailConfigUser = 74; // an emsAddress held in place
constexpr int kMailConfigCallbacks = 90;
constexpr int kCallbacks = 21; // host functions in the callback table

constexpr int kAddressSize = 16;
constexpr int kAddressText = 4;
constexpr int kAddressRealname = 8;
constexpr int kAddressNext = 12;

constexpr int kPluginInfoSize = 44;
constexpr int kInfoId = 4;
constexpr int kInfoTranslators = 8;
constexpr int kInfoAttachers = 12;
constexpr int kInfoSpecials = 16;
constexpr int kInfoDesc = 20;
constexpr int kInfoIdle = 36;

constexpr int kTranslatorSize = 28;
constexpr int kTranslatorId = 4;
constexpr int kTranslatorFlags = 12;
constexpr int kTranslatorDesc = 16;
constexpr int kTranslatorProperties = 24;

constexpr int kResultStatusSize = 16;
constexpr int kStatusDesc = 4;
constexpr int kStatusError = 8;
constexpr int kResultStatusCode = 12;

constexpr int kMenuSize = 20;
constexpr int kMenuId = 4;
constexpr int kMenuDesc = 8;
constexpr int kMenuFlags = 16;

constexpr int kDataFileSize = 86;
constexpr int kDataFileContext = 4;
constexpr int kDataFileMime = 8;
constexpr int kDataFileHeader = 12;
constexpr int kDataFileSpec = 16;

constexpr int kMimeTypeSize = 268;
constexpr int kMimeVersion = 4;
constexpr int kMimeType = 68;
constexpr int kMimeSubtype = 132;
constexpr int kMimeParams = 196;
constexpr int kMimeDisposition = 200;
constexpr int kMimeDispositionParams = 264;

constexpr int kMimeParamSize = 76;
constexpr int kMimeParamName = 4;
constexpr int kMimeParamValue = 68;
constexpr int kMimeParamNext = 72;

constexpr int kHeaderDataSize = 28;
constexpr int kHeaderTo = 4;
constexpr int kHeaderFrom = 8;
constexpr int kHeaderSubject = 12;
constexpr int kHeaderCc = 16;
constexpr int kHeaderBcc = 20;
constexpr int kHeaderRaw = 24;

constexpr int kMessageInfoSize = 26;
constexpr int kMessageId = 4;
constexpr int kMessageMailboxId = 8;
constexpr int kMessageTextKind = 12; // 16 bits
constexpr int kMessageHeader = 14;
constexpr int kMessageTextType = 18;
constexpr int kMessageBody = 22;

constexpr int kJunkInfoSize = 12;
constexpr int kJunkInfoContext = 4;
constexpr int kJunkInfoPlugin = 8;
constexpr int kJunkScoreSize = 8;
constexpr int kJunkScoreValue = 4;

constexpr int kIdleDataSize = 8;
constexpr int kIdleFlags = 0;
constexpr int kIdlePeriod = 4; // address of the host's 32-bit period

// Data records of the callbacks.
constexpr std::size_t kGetMailboxPrompt = 8;
constexpr std::size_t kRegenerateKind = 4;
constexpr std::size_t kCreateParent = 4; // alias handle, 0: the mail folder itself
constexpr std::size_t kCreateName = 8;   // address of a length-prefixed name

} // namespace hostlayout
