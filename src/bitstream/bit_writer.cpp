// Stub: replaced by the bit writer work.
#include "bitstream/bit_writer.h"

namespace mpaenc {

void put_bit(bit_writer *, uint32_t) {}
void put_bits(bit_writer *, uint32_t, int32_t) {}
void align(bit_writer *) {}
int32_t reserve(bit_writer *w, uint32_t) { return w->error; }
void put_word32(bit_writer *, uint32_t) {}

}  // namespace mpaenc
