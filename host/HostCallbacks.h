#pragma once
// The host's callback table for the mail configuration: 21 transition
// vectors in the arena, each over a host function registered with the
// stand-in's call glue. Position 0 gets a mailbox from the user, 4
// regenerates, 20 creates a mailbox; the others answer that the host does not
// offer them. The progress function of a translation is a plain function.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class Profile;

class HostCallbacks
{
public:
    static constexpr int kGetMailbox = 0;
    static constexpr int kRegenerate = 4;
    static constexpr int kCreateMailbox = 20;

    // Messages of the host (regenerate, refusals) go to log.
    HostCallbacks(const Profile &profile, std::ostream &log);
    HostCallbacks(const HostCallbacks &) = delete;
    HostCallbacks &operator=(const HostCallbacks &) = delete;

    // The vectors' host addresses, in table order.
    const std::vector<std::uint32_t> &table() const { return table_; }

    static std::int16_t progress(void *progressData);

    // The host functions themselves, by the host address of their data record.
    std::int32_t getMailbox(std::uint32_t record);
    std::int32_t regenerate(std::uint32_t record);
    std::int32_t createMailbox(std::uint32_t record);

private:
    std::int32_t notOffered(int position);

    const Profile &profile_;
    std::ostream &log_;
    std::vector<std::uint32_t> table_;
};
