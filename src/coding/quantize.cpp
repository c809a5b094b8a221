// SPDX-License-Identifier: BSD-2-Clause
// Quantization of the normalised subband samples and packing of the codes
// (ISO/IEC 11172-3 Annex C: Layer I A*x + B with the first bit inverted,
// Layer II the same codes by trunc((x + 1) * levels / 2), in triplets grouped
// for 3, 5 and 9 levels).
//
// The codes are packed straight into the bit writer's buffer: one
// reservation per frame, then whole bytes stored from a local accumulator,
// and one update of the writer's fields at the end. The result is the same
// as one put_bits call per code.
#include "coding/quantize.h"

#include <cstring>

#include "bitstream/bit_writer.h"
#include "coding/subband_fields.h"
#include "maths/simd.h"
#include "tables/coding_tables.h"

namespace mpaenc {

namespace {

// Normalised sample of channel ch; above the bound of a joint stereo frame
// the one coded channel is the mean of both, with its own scale factor.
double normalised(const double *recip, const scale_block *scale_index,
                  const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                  const subband_block *joint_samples, const frame_info *info, int32_t ch,
                  int32_t part, int32_t t, int32_t sb) {
    if (shared_subband(info, sb))
        return (*joint_samples)[part][t][sb] * recip[joint_scale_index[part][sb]];
    return subband_samples[ch][part][t][sb] * recip[scale_index[ch][part][sb]];
}

// Accumulates codes and stores each completed byte at `out`. A field has
// at most 48 bits (three codes of 16) and at most 7 bits are pending, so
// at most 55 bits of the accumulator are live; older bits drop out at the
// top. Codes go straight into the buffer without a branch per byte: after
// each field the completed bytes (at most 6) go out as one 8-byte
// big-endian store of the accumulator (the bytes past the completed ones
// are scratch that the next store or the next writer call overwrites;
// pack_codes leaves the 8 bytes of room this needs), and the pointer
// moves by the completed bytes only.
struct direct_sink {
    uint64_t acc;
    int32_t pending;
    uint8_t *out;

