/*
 * Turns ems-host's argument words into a HostOptions value. parse() reads leading options until it
 * meets a word that is not an option, or a "--", and takes the next word as the command; the words
 * after it are the command's arguments. It stops at the first help, version or error it meets,
 * leaving that flag or message for the caller to act on. The command and its argument count are
 * checked through HostCommand::find(), while usage() lists HostSession::commands(). Text that came
 * from the user reaches a message only through echo(), which cuts it and escapes its control
 * bytes.
 */
#include "HostOptions.h"

#include "HostCommand.h"
#include "HostSession.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// The options that take a value, as the next word or after "=".
const char *const kValueOptions[] = {"--profile", "--bundle", "--host-version"};

// Exact match only: parse() has already cut any "=value", so "--profile=x" arrives here as
// "--profile".
bool takesValue(const std::string &option)
{
    return std::find(std::begin(kValueOptions), std::end(kValueOptions), option) !=
           std::end(kValueOptions);
}

// The host interface versions this host can play.
bool parseHostVersion(const std::string &text, int *version)
{
    // Only these three exact strings pass, so atoi never sees text such as " 6" or "6x"; on false,
    // *version is left unchanged.
    if (text == "5" || text == "6" || text == "7") {
        *version = std::atoi(text.c_str());
        return true;
    }
    return false;
}

// args must be a non-null C string; an empty one gives the bare name, with no trailing space, and
// a name "x" with args "A B" gives "x A B".
std::string commandLine(const HostCommand &command)
{
    std::string line = command.name;
    if (*command.args)
        line += std::string(" ") + command.args;
    return line;
}

// The text with each control byte written as its escape (\n, \x1b): sent as
// it stands, a line feed would split the message and an escape sequence
// would drive the terminal.
std::string shown(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Printable ASCII and every byte from 0x80 up pass unchanged, so UTF-8 characters survive;
        // only bytes below 0x20 and 0x7f itself are escaped.
        if (byte >= 0x20 && byte != 0x7f)
            out += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else {
            // Two lowercase hex digits, high nibble first: byte 0x1b becomes \x1b and 0x7f becomes
            // \x7f.
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

} // namespace

std::string HostOptions::usage()
{
    std::string text = "usage: ems-host init PROFILE\n"
                       "       ems-host -h | --help\n"
                       "       ems-host --version\n"
                       "       ems-host [--profile DIR] [--bundle PATH] [--host-version 5|6|7] "
                       "[--] COMMAND ARGS...\n"
                       "an option's value is the next word or follows an \"=\" "
                       "(--profile=DIR)\n"
                       "commands:\n";
    // The widest line sets the column where every description starts: with lines of 6 and 10
    // bytes, width is 10, so the short line gets 6 spaces of padding and the long one 2.
    std::size_t width = 0;
    for (const HostCommand &command : HostSession::commands())
        width = std::max(width, commandLine(command).size());
    for (const HostCommand &command : HostSession::commands()) {
        const std::string line = commandLine(command);
        text += "  " + line + std::string(width + 2 - line.size(), ' ') + command.what + "\n";
    }
    return text + "a -- before the command or among its arguments ends the options\n";
}

std::string HostOptions::versionLine()
{
    return std::string("ems-host ") + EMS_HOST_VERSION + " (host interface 5, 6 or 7; default " +
           std::to_string(kDefaultHostVersion) + ")\n";
}

bool HostOptions::checkCommand(const std::string &command, const std::vector<std::string> &args,
                               std::string *error)
{
    // An unknown name fails before any count check, and is echoed because it came from the user;
    // the messages below use the name as is, since it has matched a known command.
    const HostCommand *spec = HostCommand::find(command);
    if (!spec) {
        *error = "unknown command \"" + echo(command) + "\"";
        return false;
    }
    const int count = static_cast<int>(args.size());
    // A negative maxArgs means no upper bound; with minArgs 1 and maxArgs 1, exactly one argument
    // is accepted.
    if (count < spec->minArgs || (spec->maxArgs >= 0 && count > spec->maxArgs)) {
        *error = "wrong number of arguments for " + command;
        return false;
    }
    // Applies only when exactly one argument is given; if the count bounds allow zero arguments,
    // that case passes without this check.
    if (spec->onlyArg && count == 1 && args[0] != spec->onlyArg) {
        *error = command + " takes only " + spec->onlyArg;
        return false;
    }
    return true;
}

std::string HostOptions::echo(std::string_view text)
{
    // Text of at most kEchoBytes bytes is only escaped, never cut or marked. Escaping runs after
    // the cut, so the result can be longer than kEchoBytes.
    if (text.size() <= kEchoBytes)
        return shown(text);
    // Back to the first byte of a UTF-8 character that the cut would split
    // (at most three bytes follow it); other bytes are cut where they fall.
    std::size_t cut = kEchoBytes;
    // text[cut] is in range because text is longer than kEchoBytes. With a three-byte character
    // starting at byte 63, text[64] is a 10xxxxxx continuation, so cut moves back to 63, meets the
    // lead byte and stops: 63 bytes are kept.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++back)
        --cut;
    return shown(text.substr(0, cut)) + "...";
}

void HostOptions::endOptions(std::vector<std::string> *args)
{
    // Only the first "--" is removed, so a later one stays as a literal argument: {"a","--","--"}
    // becomes {"a","--"}.
    const auto end = std::find(args->begin(), args->end(), "--");
    if (end != args->end())
        args->erase(end);
}

HostOptions HostOptions::parse(const std::vector<std::string> &args)
{
    HostOptions options;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" or any word not starting with '-' is the command, and i stays on it.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (arg == "--") {
            ++i;
            break;
        }
        // --name=value is --name value in one word.
        const std::size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        // Help and version end parsing at once, so later words, even bad ones, are never looked
        // at.
        if (eq == std::string::npos && (name == "-h" || name == "--help")) {
            options.help_ = true;
            return options;
        }
        if (eq == std::string::npos && name == "--version") {
            options.version_ = true;
            return options;
        }
        if (!takesValue(name)) {
            options.error_ = name == "--help" || name == "--version"
                                 ? "option " + name + " takes no value"
                                 : "unknown option " + echo(name);
            return options;
        }
        // A value that is missing at the end of the words, or an empty "=value", is caught just
        // below. A next word is taken as the value even when it starts with '-': "--profile
        // --bundle" sets the profile to "--bundle".
        std::string value;
        if (eq != std::string::npos)
            value = arg.substr(eq + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        if (value.empty()) {
            options.error_ = "option " + name + " needs a value";
            return options;
        }
        // A repeated option overwrites the earlier one, so the last --profile wins.
        if (name == "--profile") {
            options.profile_ = value;
        } else if (name == "--bundle") {
            options.bundle_ = value;
        } else if (!parseHostVersion(value, &options.hostVersion_)) {
            options.error_ = "host version must be 5, 6 or 7, not \"" + echo(value) + "\"";
            return options;
        }
    }
    // Also reached when "--" is the last word, since i has then moved past the end.
    if (i >= args.size()) {
        options.error_ = "no command given";
        return options;
    }
    options.command_ = args[i];
    options.args_.assign(args.begin() + static_cast<long>(i) + 1, args.end());
    // Dropped before the count check, so a "--" among the arguments is not counted as one.
    endOptions(&options.args_);
    std::string error;
    if (!checkCommand(options.command_, options.args_, &error)) {
        options.error_ = error;
        return options;
    }
    // An empty string still passes the count check, so an empty profile folder for init is refused
    // here.
    if (options.command_ == "init" && options.args_[0].empty())
        options.error_ = "init needs a profile folder";
    return options;
}
