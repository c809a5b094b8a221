// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: settings records, video formats, sample rates and flags
// through every validation export, mpegOutAudioDefaults and
// mpegOutAudioNew / Init / Done / Free.
//
// The generic and per-format rules are written out here once more as an
// oracle: every result code and the sequence of message codes sent to the
// host's "err_printf" must match it, for flags 0, report-all and
// generic-only alike; mpegOutAudioNew must succeed exactly when the generic
// rules pass, asking the lookup only for "err_printf" when it refuses; the
// defaults of every video format must pass the generic rules; every block
// allocated is freed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "mpaenc.h"

namespace {

// The outcome of one validation call. The oracle fills one with what must happen, and
// expect_verdict fills another with what did happen, so both sides print in the same form.
struct verdict {
    int32_t result = 0;
    std::vector<std::string> codes;  // "A021", ... in the order sent
};

// The two flags are independent bits: 3 means every generic violation is reported and the
// per-format rules are left out.
constexpr int32_t flag_generic_only = 1;
constexpr int32_t flag_report_all = 2;

// One routine's reporting pattern: every violation is reported, the first
// code counts, and without report-all the routine stops there.
struct routine {
    // A reference, so the generic and the per-format routine append to one list of codes while
    // each keeps its own first result and its own stop.
    verdict &v;
    bool report_all;
    int32_t first = 0;
    bool stopped = false;
    // Zero in `first` means nothing was violated yet, so a rule must carry a nonzero result. With
    // rate 22050 and mode 7, report-all gives A021 and A022 while the result stays 0x40009;
    // without it the list ends at A021.
    void rule(bool violated, const char *code, int32_t result) {
        if (stopped || !violated) return;
        v.codes.push_back(code);
        if (first == 0) first = result;
        if (!report_all) stopped = true;
    }
};

// The order of the rules is part of what is checked: it decides which result wins and how the
// codes are sequenced in report-all.
int32_t oracle_generic(verdict &v, const mpeg_a_settings &s, int32_t rate, bool all) {
    routine r{v, all};
    r.rule(rate != 32000 && rate != 44100 && rate != 48000, "A021", 0x40009);
    r.rule(s.mode < 0 || s.mode > 3, "A022", 0x40000);
    r.rule(s.layer < 1 || s.layer > 2, "A023", 0x40001);
    r.rule(s.psych_model < 1 || s.psych_model > 2, "A024", 0x40002);
    // The bit rate rules overlap on purpose and share one code. In report-all, code 0 with layer 2
    // and mode 0 breaks this rule and the "layer != 1, below 4" rule, so A025 is expected twice;
    // code 5 there gives it once.
    r.rule(s.bitrate_code < 1 || s.bitrate_code > 14, "A025", 0x40003);
    r.rule(s.layer == 1 && s.mode == 3 && s.bitrate_code < 3, "A025", 0x40003);
    r.rule(s.layer == 1 && s.mode != 3 && s.bitrate_code < 4, "A025", 0x40003);
    r.rule(s.layer != 1 && s.mode != 3 && s.bitrate_code < 4, "A025", 0x40003);
    r.rule(s.layer != 1 && s.mode != 3 && s.bitrate_code == 5, "A025", 0x40003);
    // Emphasis 2 lies inside the 0 to 3 span but is refused, so a plain range test would not do.
    r.rule(s.emphasis != 0 && s.emphasis != 1 && s.emphasis != 3, "A026", 0x40004);
    r.rule(s.private_bit < 0 || s.private_bit > 1, "A027", 0x40005);
    r.rule(s.crc < 0 || s.crc > 1, "A028", 0x40006);
    r.rule(s.copyright < 0 || s.copyright > 1, "A029", 0x40007);
    r.rule(s.original < 0 || s.original > 1, "A030", 0x40008);
    return r.first;
}

// A format without a case of its own, such as 0 or 2, has no extra rules and yields 0.
int32_t oracle_format(verdict &v, const mpeg_a_settings &s, int32_t vf, int32_t rate, bool all) {
    routine r{v, all};
    switch (vf) {
    case 1:
        r.rule(s.layer != 2, "A003", 0x200);
        r.rule(s.mode != 0 && s.mode != 3, "A004", 0x201);
        r.rule(s.bitrate_code != 11, "A005", 0x202);
        r.rule(rate != 44100, "A006", 0x203);
        break;
    case 3:
        r.rule(s.layer != 2, "A007", 0x1000);
        r.rule(s.crc != 1, "A008", 0x1001);
        r.rule(s.emphasis != 0, "A009", 0x1002);
        // Mode 3 and the other modes have separate limits and message codes but share result
        // 0x1003. The mode tests exclude each other, so only one of the two can fire.
        r.rule(s.mode == 3 && (s.bitrate_code < 1 || s.bitrate_code > 10), "A010", 0x1003);
        r.rule(s.mode != 3 && s.bitrate_code < 4, "A011", 0x1003);
        r.rule(rate != 44100, "A012", 0x1004);
        break;
    case 4:
    case 13:
    case 14:
    case 15:
        r.rule(s.layer != 2, "A013", 0x8000);
        r.rule(s.crc != 1, "A014", 0x8001);
        r.rule(s.emphasis != 0, "A015", 0x8002);
        r.rule(s.private_bit != 0, "A016", 0x8003);
        // At most one of the three branches reports. Mode 2 under formats 4 and 13 is refused
        // outright and its bit rate is not looked at; under 14 and 15 mode 2 falls through to the
        // last branch and needs only a code of at least 4.
        if (s.mode == 2 && (vf == 4 || vf == 13))
            r.rule(true, "A018", 0x8005);
        else if (s.mode == 3)
            r.rule(s.bitrate_code < 4 || s.bitrate_code > 10, "A017", 0x8004);
        else
            r.rule(s.bitrate_code < 4, "A019", 0x8004);
        r.rule(rate != 48000, "A020", 0x8006);
        break;
    case 8:
        r.rule(s.layer != 1 && s.layer != 2, "A032", 0x12100);
        r.rule(s.crc != 1, "A033", 0x12101);
        r.rule(s.emphasis != 0, "A034", 0x12102);
        break;
    case 9:
        r.rule(s.layer != 2, "A035", 0x13100);
        r.rule(s.crc != 1, "A036", 0x13101);
        r.rule(s.emphasis != 0, "A037", 0x13102);
        r.rule(rate != 48000, "A038", 0x13103);
        r.rule(s.bitrate_code != 12, "A039", 0x13104);
        break;
    case 10:
        r.rule(s.layer != 1 && s.layer != 2, "A040", 0x14100);
        r.rule(s.crc != 1, "A041", 0x14101);
        r.rule(s.emphasis != 0, "A042", 0x14102);
        // The excluded codes apply to layer 2 alone; a layer 1 record gets no bit rate rule from
        // this format.
        r.rule(s.layer == 2 && (s.bitrate_code == 2 || s.bitrate_code == 3 || s.bitrate_code == 5 ||
                                s.bitrate_code == 7),
               "A043", 0x14103);
        break;
    case 18:
    case 19:
        r.rule(s.layer != 2, "A044", 0x16100);
        r.rule(s.crc != 1, "A045", 0x16101);
        r.rule(s.emphasis != 0, "A046", 0x16102);
        r.rule(rate != 48000, "A047", 0x16103);
        r.rule(s.bitrate_code != 14, "A048", 0x16104);
        break;
    default: break;
    }
    return r.first;
}

verdict oracle(const mpeg_a_settings *s, int32_t vf, int32_t rate, int32_t flags) {
    verdict v;
    // A missing record ends the check before any flag is looked at: one code, result 2, even with
    // report-all.
    if (!s) {
        v.codes.push_back("A031");
        v.result = 2;
        return v;
    }
    const bool all = (flags & flag_report_all) != 0;
    const int32_t generic = oracle_generic(v, *s, rate, all);
    int32_t per_format = 0;
    // The per-format rules run after a generic failure only in report-all. With format 1, rate
    // 22050 and all else valid, flags 0 expects A021 alone, while report-all expects A021 then
    // A006.
    if (!(flags & flag_generic_only) && (generic == 0 || all))
        per_format = oracle_format(v, *s, vf, rate, all);
    // A generic failure outranks a per-format one, even when both were reported.
    v.result = generic ? generic : per_format;
    return v;
}

// Reads everything recorded since the last reset, so a reset must come before each call whose
// messages are compared. The four characters kept are the code without its colon.
std::vector<std::string> sent_codes() {
    std::vector<std::string> out;
    for (const auto &m : fuzzhost::g.messages) {
        FUZZ_CHECK(m.sink == 0, "validation wrote to a sink other than err_printf: " + m.text);
        out.push_back(m.text.substr(0, 4));
    }
    return out;
}

// The result is printed in decimal: 0x40009 with one code reads "262153 [A021 ]".
std::string describe(const verdict &v) {
    std::string d = std::to_string(v.result) + " [";
    for (const auto &c : v.codes) d += c + " ";
    return d + "]";
}

// `got` is the library call itself at the call sites, so its messages are already recorded when
// the body reads them. Codes are compared as a sequence: a repeated, lacking or reordered code
// fails even if the result matches.
void expect_verdict(const verdict &want, int32_t got, const char *what) {
    const std::vector<std::string> codes = sent_codes();
    verdict seen{got, codes};
    FUZZ_CHECK(got == want.result && codes == want.codes,
               std::string(what) + ": got " + describe(seen) + ", expected " + describe(want));
    fuzzhost::check_messages();
}

// Six of the eight selector values stay within lo to hi, so that many records get past the early
// rules and reach the later ones. The others give any integer or a value at an edge, such as -1
// and 4 for the range 0 to 3.
int32_t pick_field(FuzzedDataProvider &in, int32_t lo, int32_t hi) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return in.ConsumeIntegral<int32_t>();
    case 1: return in.PickValueInArray({INT32_MIN, INT32_MAX, lo - 1, hi + 1, -1, 0});
    default: return in.ConsumeIntegralInRange(lo, hi);
    }
}

