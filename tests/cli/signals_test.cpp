// SPDX-License-Identifier: BSD-2-Clause
// Signals: the program ends wherever it waits, and leaves no temporary file.
#include <sys/stat.h>

#include <cstring>

#include "cli_fixture.h"

namespace cli_test {
namespace {

// A signal ends the program wherever it is blocked: opening a FIFO without
// a writer, reading a stalled pipe (also inside the WAV header), writing to
// a reader that does not read. One line, no file, and the status of the
// signal itself (128 + n). (A watchdog kills the program after 3 s: status
// 137 then says it hung.)
TEST_F(Cli, SignalsEndTheProgramWhereverItWaits) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 30.0);
    run_result prep = run_in(dir, "mkfifo in.fifo out.fifo && head -c 20 in.wav > head.part && "
                                  "head -c 400000 in.wav > part.wav");
    ASSERT_EQ(prep.status, 0) << prep.err;
    // A writer that sends 2 s of the input, then stalls: mpaenc has its
    // temporary output open while it waits.
    const char *stalls = "(cat part.wav; exec sleep 6) > in.fifo",
               *from_fifo = "- out.mp2 < in.fifo";
    struct signal_case {
        const char *name, *signal;
        int status;
        const char *other_side, *args;
    } cases[] = {
        {"FIFO without a writer", "INT", 130, "", "in.fifo out.mp2"},
        {"stalled pipe", "TERM", 143, "sleep 6 > in.fifo", "- out.mp2 < in.fifo"},
        {"inside the header", "INT", 130, "(cat head.part; exec sleep 6) > in.fifo",
         "- out.mp2 < in.fifo"},
        {"reader that does not read", "INT", 130, "sleep 6 < out.fifo", "in.wav out.fifo"},
        // A temporary output exists while the input stalls: each signal that
        // ends a run removes it.
        {"HUP with a temporary", "HUP", 129, stalls, from_fifo},
        {"QUIT with a temporary", "QUIT", 131, stalls, from_fifo},
        {"USR1 with a temporary", "USR1", 138, stalls, from_fifo},
        {"USR2 with a temporary", "USR2", 140, stalls, from_fifo},
        {"ALRM with a temporary", "ALRM", 142, stalls, from_fifo},
        {"TERM with a temporary", "TERM", 143, stalls, from_fifo},
        {"VTALRM with a temporary", "VTALRM", 154, stalls, from_fifo},
        {"PROF with a temporary", "PROF", 155, stalls, from_fifo},
        {"XCPU with a temporary", "XCPU", 152, stalls, from_fifo},
    };
    const std::set<std::string> before = listing(dir);
    for (const signal_case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool temporary = std::strstr(c.name, "temporary") != nullptr;
        std::string other =
            *c.other_side ? std::string("{ ") + c.other_side + " & } ; w=$!; " : "w=; ";
        run_result r = run_in(
            dir, other + "( ulimit -c 0; exec " + quote(mpaenc) + " -q " + c.args +
                     " ) 2>err.txt & pid=$!; sleep 0.4; ls -a | grep -c '^.mpaenc-' > temps.txt; "
                     "kill -" +
                     c.signal +
                     " $pid; ( sleep 3; kill -KILL $pid 2>/dev/null ) & dog=$!; "
                     "wait $pid; s=$?; kill $dog $w 2>/dev/null; exit $s");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(slurp(dir / "err.txt"), "mpaenc: interrupted\n");
        if (temporary) {
            EXPECT_EQ(slurp(dir / "temps.txt"), "1\n") << "no temporary file to remove";
        }
        fs::remove(dir / "err.txt");
        fs::remove(dir / "temps.txt");
        EXPECT_EQ(listing(dir), before);
    }

    // Standard error a full pipe: the message is dropped, the run still ends.
    run_result r =
        run_in(dir, "mkfifo err.fifo && { sleep 6 < err.fifo & } && exec 3> err.fifo && "
                    "head -c 65536 /dev/zero >&3 && "
                    "{ (cat part.wav; exec sleep 6) > in.fifo & } && "
                    "( exec " +
                        quote(mpaenc) +
                        " -q - out.mp2 < in.fifo 2>&3 ) & pid=$!; sleep 0.4; "
                        "kill -TERM $pid; ( sleep 3; kill -KILL $pid 2>/dev/null ) & dog=$!; "
                        "wait $pid; s=$?; kill $dog 2>/dev/null; rm err.fifo; exit $s");
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_EQ(listing(dir), before);

    // An output directory whose path is longer than 1024 characters.
    std::string deep;
    for (int k = 0; k < 12; ++k)
        deep += (k ? "/" : "") + std::string(100, static_cast<char>('a' + k));
    fs::create_directories(dir / deep);
    r = run_in(dir, "{ (cat part.wav; exec sleep 6) > in.fifo & } ; w=$!; ( exec " + quote(mpaenc) +
                        " -q - " + deep + "/out.mp2 < in.fifo ) & pid=$!; sleep 0.4; ls -a " +
                        deep +
                        " | grep -c '^.mpaenc-' > temps.txt; kill -INT $pid; wait $pid; s=$?; kill "
                        "$w; exit $s");
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(slurp(dir / "temps.txt"), "1\n");
    EXPECT_TRUE(fs::is_empty(dir / deep));
}

// SIGINT in a batch of many short inputs, at once and repeatedly: no run
// leaves a temporary file, none goes on to a rename of a file that is gone.
TEST_F(Cli, SignalsInABatchLeaveNoTemporary) {
    write_audio(dir / "t.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.05);
    run_result r =
        run_in(dir, "mkdir many && for i in $(seq 100 399); do cp t.wav many/t$i.wav; done");
    ASSERT_EQ(r.status, 0) << r.err;
    // Under AddressSanitizer a signal that arrives during the exit-time leak
    // scan makes the scan fail with a report of its own; what this test
    // checks is the cleanup, so the scan is off for these runs. A signal that
    // lands on a thread still being started or torn down, whose stack the
    // sanitizer does not know yet, can make it warn about that stack: the
    // sanitizer's lines, not the program's, and let through.
    r = run_in(dir,
               "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"; "
               "bad=0; for k in $(seq 1 30); do rm -rf mo; ( exec " +
                   quote(mpaenc) +
                   " -q -j 16 -d mo many/t*.wav ) 2>err.txt & pid=$!; sleep 0.0$((k % 5 + 1)); "
                   "kill -INT $pid; wait $pid; s=$?; "
                   "if [ $s -ne 130 ] && [ $s -ne 0 ]; then echo status $s; bad=1; fi; "
                   "if ls -a mo 2>/dev/null | grep -q '^.mpaenc-'; then echo run $k left a "
                   "temporary; bad=1; fi; "
                   "if grep -v -e '^mpaenc: interrupted$' -e '^==[0-9]*==WARNING: ASan is ignoring "
                   "requested __asan_handle_no_return' "
                   "-e '^False positive error reports may follow$' -e '^For details see "
                   "https://github.com/google/sanitizers/issues/189$' "
                   "-e '^$' err.txt; then bad=1; fi; done; exit $bad");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
}  // namespace cli_test
