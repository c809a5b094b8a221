// SPDX-License-Identifier: BSD-2-Clause
// The library's message sinks in the element: its coded error messages
// gathered for the bus, the others in the debug log; and the element
// errors posted from them.
#pragma once

#include "gstmpaenc.h"

namespace gstmpaenc {

// The library's sinks take no context: they reach the element that is
// calling through a thread-local pointer that this scope sets around every
// call into the library (the library calls its sinks only on the caller's
// thread).
class calling_scope {
public:
    explicit calling_scope(GstMpaEnc *self);
    ~calling_scope();
    calling_scope(const calling_scope &) = delete;
    calling_scope &operator=(const calling_scope &) = delete;

private:
    GstMpaEnc *previous_;
};

// The lookup the element gives the library: the four sinks; the
// library's allocator stays the C runtime's (no "malloc"/"free").
mpeg_a_func lookup(const char *name);

// Posts an element error, as GST_ELEMENT_ERROR does: `text`, or the
// messages gathered in `errors`, or else `fallback`; clears `errors`.
#define POST_ERROR(self, domain, code, fallback, debug)                                            \
    gstmpaenc::post_error_at(self, domain, code, nullptr, fallback, debug, __FILE__, GST_FUNCTION, \
                             __LINE__)
#define POST_ERROR_TEXT(self, domain, code, text, debug)                                       \
    gstmpaenc::post_error_at(self, domain, code, text, nullptr, debug, __FILE__, GST_FUNCTION, \
                             __LINE__)

void post_error_at(GstMpaEnc *self, GQuark domain, gint code, const char *text,
                   const char *fallback, const char *debug, const char *file, const char *function,
                   int line);

}  // namespace gstmpaenc
