// The engine and its database tools for the reply-line harness, one program
// named by how it is called. As the engine it answers "started", then each
// classify request with the request's own body and a line feed where the body
// has none at its end (the harness's bytes become the reply), each training
// request with "done"; as the engine does, it ends the first line of each
// answer with a blank and the request's number, counted from 1. Each answer is
// one write into the empty pipe, so the
// client finds all of it at once. A file in its folder changes the next
// classify answer: "cut", the body alone, and then the engine exits; "endless",
// the body and then "0" without end; "late", the answer again once the next
// request's command line is read, and then nothing more. As the utility it
// reports a roomy database; as the merge tool it writes its output file.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{

bool write_all(const std::string &bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Takes the mode file `name` away; true when it was there.
bool take_mode(const char *name)
{
    return unlink(name) == 0;
}

bool ends_with(const char *s, const char *tail)
{
    const size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

bool read_line(std::string &line)
{
    line.clear();
    int c;
    while ((c = getchar()) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            return true;
    }
    return false;
}

int engine()
{
    // A byte at a time, so that what is not read yet stays in the pipe.
    setvbuf(stdin, nullptr, _IONBF, 0);
    if (!write_all("started\n"))
        return 1;
    std::string cmd, len, boundary, late;
    unsigned long asked = 0;
    while (read_line(cmd)) {
        if (!late.empty()) {
            write_all(late);
            pause(); // the rest of the request stays unread
            return 0;
        }
        if (!read_line(len))
            return 1;
        std::string body(strtoul(len.c_str(), nullptr, 10), '\0');
        if (fread(&body[0], 1, body.size(), stdin) != body.size() || !read_line(boundary))
            return 1;
        if (cmd.find("quit") != std::string::npos)
            return 0;
        const std::string tag = " " + std::to_string(++asked);
        if (cmd.find("classify") == std::string::npos) {
            write_all("done" + tag + "\n");
            continue;
        }
        if (take_mode("cut")) {
            write_all(body);
            return 0;
        }
        std::string answer = body;
        if (answer.empty() || answer.back() != '\n')
            answer.push_back('\n');
        answer.insert(answer.find('\n'), tag);
        if (take_mode("endless")) {
            body.push_back('0');
            while (write_all(body))
                body.assign(4096, '0');
            return 0;
        }
        if (take_mode("late"))
            late = answer;
        write_all(answer);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (ends_with(argv[0], "dbutil.exe")) {
        fputs(" Total available buckets : 1001\n Average packing density : 0.10\n", stdout);
        return 0;
    }
    if (ends_with(argv[0], "dbmerge.exe")) {
        FILE *f = argc > 1 ? fopen(argv[1], "ab") : nullptr;
        return f && fputs("merged\n", f) >= 0 && fclose(f) == 0 ? 0 : 1;
    }
    return engine();
}
