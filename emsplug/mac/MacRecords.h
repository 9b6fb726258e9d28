#pragma once
// Byte offsets of the host's records in their Mac form: 68k-packed, big-endian,
// 32-bit addresses and handles (a 32-bit field may start at any even offset).
// The binding reads and writes them only through these offsets, never through
// C structs. Fields no converter touches are left out.

#include <cstdint>

namespace mac
{

// Length-prefixed strings: a length byte and up to 63 (Str63) or 255 (Str255) bytes.
constexpr int kStr63Size = 64;
constexpr int kStr255Max = 255;
constexpr int kFSSpecSize = 70;
constexpr int kPathMax = 1024; // POSIX paths made by the File Manager, with the NUL

namespace MailConfig
{
constexpr int configDir = 4;  // FSSpec
constexpr int userAddr = 74;  // an emsAddress held in place
constexpr int callBacks = 90; // 21 pointers to transition vectors
constexpr int kCallbacks = 21;
} // namespace MailConfig

// Positions in the host's callback table of the functions the plug-in calls.
namespace CallbackTable
{
constexpr int kGetMailBox = 0;
constexpr int kRegenerate = 4;
constexpr int kCreateMailBox = 20;
} // namespace CallbackTable

namespace Address
{
constexpr int address = 4;  // string handle
constexpr int realname = 8; // string handle
constexpr int next = 12;    // handle of the next emsAddress
constexpr int kSize = 16;
} // namespace Address

namespace PluginInfo
{
constexpr int id = 4;
constexpr int numTrans = 8;
constexpr int numAttach = 12;
constexpr int numSpecials = 16;
constexpr int desc = 20; // string handle
constexpr int icon = 24;
constexpr int reserved1 = 28;
constexpr int reserved2 = 32;
constexpr int idleTimeFreq = 36;
constexpr int reserved3 = 40;
} // namespace PluginInfo

namespace Translator
{
constexpr int id = 4;
constexpr int type = 8;
constexpr int flags = 12;
constexpr int desc = 16; // string handle
constexpr int icon = 20;
constexpr int properties = 24; // string handle
} // namespace Translator

namespace DataFile
{
constexpr int size = 0;
constexpr int context = 4;
constexpr int mimeInfo = 8; // handle of an emsMIMEtype
constexpr int header = 12;  // address of an emsHeaderData
constexpr int file = 16;    // FSSpec
constexpr int kSize = 86;
} // namespace DataFile

namespace MIMEtype
{
constexpr int version = 4;         // Str63
constexpr int type = 68;           // Str63
constexpr int subtype = 132;       // Str63
constexpr int params = 196;        // handle of the first emsMIMEparam
constexpr int contentDisp = 200;   // Str63
constexpr int contentParams = 264; // handle of the first emsMIMEparam
} // namespace MIMEtype

namespace MIMEparam
{
constexpr int name = 4;   // Str63
constexpr int value = 68; // handle of raw bytes
constexpr int next = 72;  // handle of the next emsMIMEparam
constexpr int kSize = 76;
} // namespace MIMEparam

namespace HeaderData
{
constexpr int to = 4; // handles of emsAddress lists
constexpr int from = 8;
constexpr int subject = 12; // string handle
constexpr int cc = 16;
constexpr int bcc = 20;
constexpr int rawHeaders = 24; // handle of the header text
} // namespace HeaderData

namespace MessageInfo
{
constexpr int messageID = 4;
constexpr int mailboxID = 8;
constexpr int textKind = 12; // 16 bits
constexpr int header = 14;   // address of an emsHeaderData
constexpr int textType = 18; // address of an emsMIMEtype
constexpr int body = 22;     // handle of the body
} // namespace MessageInfo

namespace ResultStatus
{
constexpr int desc = 4;  // string handle
constexpr int error = 8; // string handle
constexpr int code = 12;
} // namespace ResultStatus

namespace Menu
{
constexpr int id = 4;   // counted from 0
constexpr int desc = 8; // string handle
constexpr int icon = 12;
constexpr int flags = 16;
} // namespace Menu

namespace JunkInfo
{
constexpr int context = 4;
constexpr int pluginID = 8;
} // namespace JunkInfo

namespace JunkScore
{
constexpr int score = 4; // signed byte
} // namespace JunkScore

namespace IdleData
{
constexpr int flags = 0;
constexpr int period = 4; // address of the host's 32-bit idle period
} // namespace IdleData

// Data records of the host callbacks, built by the binding.
namespace ProgressData
{
constexpr int value = 4;
constexpr int message = 8; // address of a length-prefixed string
constexpr int kSize = 12;
} // namespace ProgressData

namespace GetMailBoxData
{
constexpr int word = 4;
constexpr int prompt = 8; // address of a length-prefixed string
constexpr int alias = 12; // alias handle, filled by the host
constexpr int kSize = 16;
} // namespace GetMailBoxData

namespace CreateMailBoxData
{
constexpr int parent = 4; // alias handle or 0
constexpr int name = 8;   // address of a length-prefixed string
constexpr int flag = 12;  // one byte
constexpr int kSize = 18;
} // namespace CreateMailBoxData

namespace RegenerateData
{
constexpr int kind = 4;
constexpr int kSize = 8;
} // namespace RegenerateData

} // namespace mac
