#pragma once
// Answers, contexts and flags of the host interface, as this host uses them.

#include <cstdint>

namespace hostinterface
{

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFailure = 1;
constexpr std::int32_t kTranslateNow = 10;

// Translator contexts and junk-info bits.
constexpr std::int32_t kOnArrival = 1;
constexpr std::int32_t kOnRequest = 4; // a message command of the message menu
constexpr std::uint32_t kJunkOnArrival = 1;
constexpr std::uint32_t kJunkIsJunk = 4;
constexpr std::uint32_t kJunkNotJunk = 8;
constexpr std::uint32_t kJunkUserInit = 16;
constexpr std::uint32_t kIdleUserInterface = 1;

} // namespace hostinterface
