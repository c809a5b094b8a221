// SPDX-License-Identifier: BSD-2-Clause
// Instance creation and release: validation first, the lookup's order,
// the allocator pair and its fallbacks, zero-filling and the settings copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_host.h"
#include "api/encoder.h"
#include "api/validation.h"
#include "mpaenc.h"

namespace {

using strings = std::vector<std::string>;

// Creates encoder instances through mpegOutAudioNew, inspects their fields directly and releases
// them with mpegOutAudioFree. A recording host stands between: its lookup logs the names asked
// for, its sinks store messages and its allocator counts blocks, so a test can read afterwards
// what New did and in what order. That state is shared between tests, so a test resets it first
// and restricts the host or makes it fail only after the reset. The zero-fill test brings a small
// host of its own, because it needs control over the memory's contents.
mpeg_a_settings defaults() {
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, 0);
    return s;
}

// New works in three stages: err_printf for validation, the allocator pair, then the four sinks of
// the new instance, which is why err_printf occurs twice. A refused record ends the list after the
// first name, a failed allocation after the third.
const strings full_order = {"err_printf", "malloc",     "free",      "err_printf",
                            "prg_printf", "wrn_printf", "inf_printf"};

// Goes through the host's lookup, which adds to the asked list, so a test must compare that list
// before it calls this.
mpeg_a_message_sink host_sink(const char *name) {
    return reinterpret_cast<mpeg_a_message_sink>(testhost::lookup(name));
}

TEST(New, FullHostLookupOrderAndInstance) {
    testhost::reset();
    const mpeg_a_settings s{1, 1, 1, 6, 3, 1, 1, 0, 1};
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 7, 9, 32000);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(testhost::state().asked, full_order);
    // One request of exactly the structure's size means that settings and sinks live inside the
    // block, so a single free releases the instance.
    EXPECT_EQ(testhost::state().allocations, 1);
    EXPECT_EQ(testhost::state().last_alloc_size, sizeof(mpeg_a_encoder));
    EXPECT_TRUE(testhost::state().messages.empty());

    // A byte comparison of the record held in the instance; a field added to the settings is
    // covered without a new line here.
    EXPECT_EQ(std::memcmp(&enc->settings, &s, sizeof s), 0);
    EXPECT_EQ(enc->sample_rate, 32000);
    EXPECT_EQ(enc->lifecycle, lifecycle_new);
    testhost::state().asked.clear();
    EXPECT_EQ(enc->err_printf, host_sink("err_printf"));
    EXPECT_EQ(enc->prg_printf, host_sink("prg_printf"));
    EXPECT_EQ(enc->wrn_printf, host_sink("wrn_printf"));
    EXPECT_EQ(enc->inf_printf, host_sink("inf_printf"));
    // The stored allocator has its own function type, so it is cast back to the generic type that
    // the lookup returns before the two are compared.
    EXPECT_EQ(reinterpret_cast<mpeg_a_func>(enc->alloc_fn), testhost::lookup("malloc"));
    EXPECT_EQ(reinterpret_cast<mpeg_a_func>(enc->free_fn), testhost::lookup("free"));

    mpegOutAudioFree(enc);
    EXPECT_EQ(testhost::state().frees, 1);
    EXPECT_EQ(testhost::state().live_blocks, 0);
}

// Without a lookup the four sink slots still hold a callable function, so later code can report
// without testing for null. The zero counters show that the block came from and went back to
// another pair than the host's.
TEST(New, NullLookupIsSilentWithTheRuntimePair) {
    testhost::reset();
    const mpeg_a_settings s = defaults();
    mpeg_a_encoder *enc = mpegOutAudioNew(nullptr, &s, 0, 0, 44100);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->err_printf, &mpaenc::null_sink);
    EXPECT_EQ(enc->prg_printf, &mpaenc::null_sink);
    EXPECT_EQ(enc->wrn_printf, &mpaenc::null_sink);
    EXPECT_EQ(enc->inf_printf, &mpaenc::null_sink);
    ASSERT_NE(enc->alloc_fn, nullptr);
    ASSERT_NE(enc->free_fn, nullptr);
    mpegOutAudioFree(enc);
    EXPECT_TRUE(testhost::state().asked.empty());
    EXPECT_EQ(testhost::state().allocations, 0);
    EXPECT_EQ(testhost::state().frees, 0);
    EXPECT_TRUE(testhost::state().messages.empty());

    // An invalid record without a lookup is refused silently.
    mpeg_a_settings bad = defaults();
    bad.layer = 3;
    EXPECT_EQ(mpegOutAudioNew(nullptr, &bad, 0, 0, 44100), nullptr);
    EXPECT_EQ(mpegOutAudioNew(nullptr, nullptr, 0, 0, 44100), nullptr);
    EXPECT_TRUE(testhost::state().messages.empty());
}

