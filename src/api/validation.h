// SPDX-License-Identifier: BSD-2-Clause
// Settings validation: generic rules and per-video-format rules.
#pragma once
#include <cstdint>

#include "mpaenc.h"

namespace mpaenc {

int null_sink(const char *format, ...);

int32_t check_generic(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t sample_rate,
                      int32_t flags);
int32_t check_format(mpeg_a_message_sink sink, const mpeg_a_settings *s, int32_t video_format,
                     int32_t sample_rate, int32_t flags);

}  // namespace mpaenc
