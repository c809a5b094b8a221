// SPDX-License-Identifier: BSD-2-Clause
#include "host_stream.h"

#include <cstring>

#include "console.h"
#include "host_policy.h"
#include "options.h"
#include "output_file.h"
#include "plan.h"

namespace cli {

namespace {

// Connects the library's callback table to an output file. start_encoder fills the table and
// creates the encoder. While encoding runs, the library borrows a buffer, hands the bytes back
// through commit, which writes them, and passes a report per frame to put_info. Those reports
// build the frame and byte totals that report_averages turns into a closing line, so it has to run
// after encoding. A failed write is noted in the calling thread's context.
constexpr int32_t lend_size = 16384;  // larger than any Layer I/II frame

host_stream *self_of(mpeg_a_host_stream *s) { return reinterpret_cast<host_stream *>(s); }

uint8_t *hs_get_buffer(mpeg_a_host_stream *s, int32_t size) {
    host_stream *h = self_of(s);
    // The buffer grows but does not shrink here. A larger request can move it, so a pointer lent
    // earlier must not be used after that.
    if (size > 0 && static_cast<size_t>(size) > h->lend.size())
        h->lend.resize(static_cast<size_t>(size));
    return h->lend.data();
}

int32_t hs_commit(mpeg_a_host_stream *s, int32_t n) {
    host_stream *h = self_of(s);
    // The count must lie within the lent buffer; otherwise nothing is written and 0 is answered.
    if (n <= 0 || static_cast<size_t>(n) > h->lend.size()) return 0;
    if (!h->out->write(h->lend.data(), static_cast<size_t>(n))) {
        this_thread_context().write_failed = true;
        return 0;
    }
    return n;
}

int32_t hs_buffer_size(mpeg_a_host_stream *) { return lend_size; }

int32_t hs_put_info(mpeg_a_host_stream *s, int32_t, uint32_t id, const void *record, int32_t size) {
    host_stream *h = self_of(s);
    if (id != MPEG_A_INFO_FRAME_REPORT || !record ||
        size < static_cast<int32_t>(sizeof(mpeg_a_frame_report)))
        return 0;
    // Copied out because a void pointer promises no alignment for the report type.
    mpeg_a_frame_report r;
    std::memcpy(&r, record, sizeof r);
    if (h->reports) {
        std::string line =
            format_string("%lld,%d,%lld,%.6f\n", static_cast<long long>(h->first_frame + h->frames),
                          static_cast<int>(r.frame_bytes), static_cast<long long>(r.time_27mhz),
                          static_cast<double>(r.time_27mhz) / 27.0e6);
        if (!h->reports->write(reinterpret_cast<const uint8_t *>(line.data()), line.size()))
            this_thread_context().write_failed = true;
    }
    // Counted whether or not a CSV is wanted, since the averages need both totals. Incremented
    // after the row, so the first row shows first_frame itself.
    h->frames += 1;
    h->bytes += r.frame_bytes;
    return 0;
}

}  // namespace

std::string reports_comment(const plan &p) {
    // Layer II at 48 kHz gives 481 samples, 10.02 ms, 270562.5 ticks and an mplex offset of 10.
    const int delay = p.settings.layer == 1 ? 545 : 481;
    const double ms = 1000.0 * delay / p.rate;
    return format_string("# mpaenc: the decoded audio runs %d samples per channel (%.2f ms) behind "
                         "the input; subtract %.1f ticks from time_27mhz, or give mplex -O %.0f\n",
                         delay, ms, 27.0e6 * delay / p.rate, ms);
}

int start_encoder(const plan &p, output_file &out, output_file *reports, host_stream &hs,
                  std::unique_ptr<mpeg_a_encoder, encoder_deleter> &encoder) {
    // Zeroed first so that callbacks not set below are null. The encoder receives the address of
    // base, so hs must stay in place while it is in use.
    std::memset(&hs.base, 0, sizeof hs.base);
    hs.base.get_buffer = hs_get_buffer;
    hs.base.commit = hs_commit;
    hs.base.buffer_size = hs_buffer_size;
    hs.base.put_info = hs_put_info;
    hs.out = &out;
    hs.reports = reports;
    hs.lend.resize(lend_size);

    encoder.reset(host::new_encoder(&lookup, p.settings, p.rate, p.psy_model));
    if (!encoder) {
        print_error("the encoder refused the settings");
        return exit_settings;
    }
    if (mpegOutAudioInit(encoder.get(), &hs.base) != MPEG_A_RESULT_OK) {
        print_error("the encoder could not be started");
        return exit_io;
    }
    return exit_ok;
}

void report_averages(const plan &p, const host_stream &hs) {
    const auto inf = reinterpret_cast<mpeg_a_message_sink>(lookup("inf_printf"));
    if (!inf) return;
    if (hs.frames == 0) {
        inf("Avg slots/frame = no frame encoded");
        return;
    }
    const double bits = static_cast<double>(hs.bytes * 8);
    const double frames = static_cast<double>(hs.frames);
    const double slots = bits / (frames * (p.settings.layer == 1 ? 32.0 : 8.0));
    const double b = bits / (frames * host::samples_per_frame(p.settings.layer));
    inf("Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps.", slots, b, b * (p.rate / 1000.0));
}

}  // namespace cli
