// SPDX-License-Identifier: BSD-2-Clause
#include "properties.h"

#include <string>
#include <vector>

#include "video_formats.h"

namespace gstmpaenc {

namespace {

// Exposes the encoder's settings as GObject properties and moves values between callers and the
// element's props struct. install_properties sets up the class: it registers the enum types on
// first use and builds two of the help texts from the host tables. init_properties fills one
// element's struct with the starting values. The two accessors map a property id to a field under
// the object lock. That lock also guards the fixed flag, so a write lands before the settings are
// frozen or is refused.
enum {
    // GObject reserves id 0, so the real properties start at 1.
    prop_0,
    prop_format,
    prop_layer,
    prop_bitrate,
    prop_mode,
    prop_psy_model,
    prop_crc,
    prop_emphasis,
    prop_copyright,
    prop_original,
    prop_private,
};

GType format_type() {
    static GType type = 0;
    // One thread registers the type while others wait here; the static must start at 0 and
    // g_once_init_leave stores the nonzero result. Registering the same name twice would fail.
    if (g_once_init_enter(&type)) {
        // Lives as long as the type: zeroed past the last format.
        const auto formats = host::video_formats();
        GEnumValue *values = g_new0(GEnumValue, formats.size() + 1);
        // The type keeps these string pointers rather than copies, so the host table's strings
        // must outlive it. The table's short name becomes the enum nick, the form used in a launch
        // line.
        for (size_t i = 0; i < formats.size(); ++i)
            values[i] = {formats[i].code, formats[i].description, formats[i].name};
        g_once_init_leave(&type, g_enum_register_static("GstMpaEncFormat", values));
    }
    return type;
}

GType mode_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        // Static because the registered type keeps pointing at the array. The third string of a
        // row is its nick, which lets a launch line say mode=joint.
        static const GEnumValue values[] = {
            {host::mode_auto,
             "Mono for one input channel; for two, stereo, or joint stereo at 160 kbit/s and less",
             "auto"},
            {MPEG_A_MODE_STEREO, "Stereo", "stereo"},
            {MPEG_A_MODE_JOINT_STEREO, "Joint stereo", "joint"},
            {MPEG_A_MODE_DUAL_CHANNEL, "Dual channel", "dual"},
            {MPEG_A_MODE_SINGLE_CHANNEL, "Single channel (mono)", "mono"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstMpaEncMode", values));
    }
    return type;
}

GType emphasis_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        // There is no row for 2, so GObject's validation turns that value away before set_property
        // runs. The closing row also has value 0, but its null name is what ends the list.
        static const GEnumValue values[] = {
            {0, "None", "none"},
            {1, "50/15 microseconds", "50-15"},
            {3, "CCITT J.17", "ccitt"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstMpaEncEmphasis", values));
    }
    return type;
}

// The settings are taken at the state change to PAUSED (checked) and when
// the input's format is negotiated (in force from then on). Once a format
// is negotiated, until the element goes back to READY, a change is refused
// with a warning on the bus, and the property keeps the value in force.
void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstMpaEnc *self = GST_MPAENC(object);
    GST_OBJECT_LOCK(self);
    // Tested under the same lock as the write below, so the settings cannot become fixed between
    // the test and the store.
    if (self->fixed) {
        // Released before the warning, because posting a message takes the object lock itself and
        // that lock is not recursive.
        GST_OBJECT_UNLOCK(self);
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("The property \"%s\" cannot change while the element encodes; the "
                             "change is ignored (set it in the NULL or READY state)",
                             g_param_spec_get_name(pspec)),
                            (nullptr));
        return;
    }
    element_props &p = self->props;
    // GObject has already checked each value against its own range, but combinations are not
    // judged here. A bitrate of 100 lies within 0 to 448 and is stored; whether the layer and mode
    // allow it is decided when a plan is made.
    switch (id) {
    case prop_format: p.format = g_value_get_enum(value); break;
    case prop_layer: p.layer = g_value_get_int(value); break;
    case prop_bitrate: p.kbps = g_value_get_int(value); break;
    case prop_mode: p.mode = g_value_get_enum(value); break;
    case prop_psy_model: p.psy_model = g_value_get_int(value); break;
    case prop_crc: p.crc = g_value_get_boolean(value); break;
    case prop_emphasis: p.emphasis = g_value_get_enum(value); break;
    case prop_copyright: p.copyright = g_value_get_boolean(value); break;
    case prop_original: p.original = g_value_get_boolean(value); break;
    case prop_private: p.private_bit = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstMpaEnc *self = GST_MPAENC(object);
    GST_OBJECT_LOCK(self);
    // Reads the stored choices, not the values a plan derives from them: a bitrate stored as 0
    // reads back as 0.
    const element_props &p = self->props;
    switch (id) {
    case prop_format: g_value_set_enum(value, p.format); break;
    case prop_layer: g_value_set_int(value, p.layer); break;
    case prop_bitrate: g_value_set_int(value, p.kbps); break;
    case prop_mode: g_value_set_enum(value, p.mode); break;
    case prop_psy_model: g_value_set_int(value, p.psy_model); break;
    case prop_crc: g_value_set_boolean(value, p.crc); break;
    case prop_emphasis: g_value_set_enum(value, p.emphasis); break;
    case prop_copyright: g_value_set_boolean(value, p.copyright); break;
    case prop_original: g_value_set_boolean(value, p.original); break;
    case prop_private: g_value_set_boolean(value, p.private_bit); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// What the bitrate property accepts per layer and mode, as the library's
// own limits admit it; made once, it lives as long as the class.
const char *bitrate_blurb() {
    std::string s = "Bit rate in kbit/s. ";
    for (int layer = 2; layer >= 1; --layer) {
        // Modes already printed for this layer. It starts afresh for each layer because the
        // allowed rates are asked for per layer.
        bool listed[4] = {};
        for (int mode = 0; mode < 4; ++mode) {
            if (listed[mode]) continue;
            const std::vector<int> allowed = host::allowed_kbps(layer, mode);
            s += layer == 1 ? "Layer I " : "Layer II ";
            // Gathers the modes with identical rate lists into one entry. If modes 0, 1 and 2
            // shared a list and 3 did not, the pass at mode 0 would print three names, 1 and 2
            // would be skipped, and 3 would get its own entry. Starting at mode itself marks that
            // one as listed too.
            for (int other = mode; other < 4; ++other) {
                if (listed[other] || host::allowed_kbps(layer, other) != allowed) continue;
                if (other != mode) s += ", ";
                s += host::mode_name(other);
                listed[other] = true;
            }
            s += ": " + host::kbps_list(allowed);
            // Applies only where single channel opens its own entry, not where it joined an
            // earlier mode's. back() stands for the highest rate, which relies on a non-empty list
            // in ascending order.
            if (layer == 2 && mode == MPEG_A_MODE_SINGLE_CHANNEL &&
                allowed.back() > host::layer2_single_channel_max_kbps)
                s += " (above " + std::to_string(host::layer2_single_channel_max_kbps) +
                     " outside ISO/IEC 11172-3, with a warning)";
            s += "; ";
        }
    }
    s += "0: the format's default (224, Layer I 352; mono " +
         std::to_string(host::layer2_single_channel_max_kbps) + " where the format allows)";
    // The local string dies on return, while the param spec keeps only the pointer; interning
    // gives it a copy that is never freed.
    return g_intern_string(s.c_str());
}

// The formats' defaults and required rates, from the hosts' table; made
// once, it lives as long as the class.
const char *format_blurb() {
    const std::string s = "Start from this video format's defaults (" +
                          host::video_formats_summary("kbit/s") + ") and check its rules";
    return g_intern_string(s.c_str());
}

// With static strings GObject stores the name, nick and blurb pointers without copying, so they
// must be literals or interned. The mutable-ready flag only documents the rule; the fixed test in
// set_property enforces it.
constexpr GParamFlags prop_flags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);

}  // namespace

void install_properties(GObjectClass *object_class) {
    // The accessors come first, since installing a readable or writable property requires the
    // class to have them already.
    object_class->set_property = set_property;
    object_class->get_property = get_property;

    // The default must be one of the values registered by format_type, or the param spec is not
    // created; the mode and emphasis properties depend on their types in the same way.
    g_object_class_install_property(
        object_class, prop_format,
        g_param_spec_enum("format", "Video format", format_blurb(), format_type(),
                          MPEG_A_FORMAT_DEFAULT, prop_flags));
    g_object_class_install_property(
        object_class, prop_layer,
        g_param_spec_int("layer", "Layer", "MPEG-1 Audio layer", 1, 2, 2, prop_flags));
    // 0 is inside the range because it stands for the format's default rate; 448 is only the outer
    // bound over all layers and modes.
    g_object_class_install_property(
        object_class, prop_bitrate,
        g_param_spec_int("bitrate", "Bitrate", bitrate_blurb(), 0, 448, 0, prop_flags));
    g_object_class_install_property(
        object_class, prop_mode,
        g_param_spec_enum("mode", "Mode",
                          "Channel mode; mono input is duplicated for stereo, joint and dual, "
                          "stereo input downmixed for mono",
                          mode_type(), host::mode_auto, prop_flags));
    // The host's default model has to stay within 1 to 3, or creating the spec fails.
    g_object_class_install_property(
        object_class, prop_psy_model,
        g_param_spec_int("psy-model", "Psychoacoustic model",
                         "Psychoacoustic model: 1 or 2 (ISO/IEC 11172-3's), 3 (mpaenc's own)", 1, 3,
                         host::default_psy_model, prop_flags));
    g_object_class_install_property(
        object_class, prop_crc,
        g_param_spec_boolean("crc", "CRC",
                             "Protect every frame with a CRC (always on under the video formats)",
                             FALSE, prop_flags));
    g_object_class_install_property(
        object_class, prop_emphasis,
        g_param_spec_enum("emphasis", "Emphasis", "Pre-emphasis", emphasis_type(), 0, prop_flags));
    g_object_class_install_property(
        object_class, prop_copyright,
        g_param_spec_boolean("copyright", "Copyright", "Set the copyright bit", FALSE, prop_flags));
    g_object_class_install_property(
        object_class, prop_original,
        g_param_spec_boolean("original", "Original", "Mark the stream as an original", FALSE,
                             prop_flags));
    g_object_class_install_property(
        object_class, prop_private,
        g_param_spec_boolean("private", "Private", "Set the private bit", FALSE, prop_flags));

#if GST_CHECK_VERSION(1, 18, 0)
    // This call exists from GStreamer 1.18 on, hence the guard. The type functions return the
    // types registered above, and the cast is needed because C++ does not convert 0 to an enum.
    gst_type_mark_as_plugin_api(format_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(mode_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(emphasis_type(), static_cast<GstPluginAPIFlags>(0));
#endif
}

// Must agree with the defaults in the param specs: these are not construct properties, so GObject
// only advertises those defaults and never writes them into props.
void init_properties(element_props &props) {
    // The user's choices left to the defaults, with the layer and the
    // emphasis named as the properties show them.
    props = host::user_choices{};
    // Same value as the default of the layer property's spec; change both together.
    props.layer = 2;
    props.emphasis = 0;
}

}  // namespace gstmpaenc