// Null means the format has no description, and mpegOutAudioDefaults must then return null too.
const char *expected_description(int32_t vf) {
    switch (vf) {
    case 0:
    case 2: return "Default, MPEG-1 Audio";
    case 1:
    case 0x1000: return "VCD, MPEG-1 Audio";
    case 3:
    case 0x1001: return "SVCD, MPEG-1 Audio";
    case 4:
    case 13:
    case 14:
    case 15:
    case 0x1010:
    case 0x1011:
    case 0x1012:
    case 0x1013: return "DVD, MPEG-1 Audio";
    case 8:
    case 0x1020: return "DVB, MPEG-1 Audio";
    case 9:
    case 0x1021: return "MMV, MPEG-1 Audio";
    case 10:
    case 0x1022: return "DVHS, MPEG-1 Audio";
    case 18:
    case 19:
    case 0x1030:
    case 0x1031: return "HDV, MPEG-1 Audio";
    default: return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // All choices are drawn in sequence from this one provider, so adding, removing or moving a
    // draw changes what saved corpus inputs mean.
    FuzzedDataProvider in(data, size);

    mpeg_a_settings s;
    s.mode = pick_field(in, 0, 3);
    s.layer = pick_field(in, 1, 2);
    s.psych_model = pick_field(in, 1, 2);
    s.bitrate_code = pick_field(in, 0, 14);
    s.emphasis = pick_field(in, 0, 3);
    s.private_bit = pick_field(in, 0, 1);
    s.crc = pick_field(in, 0, 1);
    s.copyright = pick_field(in, 0, 1);
    s.original = pick_field(in, 0, 1);
    int32_t vf;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: vf = in.ConsumeIntegral<int32_t>(); break;
    // Spans the second group of format numbers in expected_description, with the gaps between them
    // and one value past the last, 0x1031.
    case 1: vf = in.ConsumeIntegralInRange(0x1000, 0x1032); break;
    default: vf = in.ConsumeIntegralInRange(-1, 20); break;
    }
    int32_t rate;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: rate = in.ConsumeIntegral<int32_t>(); break;
    default: rate = in.PickValueInArray({32000, 44100, 48000, 0, -44100, 22050, 44101}); break;
    }
    // All 32 bits are random. The oracle looks at the two lowest only, so the library must ignore
    // the rest.
    const int32_t flags = in.ConsumeIntegral<int32_t>();
    // Subtracting from 63 makes a draw of 0 mean that every name is answered. Bits follow k_names:
    // 0 and 1 are the allocator pair, 2 is err_printf, 5 is inf_printf.
    const unsigned mask = 63u - in.ConsumeIntegralInRange(0u, 63u);
    const bool null_settings = in.ConsumeIntegralInRange(0, 15) == 15;
    const bool use_lookup = in.ConsumeIntegralInRange(0, 7) != 7;
    const int32_t done_abort = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int32_t>();
    const mpeg_a_settings *sp = null_settings ? nullptr : &s;
    const mpeg_a_settings before = s;
    // (An exhausted input reads as zeros: settings from the low end of each
    // range, a full lookup, a record present.)
    const bool err_sink = use_lookup && (mask & 4u);
    const mpeg_a_lookup lookup = use_lookup ? fuzzhost::lookup : nullptr;
    // Without an error sink the result must stay the same and only the messages vanish, so just
    // the codes are dropped.
    auto heard = [&](verdict v) {
        if (!err_sink) v.codes.clear();
        return v;
    };

    // The validation exports.
    fuzzhost::reset(mask);
    // This export takes no lookup and so has nowhere to send messages: the list must be empty even
    // when the result is an error.
    expect_verdict(verdict{oracle(sp, vf, rate, 0).result, {}},
                   mpegOutAudioCheckSettings(sp, vf, rate), "CheckSettings");
    fuzzhost::reset(mask);
    // The last argument is random and unknown to the oracle, so it must not influence the result
    // or the messages.
    expect_verdict(
        heard(oracle(sp, vf, rate, flags)),
        mpegOutAudioChkSettings(lookup, sp, vf, rate, flags, in.ConsumeIntegral<int32_t>()),
        "ChkSettings");
    // The name is recorded even when the mask makes the lookup answer null, so this holds with or
    // without a sink.
    if (use_lookup)
        FUZZ_CHECK(fuzzhost::g.asked == std::vector<std::string>{"err_printf"},
                   "ChkSettings asks for err_printf once");
    fuzzhost::reset(mask);
    expect_verdict(heard(oracle(sp, vf, rate, flag_report_all)),
                   mpegOutAudioChkSettings(lookup, sp, vf, rate, flag_report_all, 0), "report all");
    fuzzhost::reset(mask);
    expect_verdict(heard(oracle(sp, vf, rate, 0)), mpegOutAudioCheckFirst(lookup, sp, vf, rate),
                   "CheckFirst");
    FUZZ_CHECK(mpegOutAudioCheckNext() == 0, "CheckNext");
    FUZZ_CHECK(std::strcmp(mpegOutAudioGetLastErrString(), "") == 0, "GetLastErrString");
    FUZZ_CHECK(std::memcmp(&before, &s, sizeof s) == 0, "validation changed the record");

    // New: succeeds exactly when the generic rules pass.
    fuzzhost::reset(mask);
    // Report-all is off, so a refusal by New is expected to send one code at most. Format 0 is
    // only a filler here, as the flag skips the per-format rules.
    const verdict generic = oracle(sp, 0, rate, flag_generic_only);
    mpeg_a_encoder *enc = mpegOutAudioNew(lookup, sp, in.ConsumeIntegral<int32_t>(),
                                          in.ConsumeIntegral<int32_t>(), rate);
    // The host's allocator counts only as a pair. If either name goes unanswered, New must still
    // succeed but leave the host's malloc alone, hence 0 allocations below.
    const bool host_pair = use_lookup && (mask & 3u) == 3u;
    if (generic.result != 0) {
        FUZZ_CHECK(enc == nullptr, "New accepted settings the generic rules refuse");
        verdict w = heard(generic);
        w.result = 2;  // New returns no code; compare the messages alone
        expect_verdict(w, 2, "New's validation");
    } else {
        FUZZ_CHECK(enc != nullptr, "New refused valid settings");
        FUZZ_CHECK(fuzzhost::g.messages.empty(), "New of valid settings printed");
        FUZZ_CHECK(fuzzhost::g.allocations == (host_pair ? 1 : 0), "allocator pairing");
    }
    if (use_lookup && generic.result != 0)
        FUZZ_CHECK(fuzzhost::g.asked == std::vector<std::string>{"err_printf"},
                   "a refused New asks for err_printf only");
    if (enc) {
        // The extension setter before Init: a known parameter with a value
        // in its range is taken silently; anything else answers 2 with one
        // coded message. (Frame indices stay small: Init steps the padding
        // pattern once per frame.)
        const int32_t param = in.ConsumeIntegralInRange(-1, 3);
        const int32_t value = in.ConsumeIntegralInRange(-2, 5);
        // The setter takes psychoacoustic model 3, which the generic rules refuse in a settings
        // record.
        const bool known = (param == MPEG_A_PARAM_PSYCH_MODEL && value >= 1 && value <= 3) ||
                           (param == MPEG_A_PARAM_FIRST_FRAME && value >= 0);
        const size_t before_set = fuzzhost::g.messages.size();
        FUZZ_CHECK(mpegOutAudioSetParam(enc, param, value) == (known ? 0 : 2), "SetParam result");
        FUZZ_CHECK(fuzzhost::g.messages.size() - before_set == (known || !err_sink ? 0u : 1u),
                   "SetParam messages");
        // Declared before Init and still alive at mpegOutAudioFree, since the encoder is given a
        // pointer to it.
        fuzzhost::stream out;
        // Starts at 1 because a size of 0 or less is how the stream plays a host that cannot take
        // output.
        out.size = in.ConsumeIntegralInRange(1, 1 << 16);
        FUZZ_CHECK(mpegOutAudioInit(enc, out.host()) == 0, "Init of valid settings");
        FUZZ_CHECK(mpegOutAudioDone(enc, done_abort) == 0, "Done");
        FUZZ_CHECK(out.output.empty() && out.headers.empty(), "a frame without PCM");
        // The line is due only if the host answers inf_printf, and then once for a normal end and
        // not at all for a nonzero abort value.
        if (use_lookup && (mask & 32u))
            FUZZ_CHECK(fuzzhost::count_messages(3, "Avg slots/frame = no frame encoded") ==
                           (done_abort == 0 ? 1u : 0u),
                       "the no-frame statistics line");
        mpegOutAudioFree(enc);
        // Comes after Free so that a late write past a lent buffer is caught as well.
        out.check_guards();
    }
    // Counts blocks from host_malloc alone, and also covers a refused New, which must leave
    // nothing behind.
    FUZZ_CHECK(fuzzhost::g.live == 0, "New/Free leaked");
    fuzzhost::check_messages();

    // Defaults: the table's description, and a record the generic rules
    // accept at every rate.
    mpeg_a_settings d;
    // The fill makes a field that Defaults leaves unwritten show up in the comparison below. This
    // matters for unknown formats too, where null is returned but the record must still be filled.
    std::memset(&d, 0x5C, sizeof d);
    const char *desc = mpegOutAudioDefaults(&d, vf);
    const char *want = expected_description(vf);
    // The first test makes both pointers null or both set, so strcmp is not reached with a null
    // one.
    FUZZ_CHECK((desc == nullptr) == (want == nullptr) && (!desc || std::strcmp(desc, want) == 0),
               "Defaults description for format " + std::to_string(vf));
    // 12 and 14 are the only codes the rules of formats 9, 18 and 19 accept, and 11 is the only
    // one format 1 accepts.
    const int32_t bitrate = (vf == 9 || vf == 0x1021)                                ? 12
                            : (vf == 18 || vf == 19 || vf == 0x1030 || vf == 0x1031) ? 14
                                                                                     : 11;
    const int32_t crc = want && vf != 0 && vf != 2 ? 1 : 0;
    FUZZ_CHECK(d.mode == 0 && d.layer == 2 && d.psych_model == 2 && d.bitrate_code == bitrate &&
                   d.emphasis == 0 && d.private_bit == 0 && d.crc == crc && d.copyright == 0 &&
                   d.original == 0,
               "Defaults fields for format " + std::to_string(vf));
    // No generic rule ties the rate to another field, so one legal rate is enough to stand for all
    // three.
    FUZZ_CHECK(mpegOutAudioCheckSettings(&d, 0, 48000) == 0, "defaults pass the generic rules");
    return 0;
}
