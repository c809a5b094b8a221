// SPDX-License-Identifier: BSD-2-Clause
// Failures: one message, an exit status and no file left behind.
#include <algorithm>

#include "cli_fixture.h"

namespace cli_test {
namespace {

// Runs the program once per table row in one shared directory. A row passes if the exit status
// matches, every listed fragment appears in stderr, and the directory and in.wav are as they were.
// The rows are not isolated from each other, so a file left by one also fails the rows after it.
// New fixture files must be created above the snapshots.
TEST_F(Cli, ErrorsGiveOneMessageAStatusAndNoFile) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    write_audio(dir / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 0.2);
    // Nine channels is one more than the eight that can be downmixed.
    write_audio(dir / "nine.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 9, 0.1);
    spit(dir / "text.wav", "this is not a sound file\n");
    // The space in the name forces the suggested ffmpeg command to quote it.
    spit(dir / "my text.wav", "this is not a sound file\n");
    fs::create_directory(dir / "d");
    // With "-d d d/a.mp2" the derived output is d/a.mp2 again, so the batch would write over its
    // own input.
    fs::copy_file(dir / "in.wav", dir / "d" / "a.mp2");  // a WAV file named like an output
    // The relative target resolves from the link's own directory, so alias.mp2 is in.wav under a
    // name that a comparison of path strings would not match.
    fs::create_symlink("in.wav", dir / "alias.mp2");
    // Shared by the stereo, joint stereo and dual channel rows. 32, 48 and 80 are missing here but
    // present in the mono row's list, so those rates are refused only because of the mode.
    const std::string l2_two = "(allowed: 64, 96, 112, 128, 160, 192, 224, 256, 320, 384)";
    struct error_case {
        // Shell text, not an argument vector: rows use quotes and redirections such as "<
        // text.wav".
        const char *args;
        int status;
        // Substrings that must all occur in stderr; their order is not checked.
        std::vector<std::string> messages;
    } cases[] = {
        {"", 1, {"no INPUT given"}},
        {"--bogus in.wav", 1, {"unknown option '--bogus'"}},
        {"-m x in.wav", 1, {"invalid value 'x' for --mode"}},
        {"-f betamax in.wav", 1, {"invalid value 'betamax' for --format"}},
        {"-l 3 in.wav", 1, {"invalid value '3' for --layer"}},
        {"--raw-format s8 -s 48 in.wav",
         1,
         {"invalid value 's8' for --raw-format (expected s16le, s16be, s24le, s32le or f32le)"}},
        {"-r -s 48 -N 9 in.wav", 1, {"invalid value '9' for --channels (expected 1 to 8)"}},
        {"in.wav a.mp2 b.mp2", 1, {"too many arguments"}},
        {"-d out in.wav sub/in.wav",
         1,
         {"mpaenc: inputs in.wav and sub/in.wav would both write out/in.mp2; encode them in "
          "separate runs (see -d, --outdir in mpaenc --help)\n"}},
        {"-d out in.wav -", 1, {"standard input cannot be part of a batch"}},
        {"-r in.wav", 1, {"--raw needs the input's sample rate"}},
        // Bit rates the rules refuse for the layer and mode, in kbit/s.
        {"-b 100 in.wav",
         2,
         {"mpaenc: 100 kbps is not allowed for Layer II stereo " + l2_two + "\n"}},
        {"-b 48 -m j in.wav",
         2,
         {"mpaenc: 48 kbps is not allowed for Layer II joint stereo " + l2_two + "\n"}},
        {"-b 80 -m d in.wav",
         2,
         {"mpaenc: 80 kbps is not allowed for Layer II dual channel " + l2_two + "\n"}},
        {"-b 32 in.wav",
         2,
         {"mpaenc: 32 kbps is not allowed for Layer II stereo " + l2_two + "\n"}},
        {"-b 100 mono.wav",
         2,
         {"mpaenc: 100 kbps is not allowed for Layer II mono (allowed: 32, 48, 56, 64, 80, 96, "
          "112, 128, 160, 192, 224, 256, 320, 384)\n"}},
        {"-l 1 -b 96 in.wav",
         2,
         {"mpaenc: 96 kbps is not allowed for Layer I stereo (allowed: 128, 160, 192, 224, 256, "
          "288, 320, 352, 384, 416, 448)\n"}},
        {"-l 1 -b 64 -m m in.wav",
         2,
         {"mpaenc: 64 kbps is not allowed for Layer I mono (allowed: 96, 128, 160, 192, 224, 256, "
          "288, 320, 352, 384, 416, 448)\n"}},
        {"-f vcd -l 1 -b 128 -s 48 in.wav",
         2,
         {"A003:Invalid audio layer (1) for VCD, should be 2",
          "A005:Invalid audio bitrate (128 kbps) for VCD, should be 224 kbps",
          "A006:Invalid audio sample rate (48000) for VCD, should be 44100", "settings refused"}},
        {"-s 22050 in.wav",
         2,
         {"A021:Invalid audio sample rate (22050), should be 32000, 44100 or 48000"}},
        {"missing.wav", 3, {"cannot open missing.wav: No such file or directory"}},
        {"missing.wav ./missing.wav",
         3,
         {"mpaenc: cannot open missing.wav: No such file or directory\n"}},
        {"text.wav",
         3,
         {"text.wav: not an audio file", "ffmpeg -i text.wav -f wav - | mpaenc - OUT\n"}},
        // The suggested command quotes the name for the shell.
        {"'my text.wav'",
         3,
         {"ffmpeg reads more: ffmpeg -i 'my text.wav' -f wav - | mpaenc - OUT\n"}},
        {"- out.mp2 < text.wav",
         3,
         {"mpaenc: standard input: not a stream this program can read (",
          "); standard input takes a WAV stream, or headerless PCM with --raw\n"}},
        {"nine.wav",
         3,
         {"mpaenc: nine.wav: 9 channels; at most 8 channels can be encoded (downmixed to "
          "stereo)\n"}},
        {"in.wav nowhere/out.mp2", 3, {"cannot create nowhere/out.mp2: No such file or directory"}},
        {"in.wav d", 3, {"mpaenc: d: is a directory\n"}},
        // Two of input, output and reports that name the same file, under
        // any spelling, are refused before anything is written.
        {"in.wav in.wav", 3, {"mpaenc: in.wav: is the input itself; give another OUTPUT\n"}},
        {"--force in.wav ./in.wav",
         3,
         {"mpaenc: ./in.wav: is the input itself; give another OUTPUT\n"}},
        {"--force in.wav alias.mp2",
         3,
         {"mpaenc: alias.mp2: is the input itself; give another OUTPUT\n"}},
        {"-d d d/a.mp2", 3, {"mpaenc: d/a.mp2: is the input itself\n"}},
        {"--reports in.wav in.wav out.mp2",
         1,
         {"mpaenc: in.wav: the reports need a file of their own\n"}},
        {"--reports ./x.mp2 in.wav x.mp2",
         1,
         {"mpaenc: ./x.mp2: the reports need a file of their own\n"}},
        {"--force --reports x.mp2 in.wav ./x.mp2",
         1,
         {"mpaenc: x.mp2: the reports need a file of their own\n"}},
        {"--reports alias.mp2 in.wav out.mp2",
         1,
         {"mpaenc: alias.mp2: the reports need a file of their own\n"}},
        {"in.wav - > /dev/full", 3, {"cannot write standard output: No space left on device"}},
    };
    const std::set<std::string> before = listing(dir);
    // d is the output argument of "in.wav d" and the output directory of "-d d d/a.mp2", so its
    // contents are compared as well.
    const std::set<std::string> before_d = listing(dir / "d");
    // A list of names would not show an input overwritten in place, which is what the --force rows
    // aimed at in.wav could do.
    const std::string wav = slurp(dir / "in.wav");
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.args);
        // -q keeps informational lines out of stderr, which the one-line count below relies on.
        run_result r = mpaenc_run(std::string("-q ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string &m : c.messages)
            EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
        // One line, except for refused settings: every violated rule has its own.
        if (c.status != 2) {
            // Counting newlines also requires the message to end with one: an unterminated line
            // would count as 0.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        EXPECT_EQ(listing(dir), before);
        EXPECT_EQ(listing(dir / "d"), before_d);
        EXPECT_EQ(slurp(dir / "in.wav"), wav);
    }
}

// A read error in the middle of the input (corrupted FLAC frames): status
// 3, one message, no output; in a batch that job fails and the others are
// encoded.
TEST_F(Cli, ReadErrorInTheMiddleFailsTheJob) {
    write_audio(dir / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    // Five seconds of audio put the middle of the file well past the header, so decoding starts
    // normally and fails later.
    write_audio(dir / "x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 5.0);
    std::string flac = slurp(dir / "x.flac");
    // Changes 3000 bytes from the midpoint on. Modulo 256, x * 13 + 7 never equals x, because 12 *
    // x + 7 is odd: 0 becomes 7 and 255 becomes 250. The length stays the same, so the file is
    // damaged, not shortened.
    for (size_t k = flac.size() / 2; k < flac.size() / 2 + 3000; ++k)
        flac[k] = static_cast<char>(static_cast<unsigned char>(flac[k]) * 13 + 7);
    spit(dir / "x.flac", flac);
    // Taken after the damaged file is in place, so only what the run itself adds can differ.
    const std::set<std::string> before = listing(dir);
    run_result r = mpaenc_run("-q x.flac");
    EXPECT_EQ(r.status, 3);
    // rfind with position 0 tests for a prefix. The text after it is left open, since it depends
    // on where the decoder gives up.
    EXPECT_EQ(r.err.rfind("mpaenc: x.flac: read error after ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; nothing written (ffmpeg reads more formats: ffmpeg -i IN -f wav - | "
                         "mpaenc - OUT)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(listing(dir), before);
    // The test does not create out itself; the run has to.
    r = mpaenc_run("-q -j 2 -d out good.wav x.flac");
    // One failed job decides the status of the whole batch, although the other succeeded.
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(has_line(r.err, "mpaenc: 1 of 2 inputs failed")) << r.err;
    // The exact set shows both that good.wav was encoded and that the failed job left nothing, not
    // even a partial x.mp2.
    EXPECT_EQ(listing(dir / "out"), std::set<std::string>{"good.mp2"});
}

}  // namespace
}  // namespace cli_test
