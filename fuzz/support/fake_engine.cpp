// The engine and its database tools for the reply-line harness, one program
// named by how it is called. As the engine it answers "started", then each
// classify request with the request's own body (the harness's bytes become the
// reply), each training request with "done". As the utility it reports a roomy
// database; as the merge tool it writes its output file.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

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
    fputs("started\n", stdout);
    fflush(stdout);
    std::string cmd, len, boundary;
    while (read_line(cmd) && read_line(len)) {
        std::string body(strtoul(len.c_str(), nullptr, 10), '\0');
        if (fread(&body[0], 1, body.size(), stdin) != body.size() || !read_line(boundary))
            return 1;
        if (cmd.find("quit") != std::string::npos)
            return 0;
        if (cmd.find("classify") != std::string::npos) {
            fwrite(body.data(), 1, body.size(), stdout);
            if (body.empty() || body.back() != '\n')
                putchar('\n');
        } else {
            fputs("done\n", stdout);
        }
        fflush(stdout);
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
