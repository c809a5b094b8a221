// SPDX-License-Identifier: BSD-2-Clause
// An independent reader of MPEG-1 Audio Layer I/II streams for the stream
// tests (misuse, e2e) and the fuzz targets. It knows nothing of the
// library's tables or code: frame lengths, allocation tables (ISO/IEC
// 11172-3 Tables B.2a-B.2d, B.4), the CRC-16 and the field layout are
// written out here again, so that a fault in the library's own tables or
// writers shows up as a mismatch.
//
// check_stream walks a whole stream frame by frame and checks, per frame:
// the header against the expected settings, the frame length the header
// implies, the CRC word, every allocation, scfsi and scale factor field,
// every sample code (no forbidden all-ones code, grouped codes in range),
// and zero fill up to the frame's end. Header-only, C++17; of the library
// it uses only the settings record of the public header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mpaenc.h"

namespace framecheck {

// What the stream must carry, from the settings given to the encoder.
struct expectation {
    int32_t layer = 2;  // 1 or 2
    int32_t mode = 0;   // configured mode 0..3
    int32_t bitrate_index = 11;
    int32_t sample_rate = 44100;
    int32_t crc = 0;
    int32_t private_bit = 0, copyright = 0, original = 0, emphasis = 0;
};

// The expectation for a stream encoded with settings `s` at `sample_rate`.
inline expectation expectation_of(const mpeg_a_settings &s, int32_t sample_rate) {
    expectation e;
    e.layer = s.layer;
    e.mode = s.mode;
    e.bitrate_index = s.bitrate_code;
    e.sample_rate = sample_rate;
    e.crc = s.crc;
    e.private_bit = s.private_bit;
    e.copyright = s.copyright;
    e.original = s.original;
    e.emphasis = s.emphasis;
    return e;
}

struct frame_summary {
    size_t offset = 0;
    size_t length = 0;
    uint8_t header[4] = {0, 0, 0, 0};
    int32_t mode = 0, mode_extension = 0, padding = 0;
};

inline int32_t kbps_of(int32_t layer, int32_t index) {
    static const int32_t l1[15] = {0,   32,  64,  96,  128, 160, 192, 224,
                                   256, 288, 320, 352, 384, 416, 448};
    static const int32_t l2[15] = {0,   32,  48,  56,  64,  80,  96, 112,
                                   128, 160, 192, 224, 256, 320, 384};
    if (index < 0 || index > 14) return 0;
    return layer == 1 ? l1[index] : l2[index];
}

inline int32_t sfreq_code(int32_t rate) {
    return rate == 44100 ? 0 : rate == 48000 ? 1 : rate == 32000 ? 2 : -1;
}

// Frame length in bytes by ISO/IEC 11172-3 2.4.3.1, in integer arithmetic:
// Layer I 4 * (floor(12 * bitrate / fs) + padding), Layer II
// floor(144 * bitrate / fs) + padding.
inline size_t frame_length(int32_t layer, int32_t index, int32_t rate, int32_t padding) {
    const int64_t bps = int64_t{kbps_of(layer, index)} * 1000;
    if (layer == 1) return static_cast<size_t>(4 * (12 * bps / rate + padding));
    return static_cast<size_t>(144 * bps / rate + padding);
}

// CRC-16 of ISO/IEC 11172-3 (generator 0x8005, MSB first, start 0xFFFF).
struct crc16 {
    uint32_t value = 0xFFFF;
    void feed(uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            const uint32_t in = (bits >> i) & 1u;
            const uint32_t top = (value >> 15) & 1u;
            value = (value << 1) & 0xFFFFu;
            if (in != top) value ^= 0x8005u;
        }
    }
};

// Layer II allocation table rows: nbal and the number of levels of each
// allocation value (Tables B.2a-B.2d).
struct l2_table {
    int32_t sblimit;
    int32_t nbal[32];
    const int32_t *levels[32];  // levels[sb][k - 1] for allocation k
};

