#pragma once
// How much the settings file holds at most, each figure derived from the
// rule caps and the writer's escaping, so that a change of one moves the
// others: whatever the plug-in writes within its caps it reads back whole.

#include <cstddef>

namespace settings_caps
{

// The rule sets: accept and reject of sender, recipient, subject, attachment.
constexpr std::size_t kRuleLists = 8;
// The most rules one set takes where rules are added.
constexpr std::size_t kRulesPerList = 10000;
// The most bytes of a rule line, and so of a rule or of any other value.
constexpr std::size_t kMaxValue = 1023;
// The writer's worst escaping: a byte written as "%" and two hexadecimal digits.
constexpr std::size_t kEscapedByte = 3;
// A value as the file holds it at most, and the reader's buffer for it (its NUL).
constexpr std::size_t kMaxStoredValue = kMaxValue * kEscapedByte;
constexpr std::size_t kValueBuffer = kMaxStoredValue + 1;
// Room for one stored byte more: a value stored longer than any within the
// caps then decodes to more than kMaxValue bytes (a byte takes at most
// kEscapedByte), so that it is seen as past them, never cut to one within.
constexpr std::size_t kPastValueBuffer = kValueBuffer + 1;

constexpr std::size_t digits(std::size_t n)
{
    return n < 10 ? 1 : 1 + digits(n / 10);
}
// A rule's line: its number, "=", the stored value and a line feed.
constexpr std::size_t kMaxRuleLine = digits(kRulesPerList - 1) + 1 + kMaxStoredValue + 1;
// Room for the other settings, the counts and the section names.
constexpr std::size_t kOtherSettings = std::size_t(1) << 20;
// The largest settings file the plug-in writes within its caps.
constexpr std::size_t kMaxFileBytes = kRuleLists * kRulesPerList * kMaxRuleLine + kOtherSettings;

} // namespace settings_caps
