// SPDX-License-Identifier: BSD-2-Clause
#include "sinks.h"

#include <cstdarg>
#include <cstring>

namespace gstmpaenc {

namespace {

// Carries the library's printf-style messages to the element that is calling it. lookup hands out
// the sinks by name, and they find the element through this pointer, which calling_scope sets.
// Errors are logged and gathered in the element's errors string, the others only logged;
// post_error_at turns the gathered text into a bus message.
thread_local GstMpaEnc *calling = nullptr;

// The caller frees the result. Trailing line ends are cut, so "text\r\n" becomes "text".
char *format_message(const char *format, va_list ap) {
    char *text = g_strdup_vprintf(format, ap);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    return text;
}

void log_message(GstDebugLevel level, const char *format, va_list ap) {
    // Skips the formatting when the level would not be shown.
    if (gst_debug_category_get_threshold(GST_CAT_DEFAULT) < level) return;
    char *text = format_message(format, ap);
    GST_CAT_LEVEL_LOG(GST_CAT_DEFAULT, level, calling, "%s", text);
    g_free(text);
}

int sink_error(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    char *text = format_message(format, ap);
    va_end(ap);
    GST_DEBUG_OBJECT(calling, "%s", text);
    // Outside a scope there is no element, and the message is only logged.
    if (calling && calling->errors) {
        if (calling->errors->len > 0) g_string_append_c(calling->errors, '\n');
        g_string_append(calling->errors, text);
    }
    g_free(text);
    return 0;
}

int sink_warning(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    log_message(GST_LEVEL_WARNING, format, ap);
    va_end(ap);
    return 0;
}

int sink_info(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    log_message(GST_LEVEL_INFO, format, ap);
    va_end(ap);
    return 0;
}

int sink_progress(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    log_message(GST_LEVEL_DEBUG, format, ap);
    va_end(ap);
    return 0;
}

}  // namespace

// Answers null for a name without a sink.
mpeg_a_func lookup(const char *name) {
    if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_error);
    if (std::strcmp(name, "wrn_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_warning);
    if (std::strcmp(name, "inf_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_info);
    if (std::strcmp(name, "prg_printf") == 0) return reinterpret_cast<mpeg_a_func>(sink_progress);
    return nullptr;
}

calling_scope::calling_scope(GstMpaEnc *self) : previous_(calling) { calling = self; }
// Restores the outer pointer rather than null: a library call can push a frame downstream, where
// another such element may open its own scope on this thread.
calling_scope::~calling_scope() { calling = previous_; }

void post_error_at(GstMpaEnc *self, GQuark domain, gint code, const char *text,
                   const char *fallback, const char *debug, const char *file, const char *function,
                   int line) {
    if (!text) text = self->errors->len > 0 ? self->errors->str : fallback;
    GST_WARNING_OBJECT(self, "error: %s (%s)", text, debug ? debug : "");
    // The message takes ownership of both strings, hence the copies.
    gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, domain, code, g_strdup(text),
                             debug ? g_strdup(debug) : nullptr, file, function, line);
    // Must come last, as text may point into this string.
    g_string_truncate(self->errors, 0);
}

}  // namespace gstmpaenc