    void operator()(uint32_t code, int32_t width) { put(code, width); }
    // Three codes of `width` bits (at most 16) as one field of 3 width
    // bits: with at most 7 bits pending the field still fits the
    // accumulator.
    void triple(uint32_t c0, uint32_t c1, uint32_t c2, int32_t width) {
        put((((uint64_t{c0} << width) | c1) << width) | c2, 3 * width);
    }
    // acc holds the pending bits in its low bits.
    void put(uint64_t code, int32_t width) {
        acc = (acc << width) | code;
        pending += width;
        const uint64_t top = acc << (64 - pending);  // pending >= width >= 1
        uint8_t bytes[8];
        for (int32_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(top >> (56 - 8 * i));
        std::memcpy(out, bytes, 8);
        out += pending >> 3;
        pending &= 7;
    }
};

struct put_bits_sink {
    bit_writer *w;
    void operator()(uint32_t code, int32_t width) { put_bits(w, code, width); }
    void triple(uint32_t c0, uint32_t c1, uint32_t c2, int32_t width) {
        put_bits(w, c0, width);
        put_bits(w, c1, width);
        put_bits(w, c2, width);
    }
};

// Packs `sample_bits` bits of codes, produced by visit(sink) in stream
// order. The reservation covers the bytes left in the frame: the pending
// bits, the samples and the frame's unspent bits. When the buffer
// at hand (after the reservation's exchange, the host's next one, which may
// be smaller) cannot take them, the codes go through put_bits, which
// exchanges buffers as they fill.
template <typename Visit>
void pack_codes(bit_writer *w, int32_t unspent_bits, int64_t sample_bits, Visit visit) {
    const int64_t pending = 8 - w->bits_free;
    const int64_t unspent = unspent_bits > 0 ? unspent_bits : 0;
    const int64_t frame_rest = (pending + sample_bits + unspent + 7) / 8;

    // Like the direct path, nothing goes out once the writer failed.
    if (w->error) return;
    if (frame_rest < w->capacity && reserve(w, static_cast<uint32_t>(frame_rest)) != 0) return;
    if (!room(w, frame_rest + 8)) {  // + 8: the sink's whole-word stores
        put_bits_sink sink{w};
        visit(sink);
        return;
    }

    direct_sink sink{w->byte_reg, static_cast<int32_t>(pending), w->buf + w->fill};
    visit(sink);
    w->bit_count += static_cast<uint64_t>(sample_bits);
    w->fill = static_cast<int32_t>(sink.out - w->buf);
    w->bits_free = 8 - sink.pending;
    w->byte_reg = sink.acc & 0xFFu;
}

}  // namespace

void quantize_l1_core(const quantizer_tables *q, const scale_block *scale_index,
                      const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
                      const subband_block *joint_samples, const int32_t (*allocation)[32],
                      code_block *sample_code, const frame_info *info) {
    const double *quant_a = q->quant_a;
    const double *quant_b = q->quant_b;
    for (int32_t t = 0; t < 12; ++t)
        for (int32_t sb = 0; sb < 32; ++sb) {
            const int32_t nch = coded_channels(info, sb);
            for (int32_t ch = 0; ch < nch; ++ch) {
                const int32_t b = allocation[ch][sb];
                if (b == 0) continue;
                const double x = normalised(q->scale_reciprocal, scale_index, subband_samples,
                                            joint_scale_index, joint_samples, info, ch, 0, t, sb);
                const double v = quant_a[b] * x + quant_b[b];
                const double scale = static_cast<double>(int32_t{1} << b);
                int32_t code;
                if (v >= 0.0)
                    code = static_cast<int32_t>(v * scale) | (int32_t{1} << b);
                else
                    code = static_cast<int32_t>((v + 1.0) * scale);
                // A sample equal to its scale factor would give the all-ones
                // code, which the standard excludes.
                const int32_t top = (int32_t{2} << b) - 2;
                if (code > top) code = top;
                sample_code[ch][0][t][sb] = code;
            }
        }
}

void quantize_l2_scalar(const double *scale_reciprocal, const scale_block *scale_index,
                        const subband_block *subband_samples,
                        const int32_t (*joint_scale_index)[32], const subband_block *joint_samples,
                        const int32_t (*allocation)[32], code_block *sample_code,
                        const frame_info *info) {
    // Every code depends on its own sample only, so the loops run subband
    // and channel outer with the entry, levels and scale factor looked up
    // once per run of 12 samples (the same products as normalised()).
    const double *recip = scale_reciprocal;
    for (int32_t sb = 0; sb < info->sblimit; ++sb) {
        const int32_t nch = coded_channels(info, sb);
        const bool joint = shared_subband(info, sb);
        for (int32_t ch = 0; ch < nch; ++ch) {
            const int32_t b = allocation[ch][sb];
            if (b == 0) continue;
            const alloc_entry &e = info->alloc->rows[sb][b];
            const double levels = half_levels[e.quant];
            const int32_t top = e.steps - 1;
            for (int32_t part = 0; part < 3; ++part) {
                const double r =
                    joint ? recip[joint_scale_index[part][sb]] : recip[scale_index[ch][part][sb]];
                const double(*x)[32] = joint ? (*joint_samples)[part] : subband_samples[ch][part];
                int32_t(*code)[32] = sample_code[ch][part];
                for (int32_t t = 0; t < 12; ++t) {
                    int32_t c = static_cast<int32_t>((x[t][sb] * r + 1.0) * levels);
                    // A sample equal to its scale factor would give `steps`,
                    // one past the largest code (and would spill out of a
                    // grouped codeword).
                    if (c > top) c = top;
                    code[t][sb] = c;
                }
            }
        }
    }
    for (int32_t ch = 0; ch < info->channels; ++ch)
        for (int32_t part = 0; part < 3; ++part)
            for (int32_t t = 0; t < 12; ++t)
                for (int32_t sb = info->sblimit; sb < 32; ++sb) sample_code[ch][part][t][sb] = 0;
}

#if MPAENC_USE_AVX512
// quantize_l2_scalar with eight subbands of one granule per register: per
// (channel, subband) the levels, the largest code, the reciprocal of each
// part's scale factor and whether the pair is coded are gathered first,
// then every lane forms its code by the scalar operations, (x r + 1)
// levels truncated, clamped to the largest code; the codes of pairs not
// coded are left as they are, as in the scalar form. Above the bound of a
// joint stereo frame channel 0's lanes take the joint samples.
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void quantize_l2_avx512(
    const double *scale_reciprocal, const scale_block *scale_index,
    const subband_block *subband_samples, const int32_t (*joint_scale_index)[32],
    const subband_block *joint_samples, const int32_t (*allocation)[32], code_block *sample_code,
    const frame_info *info) {
    alignas(64) double levels[2][32], recip[2][3][32];
    alignas(64) int32_t top[2][32];
    uint32_t coded[2] = {0, 0};
    uint32_t joint_lanes = 0;
    for (int32_t sb = 0; sb < info->sblimit; ++sb) {
        const int32_t nch = coded_channels(info, sb);
        const bool joint = shared_subband(info, sb);
        if (joint) joint_lanes |= uint32_t{1} << sb;
        for (int32_t ch = 0; ch < nch; ++ch) {
            const int32_t b = allocation[ch][sb];
            if (b == 0) continue;
            coded[ch] |= uint32_t{1} << sb;
            const alloc_entry &e = info->alloc->rows[sb][b];
            levels[ch][sb] = half_levels[e.quant];
            top[ch][sb] = e.steps - 1;
            for (int32_t part = 0; part < 3; ++part)
                recip[ch][part][sb] = scale_reciprocal[joint ? joint_scale_index[part][sb]
                                                             : scale_index[ch][part][sb]];
        }
    }
    const __m512d one = _mm512_set1_pd(1.0);
    for (int32_t ch = 0; ch < info->channels; ++ch) {
        if (coded[ch] == 0) continue;
        for (int32_t g = 0; g < 32; g += 8) {
            const __mmask8 lanes = static_cast<__mmask8>(coded[ch] >> g);
            if (lanes == 0) continue;
            // Channel 0's shared subbands (channel 1 codes none there).
            const __mmask8 from_joint = static_cast<__mmask8>(joint_lanes >> g);
            const __m512d lv = _mm512_maskz_load_pd(lanes, &levels[ch][g]);
            const __m256i tp = _mm256_maskz_load_epi32(lanes, &top[ch][g]);
            for (int32_t part = 0; part < 3; ++part) {
                const __m512d r = _mm512_maskz_load_pd(lanes, &recip[ch][part][g]);
                const double(*x)[32] = subband_samples[ch][part];
                const double(*xj)[32] = (*joint_samples)[part];
                int32_t(*code)[32] = sample_code[ch][part];
                for (int32_t t = 0; t < 12; ++t) {
                    __m512d v = _mm512_maskz_loadu_pd(lanes, &x[t][g]);
                    if (from_joint != 0) v = _mm512_mask_loadu_pd(v, from_joint & lanes, &xj[t][g]);
                    const __m512d q = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(v, r), one), lv);
                    const __m256i c = _mm256_min_epi32(_mm512_maskz_cvttpd_epi32(lanes, q), tp);
                    _mm256_mask_storeu_epi32(&code[t][g], lanes, c);
                }
            }
        }
    }
    for (int32_t ch = 0; ch < info->channels; ++ch)
        for (int32_t part = 0; part < 3; ++part)
            for (int32_t t = 0; t < 12; ++t)
                for (int32_t sb = info->sblimit; sb < 32; ++sb) sample_code[ch][part][t][sb] = 0;
}
#endif