// The host's allocator and deallocator serve only together; one alone is
// not used, so a block never reaches a deallocator that did not allocate it.
TEST(New, HostAllocatorOnlyAsAPair) {
    // The first set offers an allocator without a deallocator, the second the reverse, the third
    // neither. The sinks are answered in all three, so a failure can only come from the choice of
    // the pair.
    const std::set<std::string> answers[] = {
        {"malloc", "err_printf", "prg_printf", "wrn_printf", "inf_printf"},
        {"free", "err_printf", "prg_printf", "wrn_printf", "inf_printf"},
        {"err_printf", "prg_printf", "wrn_printf", "inf_printf"},
    };
    for (const auto &names : answers) {
        SCOPED_TRACE(names.size());
        testhost::reset();
        testhost::answer_only(names);
        const mpeg_a_settings s = defaults();
        mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 48000);
        ASSERT_NE(enc, nullptr);
        // Both names are asked for even when the first has no answer, so the order does not depend
        // on what the host supplies.
        EXPECT_EQ(testhost::state().asked, full_order);
        EXPECT_EQ(enc->err_printf, host_sink("err_printf"));
        mpegOutAudioFree(enc);
        // With malloc alone, a nonzero allocation count would mean a host block released
        // elsewhere; with free alone, a nonzero free count would mean a foreign block handed to
        // the host.
        EXPECT_EQ(testhost::state().allocations, 0);
        EXPECT_EQ(testhost::state().frees, 0);
    }
}

// The fallback is decided per sink, unlike the allocator pair: one answered name keeps the host's
// function while its three neighbours get null_sink.
TEST(New, MissingSinksFallBackOneByOne) {
    testhost::reset();
    testhost::answer_only({"malloc", "free", "wrn_printf"});
    const mpeg_a_settings s = defaults();
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 44100);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(testhost::state().asked, full_order);
    EXPECT_EQ(testhost::state().allocations, 1);
    EXPECT_EQ(enc->err_printf, &mpaenc::null_sink);
    EXPECT_EQ(enc->prg_printf, &mpaenc::null_sink);
    EXPECT_EQ(enc->wrn_printf, host_sink("wrn_printf"));
    EXPECT_EQ(enc->inf_printf, &mpaenc::null_sink);
    mpegOutAudioFree(enc);
    EXPECT_EQ(testhost::state().live_blocks, 0);
}

TEST(New, FailingAllocatorGivesNullSilently) {
    testhost::reset();
    testhost::state().fail_malloc = true;
    const mpeg_a_settings s = defaults();
    EXPECT_EQ(mpegOutAudioNew(testhost::lookup, &s, 0, 0, 44100), nullptr);
    // New stops right after the failed allocation. The error sink was already found for
    // validation, yet no message is sent, so null is the caller's sole sign of this failure.
    EXPECT_EQ(testhost::state().asked, (strings{"err_printf", "malloc", "free"}));
    EXPECT_TRUE(testhost::state().messages.empty());
    // The null block must not be passed on to the host's free.
    EXPECT_EQ(testhost::state().frees, 0);
}

TEST(New, InvalidSettingsAskOnlyForTheErrorSink) {
    struct refusal {
        mpeg_a_settings settings;
        // Makes the loop pass a null pointer; the settings in that row are then unused.
        bool null_record;
        int32_t rate;
        const char *message;
    };
    mpeg_a_settings layer3 = defaults();
    layer3.layer = 3;
    // Code 5 lies within 1 .. 14 but is refused for a two-channel Layer II record, which the
    // defaults are, hence the lower bound of 6 in the expected message.
    mpeg_a_settings code5 = defaults();
    code5.bitrate_code = 5;
    mpeg_a_settings crc2 = defaults();
    crc2.crc = 2;
    const refusal cases[] = {
        {layer3, false, 44100, "A023:Invalid audio layer (3), range is 1 .. 2"},
        {code5, false, 44100, "A025:Invalid audio bitrate code (5), range is 6 .. 14"},
        {crc2, false, 44100, "A028:Invalid audio CRC state (2), range is 0 .. 1"},
        {defaults(), false, 22050,
         "A021:Invalid audio sample rate (22050), should be 32000, 44100 or 48000"},
        {defaults(), true, 44100, "A031:Invalid mpeg_a_settings parameter"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.message);
        testhost::reset();
        EXPECT_EQ(
            mpegOutAudioNew(testhost::lookup, c.null_record ? nullptr : &c.settings, 0, 0, c.rate),
            nullptr);
        // A single name in the log proves that validation comes before the allocator is even
        // looked up, so a refusal has nothing to release.
        EXPECT_EQ(testhost::state().asked, strings{"err_printf"});
        EXPECT_EQ(testhost::messages_of("err_printf"), strings{c.message});
        EXPECT_EQ(testhost::state().allocations, 0);
    }
}

