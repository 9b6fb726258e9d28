// Host callbacks: the call stubs over the host's transition vectors and the four
// wrappers that turn portable data records into the host's.
#include "MacHostMemory.h"

#include "Exception.h"
#include "MacRecords.h"
#include "mac_callbacks.h"
#include "mac_emsapi.h"
#include "macho_callbacks.h"

#include <Standin/Glue.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

using namespace hostmem;

// Answers no plug-in object, because the tests here drive the stub builder and the callback
// wrappers directly.
class EmsPlugin;
EmsPlugin *create_plugin()
{
    return nullptr;
}

namespace
{

// What one host function received: the record's bytes at the time of the call.
struct HostCall {
    // One copied record per call, in call order, so records.size() counts how often the host
    // function ran.
    std::vector<std::string> records;
    // Returns an empty string for a call that never happened, so a check on an uncalled host fails
    // on the value instead of indexing past the end.
    std::string record(size_t i = 0) const { return i < records.size() ? records[i] : ""; }
};

// The host's callback table with a vector at each given position; the host
// function copies its record (of recordSize bytes) and answers `answer`.
struct HostTable {
    // Four bytes per callback position, each a big-endian vector word. Positions never given to
    // provide() keep what record() handed out, and the null-entry test relies on them reading as
    // zero.
    char *table = record(4 * mac::MailConfig::kCallbacks);
    // Indexed by callback position, like the table, so calls[p] belongs to the vector at byte 4*p.
    HostCall calls[mac::MailConfig::kCallbacks];

