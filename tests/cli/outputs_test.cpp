// SPDX-License-Identifier: BSD-2-Clause
// Outputs: the reports and the summary, outputs of every kind, what happens
// to an existing output on failure, and names that are never damaged.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli_fixture.h"

namespace cli_test {
namespace {

TEST_F(Cli, ReportsAndSummary) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1.0);
    run_result r = mpaenc_run("--reports frames.csv -b 256 in.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    // Not a terminal: no progress line, but the summary.
    EXPECT_NE(r.err.find("in.mp2: 42 frames, 1.00 s, 256.0 kbps average"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);

    std::istringstream csv(slurp(dir / "frames.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line,
              "# mpaenc: the decoded audio runs 481 samples per channel (10.02 ms) behind the "
              "input; subtract 270562.5 ticks from time_27mhz, or give mplex -O 10");
    std::getline(csv, line);
    EXPECT_EQ(line, "frame,bytes,time_27mhz,seconds");
    long rows = 0, bytes = 0;
    while (std::getline(csv, line)) {
        long frame = 0, n = 0;
        long long t = 0;
        double seconds = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld,%ld,%lld,%lf", &frame, &n, &t, &seconds), 4)
            << line;
        EXPECT_EQ(frame, rows);
        EXPECT_EQ(n, 768);
        EXPECT_EQ(t, 648000LL * rows);
        EXPECT_NEAR(seconds, 0.024 * static_cast<double>(rows), 1e-6);
        bytes += n;
        ++rows;
    }
    EXPECT_EQ(rows, 42);
    EXPECT_EQ(bytes, static_cast<long>(fs::file_size(dir / "in.mp2")));

    // --quiet: nothing at all on a success; --verbose: the library's averages.
    r = mpaenc_run("-q --force in.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = mpaenc_run("-v --force -b 256 in.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Avg slots/frame = 768.000"), std::string::npos) << r.err;
}

TEST_F(Cli, FailuresKeepTheExistingOutput) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 60.0);
    write_audio(dir / "in.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 48000, 2, 0.5);
    spit(dir / "out.mp2", "precious");
    const std::set<std::string> before = listing(dir);

    // Without --force the file stays; with it a successful encode replaces it.
    run_result r = mpaenc_run("in.wav out.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("out.mp2: file exists (use --force to overwrite it)"), std::string::npos);
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");

    // A full disk, simulated by a file size limit of 500 KiB or 1 MiB (the
    // output needs 1.6 MiB, so the encoder meets the failure while it runs):
    // one clear line, the old file intact, no temporary left.
    r = run_in(dir, "ulimit -f 1000 && " + quote(mpaenc) + " -q --force in.wav out.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot write out.mp2: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");
    EXPECT_EQ(listing(dir), before);

    // Interrupted while reading a slow standard input: nothing is written.
    r = run_in(dir, "mkfifo slow && { (cat in.raw; sleep 2) > slow & } && " + quote(mpaenc) +
                        " -q --force -r -s 48000 - out.mp2 < slow & pid=$!; sleep 0.5; "
                        "kill -TERM $pid; wait $pid; status=$?; rm slow; exit $status");
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_NE(r.err.find("mpaenc: interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");
    EXPECT_EQ(listing(dir), before);

    r = mpaenc_run("-q --force in.wav out.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(first_header(slurp(dir / "out.mp2")).ok);
    EXPECT_EQ(listing(dir), before);
}

// Started with a closed standard descriptor (2>&-, >&-, <&-), the output
// file is not opened on it: the stream holds no messages and no CSV.
// "-b 224k" is 224.
TEST_F(Cli, ClosedStandardDescriptorsAndBitrateSuffix) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    ASSERT_EQ(mpaenc_run("-q in.wav ref.mp2").status, 0);
    const std::string ref = slurp(dir / "ref.mp2");
    for (const char *closing : {"2>&-", ">&-", "<&-"}) {
        SCOPED_TRACE(closing);
        fs::remove(dir / "out.mp2");
        run_result r = run_in(dir, quote(mpaenc) + " -v -b 224k in.wav out.mp2 " + closing);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(dir / "out.mp2") == ref);
    }
}

// What the user names is never damaged: output and reports that are the
// same open file under any spelling are refused (a character device never
// counts); --force replaces an existing reports file only when mpaenc wrote
// it, and an input never; the reports follow the output's fate; a name the
// file system cannot take fails before anything is read; names that are not
// printable text are quoted as coreutils quotes them.
TEST_F(Cli, WhatTheUserNamesIsNeverDamaged) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    write_audio(dir / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 5.0);
    spit(dir / "song.ogg", "music");
    ASSERT_EQ(mpaenc_run("-q --reports old.csv in.wav old.mp2").status, 0);
    const std::string old_csv = slurp(dir / "old.csv");
    const std::string wav = slurp(dir / "in.wav");
    const std::string too_long = std::string(300, 'n') + ".mp2";
    struct refusal {
        const char *what;
        std::string command;
        int status;
        std::string message;
    } refusals[] = {
        {"reports on /dev/stdout",
         quote(mpaenc) + " -q in.wav - --reports /dev/stdout | cat > m.bin; exit ${PIPESTATUS[0]}",
         1, "mpaenc: /dev/stdout: the reports need a file of their own\n"},
        {"reports on /proc/self/fd/1",
         quote(mpaenc) + " -q --force in.wav - --reports /proc/self/fd/1 > m.bin", 1,
         "mpaenc: /proc/self/fd/1: the reports need a file of their own\n"},
        {"a music file named as reports",
         quote(mpaenc) + " -q --force --reports song.ogg in.wav x.mp2", 3,
         "mpaenc: song.ogg: exists and is not a reports file of mpaenc; --force does not replace "
         "it\n"},
        {"standard input is the output", quote(mpaenc) + " -q - in.wav --force < in.wav", 3,
         "mpaenc: in.wav: is the input itself; give another OUTPUT\n"},
        {"a name too long, before reading",
         "timeout 5 " + quote(mpaenc) + " -q -r -s 48000 /dev/zero " + too_long, 3,
         "mpaenc: cannot create " + too_long + ": File name too long\n"},
        {"a name that is no text", quote(mpaenc) + " -q $'a\\nb\\377.wav'", 3,
         "mpaenc: cannot open 'a'$'\\n''b'$'\\377''.wav': No such file or directory\n"},
    };
    for (const refusal &c : refusals) {
        SCOPED_TRACE(c.what);
        run_result r = run_in(dir, "bash -c " + quote(c.command));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(slurp(dir / "song.ogg"), "music");
        EXPECT_EQ(slurp(dir / "in.wav"), wav);
        EXPECT_FALSE(fs::exists(dir / "x.mp2"));
        fs::remove(dir / "m.bin");
    }
    // /dev/null for both is fine; a reports file of mpaenc is replaced.
    run_result r = mpaenc_run("-q in.wav /dev/null --reports /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    fs::copy_file(dir / "old.csv", dir / "again.csv");
    r = mpaenc_run("-q --force -b 256 --reports again.csv in.wav again.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(dir / "again.csv"), old_csv);

    // The output fails (a file size limit: EFBIG, SIGXFSZ being ignored):
    // the reports stay as they were, with --force too.
    spit(dir / "out.mp2", "precious");
    r = run_in(
        dir, "ulimit -f 64 && " + quote(mpaenc) + " -q --force --reports old.csv long.wav out.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot write out.mp2: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "old.csv"), old_csv);
    EXPECT_EQ(slurp(dir / "out.mp2"), "precious");
}

// FIFOs and devices are written in place, without --force and without a
// temporary file; a symbolic link is followed and stays a link; --force
// keeps the replaced file's permissions; a name of 255 bytes works.
TEST_F(Cli, OutputsOfEveryKind) {
    write_audio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0.5);
    ASSERT_EQ(mpaenc_run("-q in.wav ref.mp2").status, 0);
    const std::string ref = slurp(dir / "ref.mp2");

    // A FIFO, with and without --force: the reader gets the stream.
    for (const char *force : {"", "--force "}) {
        SCOPED_TRACE(force);
        run_result r = run_in(
            dir, "rm -f fifo got.mp2 && mkfifo fifo && { timeout 5 cat fifo > got.mp2 & } && " +
                     quote(mpaenc) + " -q " + force + "in.wav fifo; s=$?; wait; exit $s");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
        EXPECT_TRUE(slurp(dir / "got.mp2") == ref);
    }
    // A character device.
    run_result r = mpaenc_run("-q in.wav /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A dangling link is written through; the link stays a link, and its
    // target's directory gets no temporary file.
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/target.mp2", dir / "link.mp2");
    r = mpaenc_run("-q in.wav link.mp2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.mp2")));
    EXPECT_TRUE(slurp(dir / "sub/target.mp2") == ref);
    r = mpaenc_run("-q in.wav link.mp2");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "mpaenc: link.mp2: file exists (use --force to overwrite it)\n");
    // --force keeps the permission bits, through the link too.
    spit(dir / "sub/target.mp2", "old");
    fs::permissions(dir / "sub/target.mp2", fs::perms::owner_read | fs::perms::owner_write);
    spit(dir / "private.mp2", "old");
    fs::permissions(dir / "private.mp2",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const char *name : {"link.mp2", "private.mp2"}) {
        SCOPED_TRACE(name);
        const fs::perms before = fs::status(dir / name).permissions();
        r = mpaenc_run(std::string("-q --force in.wav ") + name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(dir / name) == ref);
        EXPECT_EQ(fs::status(dir / name).permissions(), before);
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.mp2")));
    EXPECT_EQ(listing(dir / "sub"), std::set<std::string>{"target.mp2"});

    // The longest name the file system takes (255 bytes).
    const std::string longest = std::string(251, 'n') + ".mp2";
    r = mpaenc_run("-q in.wav " + longest);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(dir / longest) == ref);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.wav", "ref.mp2", "fifo", "got.mp2", "sub",
                                                   "link.mp2", "private.mp2", longest}));
}

}  // namespace
}  // namespace cli_test
