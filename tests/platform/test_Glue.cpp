// Call glue for host callbacks.
#include <Carbon/OSUtils.h>
#include <Standin/Glue.h>
#include <Standin/HostMemory.h>

#include <gtest/gtest.h>

using namespace standin;

TEST(Glue, StubHoldsTheSixInstructionsOverItsVector)
{
    unsigned char a[24], b[24];
    // Two stubs written for the same vector must match byte for byte, so a stub depends only on
    // its vector.
    writeStub(a, 0x1234ABCD);
    writeStub(b, 0x1234ABCD);
    // The first two words end in the vector's upper half 0x1234 and lower half 0xABCD. The other
    // four words are the same for any vector.
    const std::uint32_t expected[6] = {0x3D801234, 0x618CABCD, 0x800C0000,
                                       0x804C0004, 0x7C0903A6, 0x4E800420};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(getBE32(a, std::size_t(i) * 4), expected[i]) << "word " << i;
    EXPECT_EQ(std::string(a, a + 24), std::string(b, b + 24));
}

TEST(Glue, CallReachesTheRegisteredHostFunction)
{
    std::uint32_t seen = 0;
    // The host function is registered together with 0x5000, which the vector's block keeps as its
    // second big-endian word.
    std::uint32_t vector = newTransitionVector(
        [&](std::uint32_t arg) {
            seen = arg;
            return std::int32_t(7);
        },
        0x5000);
    ASSERT_NE(vector, 0u);
    EXPECT_EQ(getBE32(toPointer(vector), 4), 0x5000u);
    unsigned char stub[24];
    writeStub(stub, vector);
    // checkGlue refuses a stub until MakeDataExecutable has been called on its bytes.
    EXPECT_FALSE(checkGlue(stub)); // not yet executable
    MakeDataExecutable(stub, sizeof stub);
    ASSERT_TRUE(checkGlue(stub)) << checkGlue(stub).message();
    // callGlue passes its argument through to the registered lambda and returns the lambda's
    // result.
    EXPECT_EQ(callGlue(stub, 0x10002000), 7);
    EXPECT_EQ(seen, 0x10002000u);
}

TEST(Glue, InvalidGlueIsRefused)
{
    std::uint32_t vector = newTransitionVector([](std::uint32_t) { return 0; });
    unsigned char bad[24];
    struct Case {
        const char *what;
        std::size_t word;
        std::uint32_t value;
    } cases[] = {
        {"wrong load", 8, 0x800C0004},
        {"wrong branch", 20, 0x4E800421},
        {"vector outside the arena", 0, 0x3D800000},
    };
    for (const Case &c : cases) {
        writeStub(bad, vector);
        // Following the pattern of the first test, the word 0 case rewrites both address words so
        // the stub points at vector 0x00000010.
        if (c.word == 0) {
            putBE32(bad, 0, c.value);
            putBE32(bad, 4, 0x618C0010);
        } else {
            putBE32(bad, c.word, c.value);
        }
        // The stub is made executable, so the only thing left to refuse is the changed word
        // itself.
        MakeDataExecutable(bad, sizeof bad);
        EXPECT_FALSE(checkGlue(bad)) << c.what;
    }
    // This vector has no function, and its first word is set to a value never registered.
    // checkGlue refuses it, and callGlue aborts with "invalid glue" instead of branching.
    Ptr unknownVector = static_cast<Ptr>(toPointer(newTransitionVector(nullptr)));
    putBE32(unknownVector, 0xDEADBEEF); // a code word nobody registered
    writeStub(bad, toHostAddress(unknownVector));
    EXPECT_FALSE(checkGlue(bad));
    EXPECT_DEATH(callGlue(bad, 0), "invalid glue");
}