void write_samples_l1_core(bit_writer *w, int32_t unspent_bits, const code_block *sample_code,
                           const int32_t (*allocation)[32], const frame_info *info) {
    int64_t sample_bits = 0;
    for (int32_t sb = 0; sb < 32; ++sb) {
        const int32_t nch = coded_channels(info, sb);
        for (int32_t ch = 0; ch < nch; ++ch)
            if (allocation[ch][sb] != 0) sample_bits += 12 * (allocation[ch][sb] + 1);
    }
    pack_codes(w, unspent_bits, sample_bits, [&](auto &sink) {
        for (int32_t t = 0; t < 12; ++t)
            for (int32_t sb = 0; sb < 32; ++sb) {
                const int32_t nch = coded_channels(info, sb);
                for (int32_t ch = 0; ch < nch; ++ch) {
                    const int32_t b = allocation[ch][sb];
                    if (b != 0) sink(static_cast<uint32_t>(sample_code[ch][0][t][sb]), b + 1);
                }
            }
    });
}

void write_samples_l2_core(bit_writer *w, int32_t unspent_bits, const code_block *sample_code,
                           const int32_t (*allocation)[32], const frame_info *info) {
    const alloc_table *table = info->alloc;
    int64_t sample_bits = 0;
    for (int32_t sb = 0; sb < info->sblimit; ++sb) {
        const int32_t nch = coded_channels(info, sb);
        for (int32_t ch = 0; ch < nch; ++ch)
            if (allocation[ch][sb] != 0) {
                const alloc_entry &e = table->rows[sb][allocation[ch][sb]];
                sample_bits += 12 * e.group * e.bits;
            }
    }
    // The (subband, channel) pairs that carry samples, in stream order,
    // collected once for the 12 granules.
    struct coded {
        int32_t sb, ch, bits, steps;
        bool grouped;
    };
    coded list[64];
    int32_t count = 0;
    for (int32_t sb = 0; sb < info->sblimit; ++sb) {
        const int32_t nch = coded_channels(info, sb);
        for (int32_t ch = 0; ch < nch; ++ch) {
            const int32_t b = allocation[ch][sb];
            if (b == 0) continue;
            const alloc_entry &e = table->rows[sb][b];
            list[count++] = {sb, ch, e.bits, e.steps, e.group != 3};
        }
    }
    pack_codes(w, unspent_bits, sample_bits, [&](auto &sink) {
        for (int32_t part = 0; part < 3; ++part)
            for (int32_t g = 0; g < 4; ++g)
                for (int32_t i = 0; i < count; ++i) {
                    const coded &c = list[i];
                    const int32_t(*codes)[32] = sample_code[c.ch][part];
                    const uint32_t c0 = static_cast<uint32_t>(codes[3 * g][c.sb]);
                    const uint32_t c1 = static_cast<uint32_t>(codes[3 * g + 1][c.sb]);
                    const uint32_t c2 = static_cast<uint32_t>(codes[3 * g + 2][c.sb]);
                    if (!c.grouped) {
                        sink.triple(c0, c1, c2, c.bits);
                    } else {
                        const uint32_t steps = static_cast<uint32_t>(c.steps);
                        sink(c0 + steps * c1 + steps * steps * c2, c.bits);
                    }
                }
    });
}

}  // namespace mpaenc
