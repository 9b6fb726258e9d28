// Whole writes: every byte arrives although signals cut the writes short.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "write_all.h"

namespace
{

void on_alarm(int) {}

// Interrupts the writing thread every millisecond while it lives: a write
// blocked on a full pipe returns early with what it wrote, or with EINTR.
class Interrupts
{
public:
    Interrupts()
    {
        struct sigaction sa = {};
        sa.sa_handler = on_alarm; // no SA_RESTART
        sigaction(SIGALRM, &sa, &old_action);
        const itimerval every_ms = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every_ms, nullptr);
    }
    ~Interrupts()
    {
        const itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_action, nullptr);
    }

private:
    struct sigaction old_action = {};
};

TEST(WriteAll, EveryByteArrivesThroughInterruptedWrites)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    std::string data(4 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4093);

    std::string got;
    std::thread reader([&] {
        // Alarms go to the writing thread only.
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;)
            if (n > 0)
                got.append(buf, size_t(n));
    });
    bool written = false;
    {
        Interrupts interrupts;
        written = write_all(fds[1], data.data(), data.size());
    }
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(written);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
}

TEST(WriteAll, AFailedWriteAnswersFalse)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    close(fds[1]);
    const char text[] = "lost";
    EXPECT_FALSE(write_all(fds[1], text, sizeof text)); // a closed descriptor
    close(fds[0]);
    EXPECT_TRUE(write_all(fds[0], text, 0)); // nothing to write
}

} // namespace
