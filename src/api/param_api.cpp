// SPDX-License-Identifier: BSD-2-Clause
// The extension export: parameters of an instance beyond the standard's
// settings record, set between creation and Init. Each parameter has a
// range; a refused call leaves the instance as it was.
#include <cstdint>

#include "api/encoder.h"
#include "mpaenc.h"

namespace {

struct param_range {
    int32_t param;
    int32_t min;
    int32_t max;
};

constexpr param_range param_ranges[] = {
    {MPEG_A_PARAM_PSYCH_MODEL, 1, 3},
    {MPEG_A_PARAM_FIRST_FRAME, 0, INT32_MAX},
};

const param_range *find_param(int32_t param) {
    for (const param_range &p : param_ranges)
        if (p.param == param) return &p;
    return nullptr;
}

}  // namespace

extern "C" {

MPAENC_API int32_t MPAENC_CALL mpegOutAudioSetParam(mpeg_a_encoder *enc, int32_t param,
                                                    int32_t value) {
    if (enc == nullptr) return 2;
    if (enc->in_call != 0 || enc->lifecycle != lifecycle_new) {
        enc->err_printf("A051:Encoder parameter %d set after mpegOutAudioInit", param);
        return 2;
    }
    const param_range *p = find_param(param);
    if (p == nullptr) {
        enc->err_printf("A049:Unknown encoder parameter (%d)", param);
        return 2;
    }
    if (value < p->min || value > p->max) {
        enc->err_printf("A050:Invalid value (%d) for encoder parameter %d, range is %d .. %d",
                        value, param, p->min, p->max);
        return 2;
    }
    switch (param) {
    case MPEG_A_PARAM_PSYCH_MODEL: enc->psych_model = value; break;
    case MPEG_A_PARAM_FIRST_FRAME: enc->first_frame = value; break;
    default: break;
    }
    return 0;
}

}  // extern "C"
