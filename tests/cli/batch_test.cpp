// SPDX-License-Identifier: BSD-2-Clause
// Batches (-d, -j) and the options of daily use around them.
#include <sys/stat.h>

#include "cli_fixture.h"

namespace cli_test {
namespace {

TEST_F(Cli, BatchEncodesInParallel) {
    require_decoders();
    const char *names[] = {"a.wav", "b.flac", "c.wav", "d.aiff", "e.wav"};
    const int rates[] = {48000, 44100, 32000, 96000, 48000};
    const int chans[] = {2, 1, 2, 2, 1};
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                           SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                           SF_FORMAT_WAV | SF_FORMAT_PCM_24};
    std::string inputs;
    for (int i = 0; i < 5; ++i) {
        write_audio(dir / names[i], formats[i], rates[i], chans[i], 1.0 + 0.25 * i);
        inputs += std::string(" ") + names[i];
    }
    run_result r = mpaenc_run("-j 3 -d out" + inputs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("5 inputs encoded"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir / "out"),
              (std::set<std::string>{"a.mp2", "b.mp2", "c.mp2", "d.mp2", "e.mp2"}));
    for (int i = 0; i < 5; ++i) {
        std::string out = "out/" + fs::path(names[i]).replace_extension(".mp2").string();
        expect_decodes(out, rates[i] == 96000 ? 48000 : rates[i], chans[i], 1.0 + 0.25 * i);
    }

    // One bad input fails alone, named in its messages; the others are encoded.
    spit(dir / "bad.wav", "not audio");
    r = mpaenc_run("-q -j 2 -d out2 a.wav bad.wav c.wav");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("bad.wav: not an audio file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 3 inputs failed"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir / "out2"), (std::set<std::string>{"a.mp2", "c.mp2"}));

    // Settings refused for one input carry its name before the library's words.
    r = mpaenc_run("-q -f vcd -s 48 -d out3 a.wav");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a.wav: A006:Invalid audio sample rate (48000) for VCD, should be 44100"),
              std::string::npos)
        << r.err;
}

// Wishes from daily use: -j auto, --skip-existing for re-running a batch,
// DVD in dual channel under the DVD rule set that admits it, and
// --keep-partial: on SIGINT the stream ends where the input stopped and is
// kept as whole frames under the output name, with the signal's status.
TEST_F(Cli, DailyUseOptions) {
    write_audio(dir / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    write_audio(dir / "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    run_result r = mpaenc_run("-q -j auto -d out a.wav b.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    spit(dir / "out/a.mp2", "kept");
    fs::remove(dir / "out/b.mp2");
    r = mpaenc_run("-j 2 --skip-existing -d out a.wav b.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "mpaenc: out/a.mp2: exists; skipped (--skip-existing)")) << r.err;
    EXPECT_EQ(slurp(dir / "out/a.mp2"), "kept");
    EXPECT_TRUE(first_header(slurp(dir / "out/b.mp2")).ok);
    EXPECT_EQ(mpaenc_run("-q --force --skip-existing a.wav").status, 1);

    r = mpaenc_run("-q -f dvd -m d a.wav dual.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto h = first_header(slurp(dir / "dual.mp2"));
    EXPECT_TRUE(h.ok);
    EXPECT_EQ(h.mode, 2);  // dual channel

    // 30 s through a pipe that stalls after 2 s of it.
    write_audio(dir / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 30.0);
    r = run_in(dir, "mkfifo in.fifo && { (head -c 384044 long.wav; exec sleep 6) > in.fifo & } ; "
                    "w=$!; ( exec " +
                        quote(mpaenc) +
                        " -q --keep-partial - part.mp2 < in.fifo ) & pid=$!; sleep 0.5; "
                        "kill -INT $pid; ( sleep 3; kill -KILL $pid 2>/dev/null ) & dog=$!; "
                        "wait $pid; s=$?; kill $dog $w 2>/dev/null; exit $s");
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err, "mpaenc: interrupted; keeping what was encoded (again to end at once)\n");
    const std::string part = slurp(dir / "part.mp2");
    EXPECT_EQ(part.size() % 672, 0u);   // whole frames of 224 kbps at 48 kHz
    EXPECT_EQ(part.size() / 672, 84u);  // the 2 s read, padded to whole frames
    EXPECT_TRUE(first_header(part).ok);
}

// Unreadable inputs beside readable ones in a parallel batch, repeatedly:
// each bad input fails alone, and no other job loses its input or output
// descriptor to the failure (libsndfile closes a descriptor it cannot open;
// closed twice, it took another job's file with it, or left a job reading a
// pipe that was not its own).
TEST_F(Cli, BadInputsInABatchDisturbNoOtherJob) {
    write_audio(dir / "g.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.1);
    run_result r = run_in(dir, "for i in $(seq 10 29); do cp g.wav good$i.wav; "
                               "printf 'not audio' > bad$i.wav; done");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_in(
        dir,
        "bad=0; for k in $(seq 1 10); do rm -rf o; timeout 20 " + quote(mpaenc) +
            " -q -j 8 -d o bad*.wav good*.wav 2>err.txt; s=$?; "
            "if [ $s -ne 3 ]; then echo run $k: status $s; bad=1; fi; "
            "n=$(ls o | wc -l); if [ $n -ne 20 ]; then echo run $k: $n outputs; bad=1; fi; "
            "if grep -v -e ': not an audio file' -e '^mpaenc: 20 of 40 inputs failed$' err.txt; "
            "then bad=1; fi; done; exit $bad");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
}  // namespace cli_test
