/*
 * Runs the engine as a child and speaks its framing directly: each request is "\001", the command,
 * a newline, the body length, a newline, the body and "\001boundary\n". start waits for the
 * "started" line, classify reads one number line per request, and quit sends quit and waits.
 */
#include "RawEngine.h"

#include <cstdlib>

namespace
{

// The engine's limit on one body (its framing).
constexpr size_t kMaxBody = 0x3FFFF;

} // namespace

bool RawEngine::start(const std::string &program, const std::string &script, const std::string &dir,
                      const std::string &err_path, std::string *error)
{
    if (!proc_.start({program, "-w", "1048576", script}, dir, err_path, error))
        return false;
    std::string line;
    if (!proc_.read_line(&line) || line != "started") {
        *error = "the engine did not start (see " + err_path + ")";
        return false;
    }
    return true;
}

bool RawEngine::request(const char *command, const std::string &body)
{
    // A body longer than kMaxBody is cut to it, and the length line states the cut size.
    const size_t len = body.size() < kMaxBody ? body.size() : kMaxBody;
    std::string r;
    r.reserve(len + 64);
    r.append("\001").append(command).append("\n").append(std::to_string(len)).append("\n");
    r.append(body, 0, len).append("\001boundary\n");
    return proc_.write_all(r);
}

bool RawEngine::classify(const std::string &body, double *value)
{
    std::string line;
    if (!request("classify", body) || !proc_.read_line(&line))
        return false;
    char *end = nullptr;
    *value = std::strtod(line.c_str(), &end);
    // False only when strtod parsed nothing; text after the number is accepted.
    return end != line.c_str();
}

void RawEngine::quit()
{
    // The result of the quit request is ignored: input is closed and the engine awaited either
    // way.
    request("quit", std::string());
    proc_.close_input();
    proc_.wait();
}