// Only the generic rules apply: a record that no video format would accept
// still makes an instance.
TEST(New, PerFormatRulesDoNotApply) {
    testhost::reset();
    mpeg_a_settings s = defaults();
    // Layer 1 is enough for VCD or DVD to refuse the record, and emphasis 1 for DVB, yet each
    // value is within its generic range.
    s.layer = 1;
    s.emphasis = 1;
    s.private_bit = 1;
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 1, 4, 32000);
    ASSERT_NE(enc, nullptr);
    EXPECT_TRUE(testhost::state().messages.empty());
    mpegOutAudioFree(enc);
}

// An allocator that hands out dirty memory shows that New zero-fills the
// whole block.
thread_local std::vector<unsigned char> g_copy;
// Fills the block with a nonzero byte, so that a byte New leaves untouched cannot pass for zero by
// luck.
void *dirty_malloc(size_t size) {
    void *p = std::malloc(size);
    if (p) std::memset(p, 0xCD, size);
    return p;
}
// Saves the block's bytes before releasing it, since they may not be read afterwards. It relies on
// the block being at least one mpeg_a_encoder long.
void copying_free(void *block) {
    const auto *bytes = static_cast<const unsigned char *>(block);
    g_copy.assign(bytes, bytes + sizeof(mpeg_a_encoder));
    std::free(block);
}
// Answers both allocator names, because one alone would be ignored and the dirty memory never
// used. The sinks stay unanswered.
mpeg_a_func dirty_lookup(const char *name) {
    const std::string n(name);
    if (n == "malloc") return reinterpret_cast<mpeg_a_func>(&dirty_malloc);
    if (n == "free") return reinterpret_cast<mpeg_a_func>(&copying_free);
    return nullptr;
}

TEST(New, ZeroFillsTheBlock) {
    const mpeg_a_settings s = defaults();
    mpeg_a_encoder *enc = mpegOutAudioNew(dirty_lookup, &s, 0, 0, 48000);
    ASSERT_NE(enc, nullptr);
    mpegOutAudioFree(enc);
    // Must stop the test on a wrong size, since the copy is next accessed as a whole
    // mpeg_a_encoder.
    ASSERT_EQ(g_copy.size(), sizeof(mpeg_a_encoder));
    // Clear what New sets, then every byte must be zero.
    auto *copy = reinterpret_cast<mpeg_a_encoder *>(g_copy.data());
    std::memset(&copy->settings, 0, sizeof copy->settings);
    copy->sample_rate = 0;
    // The instance keeps a psychoacoustic model apart from the one in its settings, so clearing
    // the record does not clear this one. The lifecycle is not cleared here, so the test also
    // needs lifecycle_new to be zero.
    copy->psych_model = 0;
    copy->err_printf = copy->prg_printf = copy->wrn_printf = copy->inf_printf = nullptr;
    copy->alloc_fn = nullptr;
    copy->free_fn = nullptr;
    size_t nonzero = 0;
    // Counts the dirty bytes, so a failure shows the extent: one forgotten 32-bit field would give
    // 4.
    for (unsigned char b : g_copy) nonzero += b != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST(Free, NullIsIgnored) {
    testhost::reset();
    mpegOutAudioFree(nullptr);
    EXPECT_EQ(testhost::state().frees, 0);
}

// Free releases the block only: no message and no call on anything else.
TEST(Free, CallsOnlyTheDeallocator) {
    testhost::reset();
    const mpeg_a_settings s = defaults();
    mpeg_a_encoder *enc = mpegOutAudioNew(testhost::lookup, &s, 0, 0, 44100);
    ASSERT_NE(enc, nullptr);
    // Drops the names New asked for. An empty log afterwards shows that Free uses the deallocator
    // stored in the instance and does not look it up again.
    testhost::state().asked.clear();
    mpegOutAudioFree(enc);
    EXPECT_TRUE(testhost::state().asked.empty());
    EXPECT_TRUE(testhost::state().messages.empty());
    EXPECT_EQ(testhost::state().frees, 1);
}

}  // namespace