inline const l2_table &l2_table_for(int32_t index) {
    static const int32_t low[15] = {3,    7,    15,   31,   63,    127,   255,  511,
                                    1023, 2047, 4095, 8191, 16383, 32767, 65535};
    static const int32_t mid[15] = {3,   5,   7,    9,    15,   31,   63,   127,
                                    255, 511, 1023, 2047, 4095, 8191, 65535};
    static const int32_t high3[7] = {3, 5, 7, 9, 15, 31, 65535};
    static const int32_t high2[3] = {3, 5, 65535};
    static const int32_t lr_low[15] = {3,   5,    9,    15,   31,   63,    127,  255,
                                       511, 1023, 2047, 4095, 8191, 16383, 32767};
    static const int32_t lr_high[7] = {3, 5, 9, 15, 31, 63, 127};
    static l2_table tables[4];
    static bool made = false;
    if (!made) {
        for (int t = 0; t < 4; ++t) {
            l2_table &x = tables[t];
            x = l2_table{};
            if (t <= 1) {
                x.sblimit = t == 0 ? 27 : 30;
                for (int sb = 0; sb < x.sblimit; ++sb) {
                    if (sb <= 2) {
                        x.nbal[sb] = 4;
                        x.levels[sb] = low;
                    } else if (sb <= 10) {
                        x.nbal[sb] = 4;
                        x.levels[sb] = mid;
                    } else if (sb <= 22) {
                        x.nbal[sb] = 3;
                        x.levels[sb] = high3;
                    } else {
                        x.nbal[sb] = 2;
                        x.levels[sb] = high2;
                    }
                }
            } else {
                x.sblimit = t == 2 ? 8 : 12;
                for (int sb = 0; sb < x.sblimit; ++sb) {
                    if (sb <= 1) {
                        x.nbal[sb] = 4;
                        x.levels[sb] = lr_low;
                    } else {
                        x.nbal[sb] = 3;
                        x.levels[sb] = lr_high;
                    }
                }
            }
        }
        made = true;
    }
    return tables[index];
}

// Table choice of ISO/IEC 11172-3 Annex B.2 by bitrate per channel and
// sampling frequency.
inline int32_t l2_table_index(int32_t kbps, int32_t channels, int32_t rate) {
    const int32_t per_channel = kbps / channels;
    if (rate == 48000) {
        if (per_channel >= 56) return 0;
        if (per_channel <= 48) return 2;
        return 3;
    }
    if (per_channel >= 56 && per_channel <= 80) return 0;
    if (per_channel >= 96) return 1;
    if (rate == 32000) return 3;
    return per_channel <= 48 ? 2 : 3;
}

// Number of bits of a Layer II sample codeword for `levels`, and whether
// three samples share it.
inline void l2_class(int32_t levels, int32_t &bits, bool &grouped) {
    grouped = levels == 3 || levels == 5 || levels == 9;
    if (levels == 3)
        bits = 5;
    else if (levels == 5)
        bits = 7;
    else if (levels == 9)
        bits = 10;
    else if (levels == 7)
        bits = 3;
    else {
        bits = 0;
        while ((int32_t{1} << bits) - 1 != levels) ++bits;
    }
}

struct bit_reader {
    const uint8_t *p;
    size_t bits_total;
    size_t pos = 0;
    bool over = false;
    uint32_t get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos >= bits_total) {
                over = true;
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((p[pos >> 3] >> (7 - (pos & 7))) & 1u);
            ++pos;
        }
        return v;
    }
};

