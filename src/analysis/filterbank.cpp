// Stub: replaced by the filterbank work.
#include "analysis/filterbank.h"

#include "api/encoder.h"
#include "tables/coding_tables.h"

namespace mpaenc {

void analysis_setup(mpeg_a_encoder *enc) {
    enc->crc_bits = enc->settings.crc ? 16 : 0;
    enc->header_bits = 32;
    enc->input.input_pos = 0;
    enc->input.staging_fill = 0;
    if (enc->settings.layer == 1) {
        enc->snr_table = snr_table_l1;
        enc->quant_a = quant_a_l1;
        enc->quant_b = quant_b_l1;
    } else {
        enc->snr_table = snr_table_l2;
    }
}

void analysis_step(mpeg_a_encoder *, const int16_t **read_pos, int32_t, double *out) {
    *read_pos += 32;
    for (int i = 0; i < 32; ++i) out[i] = 0.0;
}

void fast_matrix(double *, const mpeg_a_encoder *) {}

}  // namespace mpaenc