    void provide(int position, size_t recordSize, int32_t answer,
                 std::function<void(char *)> act = nullptr)
    {
        // The lambda captures this pointer by value, so the HostTable must stay in place and alive
        // for as long as its vectors can be called.
        HostCall *call = &calls[position];
        // The argument is the host address of the record the wrapper built; toPointer turns it
        // back into a native pointer.
        const uint32_t v = standin::newTransitionVector([=](uint32_t argument) {
            char *rec = static_cast<char *>(standin::toPointer(argument));
            // Copies exactly recordSize bytes at call time. Fields the wrapper writes after the
            // call therefore do not show in the copy.
            call->records.push_back(std::string(rec, recordSize));
            // Runs after the copy, so anything act writes into the record (an alias, for example)
            // is seen by the wrapper but not by the recorded bytes.
            if (act)
                act(rec);
            return answer;
        });
        // Stores the vector big-endian at byte 4*position, the slot that macho_callbacks reads for
        // that position.
        standin::putBE32(table, size_t(4 * position), v);
    }
    // Replaces the global callback object with one built over this table. Each test that calls
    // install points the wrappers at its own host.
    void install() { eu_cb = new macho_callbacks(table); }
};

// Reads a Pascal string: a length byte, then that many bytes. A null address gives "<null>" so a
// missing field is visible in a comparison.
std::string pstring_at(uint32_t address)
{
    const unsigned char *p = static_cast<unsigned char *>(standin::toPointer(address));
    return p ? std::string(reinterpret_cast<const char *>(p + 1), p[0]) : "<null>";
}

// A big-endian word of a copied host record.
uint32_t word(const std::string &rec, size_t offset)
{
    return standin::getBE32(rec.data(), offset);
}

TEST(MachoCallbacks, StubsHoldTheSixInstructions)
{
    // In every case the first two words carry the vector's high and low 16 bits in their low
    // halves (0x1234, 0x5678). The other four words are the same for every vector, including
    // vector 0.
    const struct {
        uint32_t vector;
        uint32_t words[6];
    } cases[] = {
        {0x12345678, {0x3D801234, 0x618C5678, 0x800C0000, 0x804C0004, 0x7C0903A6, 0x4E800420}},
        {0x0000FFFF, {0x3D800000, 0x618CFFFF, 0x800C0000, 0x804C0004, 0x7C0903A6, 0x4E800420}},
        {0, {0x3D800000, 0x618C0000, 0x800C0000, 0x804C0004, 0x7C0903A6, 0x4E800420}},
    };
    for (const auto &c : cases) {
        // The stub is built into a buffer of exactly kStubSize bytes; the check below reads six
        // big-endian words from it.
        uint8_t stub[macho_callbacks::kStubSize];
        macho_callbacks::write_stub(stub, c.vector);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(standin::getBE32(stub + 4 * i), c.words[i])
                << std::hex << c.vector << " " << i;
    }
}

TEST(MachoCallbacks, OneStubPerPositionOverItsOwnVector)
{
    HostTable host;
    host.provide(0, 16, 0);
    // Positions 4 and 7 share one vector.
    host.provide(4, 8, 0);
    // Copies position 4's vector word into position 7, so two positions share one vector and must
    // get byte-identical stubs.
    standin::putBE32(host.table, 4 * 7, standin::getBE32(host.table, 4 * 4));
    macho_callbacks cb(host.table);
    // Covers positions with no vector as well. Their stub still encodes the zero vector, and has()
    // must report false.
    for (int i = 0; i < mac::MailConfig::kCallbacks; ++i) {
        const uint32_t v = standin::getBE32(host.table, size_t(4 * i));
        EXPECT_EQ(standin::getBE32(cb.stub(i)) & 0xFFFF, v >> 16) << i;
        EXPECT_EQ(standin::getBE32(cb.stub(i) + 4) & 0xFFFF, v & 0xFFFF) << i;
        EXPECT_EQ(cb.has(i), v != 0) << i;
    }
    EXPECT_EQ(std::memcmp(cb.stub(4), cb.stub(7), macho_callbacks::kStubSize), 0);
    // Besides matching the words, the stub must pass the glue checker's own validation.
    EXPECT_TRUE(standin::checkGlue(cb.stub(0)).ok()) << standin::checkGlue(cb.stub(0)).message();
}

TEST(HostCallbacks, ProgressMessageIsCutAt255)
{
    // Static because the callback lambda captures nothing, so it can convert to the plain function
    // pointer that mac_progress_cb holds.
    static std::string seen;
    static int32_t seen_value;
    mac_progress_cb = [](void *rec) -> int16_t {
        seen = pstring_at(standin::getBE32(rec, mac::ProgressData::message));
        seen_value = int32_t(standin::getBE32(rec, mac::ProgressData::value));
        // The host record begins with its own size, 12 bytes.
        EXPECT_EQ(standin::getBE32(rec, 0), 12u);
        return 3;
    };
    std::string message(300, 'm');
    // Index 254 is the last character that fits in 255 bytes. A 300-character message must reach
    // the host as 255 bytes that end in 'E'.
    message[254] = 'E';
    // A value of -1 travels as the word 0xFFFFFFFF and reads back as -1 after the signed cast.
    win_emsProgressDataS data{emsProgressDataS::kSize, -1, &message[0]};
    EXPECT_EQ(win_emsProgressCB(&data), 3);
    EXPECT_EQ(seen, message.substr(0, 255));
    EXPECT_EQ(seen_value, -1);
}

TEST(HostCallbacks, RegenerateKinds)
{
    HostTable host;
    // The host record is 8 bytes: a size word, then the regenerate kind at offset 4.
    host.provide(mac::CallbackTable::kRegenerate, 8, 0);
    host.install();
    for (int32_t kind : {0, 1}) {
        win_emsRegenerateDataS data{8, kind};
        EXPECT_EQ(win_emsRegenerateCB(&data), 0);
    }
    // calls[4] is the kRegenerate slot provided above. Each accepted kind makes exactly one host
    // call.
    ASSERT_EQ(host.calls[4].records.size(), 2u);
    EXPECT_EQ(word(host.calls[4].record(0), 0), 8u);
    EXPECT_EQ(word(host.calls[4].record(0), 4), 0u);
    EXPECT_EQ(word(host.calls[4].record(1), 4), 1u);

    // Kind 2 is rejected with an Exception naming the kind, before any host record is passed on.
    win_emsRegenerateDataS bad{8, 2};
    try {
        win_emsRegenerateCB(&bad);
        FAIL() << "no exception";
    } catch (Exception &e) {
        EXPECT_STREQ(e.c_str(), "unknown regenerate type 2");
    }
    EXPECT_EQ(host.calls[4].records.size(), 2u) << "the host is not called";
}

// With every vector zero, each wrapper answers 1 without calling the host.
TEST(HostCallbacks, NullHostEntriesAreNeverCalled)
{
    HostTable host; // no vectors at all
    host.install();
    win_emsRegenerateDataS regen{8, 0};
    EXPECT_EQ(win_emsRegenerateCB(&regen), 1);
    win_emsMailBoxS result{7, nullptr, 7};
    char prompt[] = "Pick";
    win_emsGetMailBoxDataS get{16, 0, prompt, &result};
    EXPECT_EQ(win_emsGetMailBoxCB([](void **, unsigned long) { return 0; }, &get), 1);
    char name[] = "Spam";
    win_emsCreateMailBoxDataS create{20, nullptr, name, 0, nullptr};
    EXPECT_EQ(win_emsCreateMailBoxCB(nullptr, &create), 1);
}

// Allocation function for get-mailbox tests: records the size asked for.
unsigned long asked = 0;
bool allocation_fails = false;
// Records the requested size. On simulated failure it returns 1 and leaves *p untouched.
int test_allocate(void **p, unsigned long size)
{
    asked = size;
    if (allocation_fails)
        return 1;
    *p = malloc(size);
    return 0;
}

TEST(HostCallbacks, GetMailBoxResult)
{
    TempFolder temp;
    const std::string root = temp.path;
    std::string box = root + "/";
    // Pads the folder path with 'b' to exactly 40 characters, so success means the allocator is
    // asked for 41 bytes, the path plus its terminator. This needs a temporary path shorter than
    // 40 characters.
    box += std::string(40 - box.size(), 'b');
    ASSERT_EQ(mkdir(box.c_str(), 0700), 0);

    const struct {
        const char *name;
        bool fill_alias;
        bool fails;
        short answer;
    } cases[] = {
        {"host chose a mailbox", true, false, 0},
        {"host filled no alias", false, false, 1},
        {"no memory for the path", true, true, 1},
    };
    for (const auto &c : cases) {
        HostTable host;
        // When fill_alias is set, the host function stores an alias to the padded folder in the
        // record, as a host answering the prompt would.
        host.provide(mac::CallbackTable::kGetMailBox, 16, 0, [&](char *rec) {
            if (!c.fill_alias)
                return;
            FSRef ref;
            AliasHandle alias = 0;
            ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(box.c_str()), &ref, nullptr),
                      noErr);
            ASSERT_EQ(FSNewAlias(nullptr, &ref, &alias), noErr);
            standin::putBE32(rec, mac::GetMailBoxData::alias, alias);
        });
        host.install();
        asked = 0;
        allocation_fails = c.fails;
        // The result starts as kind 7 with no path, so any case that must leave it untouched can
        // be detected.
        win_emsMailBoxS result{7, nullptr, 7};
        char prompt[] = "Choose the spam mailbox";
        // The caller's word 0x0A0B0C0D must appear unchanged at GetMailBoxData::word in the host
        // record.
        win_emsGetMailBoxDataS data{16, 0x0A0B0C0D, prompt, &result};
        EXPECT_EQ(win_emsGetMailBoxCB(test_allocate, &data), c.answer) << c.name;