inline std::string fmt(const char *f, long a = 0, long b = 0, long c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// Checks one frame at data[0..n); on success stores its summary and
// returns "", else a description of the first fault.
inline std::string check_frame(const uint8_t *data, size_t n, const expectation &e,
                               frame_summary &out) {
    if (n < 4) return fmt("truncated header (%ld bytes left)", static_cast<long>(n));
    const uint32_t h =
        uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    if ((h >> 20) != 0xFFF) return fmt("no sync word (header %08lx)", static_cast<long>(h));
    if (((h >> 19) & 1) != 1) return "ID bit is 0";
    const int32_t layer = 4 - static_cast<int32_t>((h >> 17) & 3);
    const int32_t protection = (h >> 16) & 1;
    const int32_t index = (h >> 12) & 15;
    const int32_t sf = (h >> 10) & 3;
    const int32_t padding = (h >> 9) & 1;
    const int32_t priv = (h >> 8) & 1;
    const int32_t mode = (h >> 6) & 3;
    const int32_t ext = (h >> 4) & 3;
    const int32_t copyright = (h >> 3) & 1;
    const int32_t original = (h >> 2) & 1;
    const int32_t emphasis = h & 3;
    if (layer != e.layer) return fmt("layer %ld, expected %ld", layer, e.layer);
    if (protection != (e.crc ? 0 : 1))
        return fmt("protection_bit %ld with crc %ld", protection, e.crc);
    if (index != e.bitrate_index)
        return fmt("bitrate_index %ld, expected %ld", index, e.bitrate_index);
    if (sf != sfreq_code(e.sample_rate)) return fmt("sampling_frequency %ld", sf);
    if (padding && e.sample_rate != 44100) return "padding at a rate without fractional slots";
    if (priv != e.private_bit || copyright != e.copyright || original != e.original ||
        emphasis != e.emphasis)
        return "private/copyright/original/emphasis differ from the settings";
    if (e.mode == 1) {
        if (mode != 0 && mode != 1) return fmt("joint stereo stream has a frame in mode %ld", mode);
        if (mode == 0 && ext != 0) return "mode_extension set in a stereo frame";
    } else {
        if (mode != e.mode) return fmt("frame mode %ld, configured %ld", mode, e.mode);
        if (ext != 0) return fmt("mode_extension %ld outside joint stereo", ext);
    }
    const size_t length = frame_length(layer, index, e.sample_rate, padding);
    if (length > n)
        return fmt("frame of %ld bytes, only %ld left", static_cast<long>(length),
                   static_cast<long>(n));

    const int32_t channels = mode == 3 ? 1 : 2;
    bit_reader r{data, length * 8};
    r.pos = 32;
    uint32_t crc_word = 0;
    if (protection == 0) crc_word = r.get(16);
    crc16 crc;
    crc.feed(h & 0xFFFF, 16);

    int32_t alloc[2][32] = {};
    if (layer == 1) {
        const int32_t bound = mode == 1 ? 4 * (ext + 1) : 32;
        for (int sb = 0; sb < 32; ++sb) {
            const int nch = sb < bound ? channels : 1;
            for (int ch = 0; ch < nch; ++ch) {
                alloc[ch][sb] = static_cast<int32_t>(r.get(4));
                crc.feed(static_cast<uint32_t>(alloc[ch][sb]), 4);
                if (alloc[ch][sb] == 15)
                    return fmt("forbidden allocation 15 at sb %ld ch %ld", sb, ch);
            }
            if (nch == 1 && channels == 2) alloc[1][sb] = alloc[0][sb];
        }
        if (protection == 0 && (crc.value & 0xFFFF) != crc_word)
            return fmt("CRC %04lx, computed %04lx", static_cast<long>(crc_word),
                       static_cast<long>(crc.value));
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (alloc[ch][sb] && r.get(6) == 63)
                    return fmt("scale factor index 63 at sb %ld ch %ld", sb, ch);
        for (int t = 0; t < 12; ++t)
            for (int sb = 0; sb < 32; ++sb) {
                const int nch = sb < bound ? channels : 1;
                for (int ch = 0; ch < nch; ++ch) {
                    const int b = alloc[ch][sb];
                    if (!b) continue;
                    const uint32_t code = r.get(b + 1);
                    if (code == (uint32_t{2} << b) - 1)
                        return fmt("all-ones sample code at t %ld sb %ld ch %ld", t, sb, ch);
                }
            }
    } else {
        const int32_t kbps = kbps_of(2, index);
        const l2_table &table = l2_table_for(l2_table_index(kbps, channels, e.sample_rate));
        const int32_t sblimit = table.sblimit;
        const int32_t bound = mode == 1 ? 4 * (ext + 1) : sblimit;
        for (int sb = 0; sb < sblimit; ++sb) {
            const int nch = sb < bound ? channels : 1;
            for (int ch = 0; ch < nch; ++ch) {
                alloc[ch][sb] = static_cast<int32_t>(r.get(table.nbal[sb]));
                crc.feed(static_cast<uint32_t>(alloc[ch][sb]), table.nbal[sb]);
            }
            if (nch == 1 && channels == 2) alloc[1][sb] = alloc[0][sb];
        }
        int32_t scfsi[2][32] = {};
        for (int sb = 0; sb < sblimit; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (alloc[ch][sb]) {
                    scfsi[ch][sb] = static_cast<int32_t>(r.get(2));
                    crc.feed(static_cast<uint32_t>(scfsi[ch][sb]), 2);
                }
        if (protection == 0 && (crc.value & 0xFFFF) != crc_word)
            return fmt("CRC %04lx, computed %04lx", static_cast<long>(crc_word),
                       static_cast<long>(crc.value));
        for (int sb = 0; sb < sblimit; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (alloc[ch][sb]) {
                    const int count = scfsi[ch][sb] == 0 ? 3 : scfsi[ch][sb] == 2 ? 1 : 2;
                    for (int k = 0; k < count; ++k)
                        if (r.get(6) == 63)
                            return fmt("scale factor index 63 at sb %ld ch %ld", sb, ch);
                }
        for (int gr = 0; gr < 12; ++gr)
            for (int sb = 0; sb < sblimit; ++sb) {
                const int nch = sb < bound ? channels : 1;
                for (int ch = 0; ch < nch; ++ch) {
                    const int b = alloc[ch][sb];
                    if (!b) continue;
                    const int32_t levels = table.levels[sb][b - 1];
                    int32_t bits;
                    bool grouped;
                    l2_class(levels, bits, grouped);
                    if (grouped) {
                        const uint32_t code = r.get(bits);
                        if (code >= static_cast<uint32_t>(levels * levels * levels))
                            return fmt("grouped code %ld out of range at sb %ld ch %ld", code, sb,
                                       ch);
                    } else {
                        for (int k = 0; k < 3; ++k)
                            if (r.get(bits) >= static_cast<uint32_t>(levels))
                                return fmt("sample code out of range at granule %ld sb %ld ch %ld",
                                           gr, sb, ch);
                    }
                }
            }
    }
    if (r.over)
        return fmt("side information and samples overrun the frame of %ld bytes",
                   static_cast<long>(length));
    while (r.pos < r.bits_total)
        if (r.get(1) != 0)
            return fmt("non-zero fill bit at bit %ld of the frame", static_cast<long>(r.pos - 1));
    out.length = length;
    for (int i = 0; i < 4; ++i) out.header[i] = data[i];
    out.mode = mode;
    out.mode_extension = ext;
    out.padding = padding;
    return "";
}

// Checks a whole stream; fills `frames` and returns "" when every frame is
// sound and the stream ends exactly at a frame's end.
inline std::string check_stream(const uint8_t *data, size_t n, const expectation &e,
                                std::vector<frame_summary> &frames) {
    frames.clear();
    size_t pos = 0;
    while (pos < n) {
        frame_summary f;
        std::string fault = check_frame(data + pos, n - pos, e, f);
        if (!fault.empty())
            return "frame " + std::to_string(frames.size()) + " at byte " + std::to_string(pos) +
                   ": " + fault;
        f.offset = pos;
        frames.push_back(f);
        pos += f.length;
    }
    return "";
}

inline std::string check_stream(const std::vector<uint8_t> &stream, const expectation &e,
                                std::vector<frame_summary> &frames) {
    return check_stream(stream.data(), stream.size(), e, frames);
}

}  // namespace framecheck
