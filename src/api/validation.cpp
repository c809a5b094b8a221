// Stub: replaced by the validation work.
#include "api/validation.h"

namespace mpaenc {

int null_sink(const char *, ...) { return 0; }
int32_t check_generic(mpeg_a_message_sink, const mpeg_a_settings *, int32_t, int32_t) { return 0; }
int32_t check_format(mpeg_a_message_sink, const mpeg_a_settings *, int32_t, int32_t, int32_t) {
    return 0;
}

}  // namespace mpaenc