        const std::string &rec = host.calls[0].record();
        EXPECT_EQ(word(rec, 0), 16u);
        EXPECT_EQ(word(rec, mac::GetMailBoxData::word), 0x0A0B0C0Du);
        // On success the wrapper resolves the alias to a path, copies it into memory from the
        // allocator, and sets kind 4 and extra 0.
        if (c.answer == 0) {
            EXPECT_EQ(asked, 41u);
            EXPECT_EQ(result.kind, 4);
            EXPECT_EQ(std::string(result.path), box);
            EXPECT_EQ(result.extra, 0);
        } else {
            EXPECT_EQ(result.kind, 7) << c.name << ": result untouched";
            EXPECT_EQ(result.path, nullptr);
        }
    }
}

TEST(HostCallbacks, CreateMailBoxParentAlias)
{
    TempFolder temp;
    const std::string root = temp.path;
    // Sets the global mail folder. An empty parent name stands for this folder, and other parent
    // names are resolved under it.
    mail_folder = root + "/Mail Folder";
    ASSERT_EQ(mkdir(mail_folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((mail_folder + "/Junk Stuff").c_str(), 0700), 0);

    const struct {
        const char *name;
        const char *parent; // null: no parent record
        short answer;
        std::string alias_target; // empty: alias 0
    } cases[] = {
        {"top-level mailbox", nullptr, 5, ""},
        {"parent is the mail folder", "", 5, mail_folder},
        {"parent folder", "Junk Stuff", 5, mail_folder + "/Junk Stuff"},
        {"parent that does not exist", "Nowhere", 1, ""},
    };
    for (const auto &c : cases) {
        HostTable host;
        std::string target, name;
        // The host record is 18 bytes and the host answers 5. The act hook reads back the name and
        // resolves the parent alias to a path.
        host.provide(mac::CallbackTable::kCreateMailBox, 18, 5, [&](char *rec) {
            name = pstring_at(standin::getBE32(rec, mac::CreateMailBoxData::name));
            const Handle alias = standin::getBE32(rec, mac::CreateMailBoxData::parent);
            FSRef ref;
            Boolean changed;
            // Only a non-zero alias is resolved, so target stays empty when the wrapper sent no
            // parent.
            if (alias && FSResolveAlias(nullptr, alias, &ref, &changed) == noErr)
                standin::fsRefToPath(&ref, &target);
        });
        host.install();
        win_emsMailBoxS parent{0, const_cast<char *>(c.parent), 0};
        char box[] = "Spam";
        // The flag 0x1F01 is given, and only its low byte 0x01 must reach the host record.
        win_emsCreateMailBoxDataS data{20, c.parent ? &parent : nullptr, box, 0x1F01, nullptr};
        EXPECT_EQ(win_emsCreateMailBoxCB(nullptr, &data), c.answer) << c.name;
        // A parent folder that does not exist makes the wrapper answer 1 without calling the host.
        if (c.answer == 1) {
            EXPECT_TRUE(host.calls[20].records.empty()) << c.name << ": host not called";
            continue;
        }
        const std::string &rec = host.calls[20].record();
        EXPECT_EQ(word(rec, 0), 18u);
        EXPECT_EQ(name, "Spam");
        EXPECT_EQ(uint8_t(rec[mac::CreateMailBoxData::flag]), 0x01) << "low byte of the flag";
        // Bytes 13 to 17, the tail of the 18-byte record, must be zero.
        EXPECT_EQ(rec.substr(13, 5), std::string(5, '\0'));
        // The parent alias word is zero exactly when no target folder is expected.
        EXPECT_EQ(word(rec, mac::CreateMailBoxData::parent) == 0, c.alias_target.empty()) << c.name;
        EXPECT_EQ(target, c.alias_target) << c.name;
    }
}

} // namespace
