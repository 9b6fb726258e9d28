// The accept/reject rule engine on a typical message with N rules in every
// set (none of them matching, so that every rule is tried), patterns compiled
// before the measurement as the cache keeps them.

#include <benchmark/benchmark.h>

#include <string>

#include "Brevane.h"

namespace
{

// A message as the host hands it over: CRLF, a few addresses, one attachment.
const char kMessage[] =
    "Return-Path: <anna.berg@mail.example.org>\r\n"
    "Received: from mail.example.org (mail.example.org [192.0.2.7])\r\n"
    "\tby mx.example.net with ESMTP id 4F2A1; Tue, 15 Dec 2026 09:12:44 +0000\r\n"
    "From: Anna Berg <anna.berg@mail.example.org>\r\n"
    "Reply-To: anna.berg@mail.example.org\r\n"
    "To: Team <team@lists.example.net>\r\n"
    "Cc: Olaf Lind <olaf@example.net>, pia.holm@example.com\r\n"
    "Subject: Minutes of Tuesday's meeting and the budget for next quarter\r\n"
    "Date: Tue, 15 Dec 2026 10:12:40 +0100\r\n"
    "Message-ID: <20261215091240.4F2A1@mail.example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "Hello all,\r\n\r\nthe minutes are attached; the budget figures follow on Friday.\r\n"
    "Please send corrections by Thursday noon.\r\n\r\nAnna\r\n"
    "--b1\r\n"
    "Content-Type: application/pdf; name=\"minutes-1215.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"minutes-1215.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29kZT4+\r\n"
    "--b1--\r\n";

// N rules in every set (0: the fixed cost of one check), of the shapes users
// write, none matching kMessage.
void fill_rules(Brevane &b, int n)
{
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        b.accept_from.insert(i % 2 ? "friend" + k + "@example.com" : "*@*partner" + k + ".org");
        b.reject_from.insert(i % 2 ? "offers" + k + "@*" : "*@*bulk" + k + ".biz");
        b.accept_to.insert("list" + k + "@lists.example.net");
        b.reject_to.insert(i % 2 ? "undisclosed" + k + "*" : "*@*spamtrap" + k + ".net");
        b.accept_subject.insert("*[project-" + k + "]*");
        b.reject_subject.insert(i % 2 ? "*cheap pills " + k + "*" : "Win a prize " + k + "*");
        b.accept_attachment.insert("report" + k + ".xls");
        b.reject_attachment.insert("*.scr" + k);
        b.addrbook.insert("contact" + k + "@example.org");
    }
}

void BM_check_accrej(benchmark::State &state)
{
    Brevane b{Brevane::Seams()};
    fill_rules(b, static_cast<int>(state.range(0)));
    const std::string msg = kMessage;
    std::string why;
    if (b.check_accrej(msg, why) != 0) {
        state.SkipWithError(("a rule matched: " + why).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(b.check_accrej(msg, why));
}
BENCHMARK(BM_check_accrej)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
