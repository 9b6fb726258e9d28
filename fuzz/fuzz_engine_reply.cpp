// The engine's reply lines as the client reads them: one long-lived engine
// stand-in echoes each classify request's body, so the fuzzer's bytes arrive on
// the pipe as the engine's answer, its first line ended by the request's number
// as the engine ends it. That line is the score, or the request's failure when
// it is not wholly a number, longer than a reply, or followed by more output,
// which answers no request; after a failure the engine is stopped
// and a new one started. Otherwise the next request gets its own answer.
// The first byte picks the shape: 'R' hands the rest to the reading of the
// database utility's report; 'C' has the engine write the rest with no line
// feed added and exit; 'E' has it go on writing without end; 'L' has it write
// its answer again once the next request comes, before it reads that request.

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "CNumber.h"
#include "CRM114.h"
#include "EngineText.h"
#include "Exception.h"
#include "FuzzPlugin.h"
#include "TokenDb.h"
#include "TokenDbUpkeep.h"

namespace
{

struct Engine {
    fuzz::Plugin plugin;
    std::unique_ptr<CRM114> crm;
    std::string data;
    unsigned long asked = 0; // requests the engine has been sent since its start
    Engine()
    {
        signal(SIGPIPE, SIG_IGN); // as the host runs
        const std::string root = fuzz::temp_dir();
        const std::string bin = root + "/install/Brevane";
        std::filesystem::create_directories(bin);
        for (const char *tool : {"brevane.exe", "dbutil.exe", "dbmerge.exe"})
            std::filesystem::create_symlink(BREVANE_FAKE_ENGINE, bin + "/" + tool);
        fuzz::write_file(bin + "/brevane.crm", "# not read by the stand-in\n");
        data = root + "/config/Brevane";
        restart();
    }
    // A new client and engine, as after a restart of the host, on sound
    // databases: the stand-in's merge tool leaves no real one behind.
    void restart()
    {
        crm.reset();
        // One bucket taken, the rest free up to the fewest buckets the client
        // works in: a file of fewer would be rebuilt by the merge tool.
        const std::string db =
            "DB0123456789" +
            std::string((TokenDbUpkeep::kMinBuckets - 1) * TokenDb::kBucketBytes, '\0');
        fuzz::write_file(data + "/spam.db", db);
        fuzz::write_file(data + "/nonspam.db", db);
        plugin.restart_required = 0; // a restarted host starts with none pending
        crm.reset(new CRM114(&plugin));
        crm->set_reply_timeout(10000);
        crm->start(data);
        asked = 0;
        if (plugin.restart_required)
            abort();
    }
    // The engine's next classify answer takes the shape of `mode`.
    void shape(const char *mode) const { fuzz::write_file(data + "/" + mode, ""); }
    // No shape is left for a later input, whatever became of this one.
    void clear_shapes() const
    {
        for (const char *mode : {"cut", "endless", "late"})
            std::remove((data + "/" + mode).c_str());
    }
};

Engine &engine()
{
    static Engine *e = new Engine; // never destroyed, as fuzz::plugin()
    return *e;
}

constexpr size_t kReplyBuffer = 1024; // the client's reply buffer
// An answer the stand-in writes into the empty pipe at once.
constexpr size_t kMostAnswer = 60000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Engine &e = engine();
    std::string body(reinterpret_cast<const char *>(data), size);
    const char shape = body.empty() ? '\0' : body[0];
    if (shape == 'R') {
        // As the client reads the report: at most its buffer, up to a NUL.
        std::string report = body.substr(1, kReplyBuffer - 1);
        report.resize(strlen(report.c_str()));
        try {
            e.crm->resize_db("spam.db", report.c_str());
        } catch (const Exception &) {
        }
        return 0;
    }
    const bool cut = shape == 'C', endless = shape == 'E', late = shape == 'L';
    if (cut || endless || late)
        body.erase(0, 1);
    // What the engine is sent, and so echoes; past the client's body limit
    // the reply is not the whole of it.
    const std::string sent = engine_text(body);
    if (sent.empty() || sent.size() > kMostAnswer)
        return 0;
    // The first line as the engine writes it, before the request's number and
    // the line feed; a cut answer has no number.
    const size_t nl = sent.find('\n');
    const std::string line = nl == std::string::npos ? sent : sent.substr(0, nl);
    const std::string tag = " " + std::to_string(++e.asked);
    const bool more = nl != std::string::npos && nl + 1 < sent.size();
    double number = 0.0;
    const bool refused = line.size() + tag.size() + 1 > kReplyBuffer - 1 ||
                         !c_whole_number(line, &number) || more || endless || cut;
    if (cut)
        e.shape("cut");
    if (endless)
        e.shape("endless");
    if (late)
        e.shape("late");
    struct Clear {
        const Engine &e;
        ~Clear() { e.clear_shapes(); }
    } clear{e};
    int percent = -1;
    try {
        e.crm->classify(body, &percent);
        if (refused || percent < 0 || percent > 100)
            abort();
    } catch (const Exception &) {
        if (!refused)
            abort();
        e.restart(); // the engine was stopped
        return 0;
    }
    // The next request is answered by its own line; a late line never is.
    percent = -1;
    ++e.asked;
    try {
        e.crm->classify("20", &percent);
        if (late || cut || percent != 60)
            abort();
    } catch (const Exception &) {
        if (!late && !cut)
            abort();
        e.restart();
    }
    return 0;
}
