// SPDX-License-Identifier: BSD-2-Clause
/*
 * The golden streams' inputs and digests, shared by the GoogleTest check
 * (tests/golden/golden_test.cpp) and the plain C host that runs the same
 * check through the built library on other platforms (tests/cross/). Valid
 * C99 and C++; everything is static, so each program gets its own copy.
 *
 * The digests were made by running test_golden with MPAENC_GOLDEN_PRINT=1.
 * An optimisation must keep every byte; only a deliberate correctness fix
 * may change a value here, and its commit says why.
 */
#ifndef MPAENC_GOLDEN_CASES_H
#define MPAENC_GOLDEN_CASES_H

#include <stddef.h>
#include <stdint.h>

/* Length of every test piece, in seconds. */
#define GOLDEN_SECONDS 1.5

typedef struct golden_case {
    int32_t layer, mode, model, crc, rate, bitrate_code;
    const char *sha256; /* of the whole stream, lower-case hexadecimal */
} golden_case;

/* Both layers, every mode, every model, CRC on and off, the three rates,
 * low to high bitrates. Joint stereo rows use low bitrates: at high ones
 * every frame is coded as plain stereo and the stream equals the stereo one. */
/* clang-format off */
static const golden_case golden_cases[] = {
    {1, 0, 1, 0, 32000,  4, "27d836cb97fea2ff7eb691a10370e5b91f84ba5989367027c56b741b40b4d4ee"},
    {1, 0, 1, 1, 44100,  9, "ab9d4436889f2c6fb2dece4e6a70454c74b91ad950ec4c91a75af3357d0bed28"},
    {1, 0, 1, 0, 48000, 14, "3cad4634f9e8acd39b11a53393d06314112a1e342b1486e45606d7d343a56221"},
    {1, 0, 2, 1, 32000,  4, "1616a5ddd10ef53919656a7069026c68ff701d1cdec5bd0441c81faafe389baf"},
    {1, 0, 2, 0, 44100,  9, "247c8765a9fb5f8eeb2a8928d6c1f71ccd5c25b4a403f1b3f39b4a3465c26a5d"},
    {1, 0, 2, 1, 48000, 14, "12c835991886039600cbaf8fec5d3da44a12da17d984aa5604fbf3937162ddc5"},
    {1, 1, 1, 0, 32000,  4, "ad0720e357a5b6a92c249e23e278de84b5fcd51ed882933c2e2c736a7bd9f1dd"},
    {1, 1, 1, 1, 44100,  5, "c21f2a05a2eda3e3683e3bc6cb92e1541c17f5ea44769b723755f30f44c68a7a"},
    {1, 1, 1, 0, 48000,  6, "f4fc78f9c99cabc715b1e4233d9072a9cd367ed650a075a1d7cefd5324f1f6a1"},
    {1, 1, 2, 1, 32000,  4, "1d18b545d84e5ce55bd5336bfe567bd011a4e67230fcaab5cac41d491a18bdcc"},
    {1, 1, 2, 0, 44100,  5, "b298fbcfb902dd10bf858e392b5dd1229e808021d8e2d81cb51490e23bdbd39c"},
    {1, 1, 2, 1, 48000,  6, "adfebfb470fd0208b3e687bdef59f0be1bdb1306fa492d42d06987d5f712f6d4"},
    {1, 2, 1, 0, 32000,  4, "207a6418821307daae8c55dc72232fbe581fd77c7e312463a0e3395066302e90"},
    {1, 2, 1, 1, 44100,  9, "d54f1ffba2030dd4e0eb42efef317d0381eae61ccb459bd9624ad4d91afa0a16"},
    {1, 2, 1, 0, 48000, 14, "5087fb26954d9b280476f70bbbb0acb95855ca8d0b58129705e0494ef6168de9"},
    {1, 2, 2, 1, 32000,  4, "5f66bc6f883ff1c59b3320f329da71543cb9fddd678c07aaceb329f99afb3a9e"},
    {1, 2, 2, 0, 44100,  9, "a6eb769b23ee0e6b406e48643d143d205f39976002e4c31f26ff02ecc6020a7f"},
    {1, 2, 2, 1, 48000, 14, "3a9f1c8511a164b0162eb86e5350621b8c5a1bcb81328d5b4220639e53b422fa"},
    {1, 3, 1, 0, 32000,  3, "12562510fa3e889ac1052b532be3fbf6253d4ffe1967f4425c5c550f343aabec"},
    {1, 3, 1, 1, 44100,  8, "911566095ba2f66af77fab442a9cb62105d720bd92436aadd2ec46f723a6865e"},
    {1, 3, 1, 0, 48000, 14, "8ba3b992c458c757ca291ac2915a54cfbd08ce708318e34167450b3bfedaed92"},
    {1, 3, 2, 1, 32000,  3, "8a529a012986b587ce42ff6572494683fe44086c89b036865112e443a2427558"},
    {1, 3, 2, 0, 44100,  8, "84176bf32f58b39552386fc7dc6185499adf81f06853d5562465c2c3e4b6c4b1"},
    {1, 3, 2, 1, 48000, 14, "1f8753217bf806cb656b0010cfcb7e9cd6d44c52786286b266e83a82bb8eb108"},
    {2, 0, 1, 0, 32000,  4, "45d86b3975906d8a01604410fbd4b2567f3a3dd6849eb90ff88f7183542a80ca"},
    {2, 0, 1, 1, 44100,  9, "13ffedd816ea70e6459737c1cf7fec16da60aa204a501f8c62f1a57e459f66b1"},
    {2, 0, 1, 0, 48000, 14, "222eb65c2211da6d7f158dea658809440aaafb203912d89f8c55a98328f9c719"},
    {2, 0, 2, 1, 32000,  4, "f705a76bea56f428fccfd2db7b85423fa803d030bff57cdda6c42c779b4bb1cf"},
    {2, 0, 2, 0, 44100,  9, "98e2720413f7782131a028faae810ec0e54c0b9373710050e15b795d0eb295c0"},
    {2, 0, 2, 1, 48000, 14, "bf1501fb469f42736196e43e9729f22fb126e34351f3d2b7826596a1f68715ac"},
    {2, 1, 1, 0, 32000,  4, "66573139f7c1ee4c23fce691c0b46070358f16f3191d05943ee0ed02488f29d1"},
    {2, 1, 1, 1, 44100,  6, "c703120485bfe4cda1a14d431ca3433bd85c53b242c2d2ffea6fe2c9b6a86a36"},
    {2, 1, 1, 0, 48000,  8, "7c70f2eac88461803001c4f385979e4550762eee3b4b722b4ae1a93efcbae141"},
    {2, 1, 2, 1, 32000,  4, "1c727509df829db8081f2730db3e31ac66ab065a28c318baf91aa9614b51206b"},
    {2, 1, 2, 0, 44100,  6, "cc32881c33447db02eb57540f5fefefcb1800dfc737290353498fd635290f263"},
    {2, 1, 2, 1, 48000,  8, "f298e1bd04da931774d1c21d2727d30f30794f1d3f3aeae185423bb76c2c5aae"},
    {2, 2, 1, 0, 32000,  4, "a333308d7ed1d4f8ab1fb728c06b5ff7a1ec4ac53cb8db0179f23257eee33648"},
    {2, 2, 1, 1, 44100,  9, "69d018f6643d999231ad7928aceee8b093df03508c51118159cfc6f5a4edb5ce"},
    {2, 2, 1, 0, 48000, 14, "8138c25390c3464cb6716d10d37d53acea53e2ac75cf2d9c8556e63ae5b997c2"},
    {2, 2, 2, 1, 32000,  4, "fed636997944f341b47234169f88f73865a27602b80528bed2edcc9c9dc2a2ec"},
    {2, 2, 2, 0, 44100,  9, "2f48e96ae8712d2c347a851aace176d61c0434f68d614ba4b236865fbb69dbec"},
    {2, 2, 2, 1, 48000, 14, "8c3c7912018f325c8f3bbe21a52e7fefdc320b794250c3b00584257fc07522a0"},
    {2, 3, 1, 0, 32000,  1, "dee781ba226c602bbfa605dcc2b6f97af31e9f03776a0fcb30204d7b5f1520ac"},
    {2, 3, 1, 1, 44100,  8, "6ea8b21ee9a333bb462fc88b7503e09f69e726dd82faecd04633df7e4969e341"},
    {2, 3, 1, 0, 48000, 14, "6e0a0ce0c0155a1281ebb4936ab18c86e031f996c6ec46871c8f272175cdb9b7"},
    {2, 3, 2, 1, 32000,  1, "7659d9ef9445893d872f4483d46aa33742acf1cc8af516349c8d2be9bdd06ddf"},
    {2, 3, 2, 0, 44100,  8, "86dd6bdfc8fcc043a58ae3f59d37316319717feab1ed1abd41cee610c5e7795b"},
    {2, 3, 2, 1, 48000, 14, "d202ebc97b22fa150365dc84cbf0aab0309c5fd15fcb15923b35074839f57ab3"},
    /* Model 3 (chosen with mpegOutAudioSetParam): each of its analyses,
     * with and without its band limit and its deferred Layer II steps. */
    {1, 0, 3, 0, 48000,  9, "43fd15fcdb4c72e6664578a4c1623fad87bc9c2eee6972fe7e117324a608fcad"},
    {1, 1, 3, 1, 44100,  5, "8562df937b925854a626df24c7565840645d65013292ed07acf3eb086b350c68"},
    {1, 3, 3, 0, 32000,  3, "16e533d3988c64c05d1d44a831e60dce1dd83bb70c7af0652309419a10ee851c"},
    {2, 0, 3, 1, 48000, 14, "dbb18228d7adca5964f557d2d3b2c54ef7be27056393b46e57d8657091a3bba8"},
    {2, 1, 3, 0, 44100,  8, "37859a83dba2272cc5d82f5b97b2847004fbe5fcd2ff3638ce9cad0dd6dd17c2"},
    {2, 2, 3, 0, 32000, 11, "45939c911402bca46e3599e1c52db887cb0289ee3007b5d3328946cc24af7f3a"},
    {2, 3, 3, 1, 48000,  4, "51ebc670e5f0e398e55f5e808e349451297e31f8cdd6cd7f2ceb99a8e358b5ba"},
};
/* clang-format on */
#define GOLDEN_CASE_COUNT (sizeof golden_cases / sizeof golden_cases[0])

/* Sine by a fixed polynomial on [-pi, pi] in plain double arithmetic, so
 * that the input does not depend on the platform's mathematics library. */
static inline double golden_poly_sin(double phase) /* phase in turns */
{
    double t = phase - (double)(int64_t)phase;
    double x, x2;
    if (t < 0) t += 1.0;
    x = (t < 0.5 ? t : t - 1.0) * 6.283185307179586;
    x2 = x * x;
    /* Taylor series to x^15: error below 1e-6 on [-pi, pi]. */
    return x *
           (1.0 +
            x2 * (-1.0 / 6 +
                  x2 * (1.0 / 120 +
                        x2 * (-1.0 / 5040 +
                              x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800 +
                                                         x2 * (1.0 / 6227020800.0 +
                                                               x2 * (-1.0 / 1307674368000.0))))))));
}

/* Sample frames (per channel) of a test piece at `rate`. */
static inline size_t golden_piece_frames(int32_t rate, double seconds) {
    return (size_t)(rate * seconds);
}

/* A deterministic test piece: a chord, a sweep, noise bursts, and silence,
 * in half-second parts. Writes golden_piece_frames(rate, seconds) * channels
 * interleaved samples to `pcm`; the second channel is a mix of the first
 * and a 440 Hz tone. */
static inline void golden_test_piece(int32_t rate, int channels, double seconds, int16_t *pcm) {
    size_t n = golden_piece_frames(rate, seconds);
    uint32_t lcg = 12345;
    double sweep_phase = 0;
    size_t i;
    int c;
    for (i = 0; i < n; ++i) {
        double t = (double)i / rate;
        double seg = t - (double)(int64_t)(t / 0.5) * 0.5;
        int part = (int)(t / 0.5) % 4;
        double v = 0;
        if (part == 0) {
            v = 0.3 * golden_poly_sin(261.63 * t) + 0.25 * golden_poly_sin(329.63 * t) +
                0.2 * golden_poly_sin(392.0 * t);
        } else if (part == 1) {
            sweep_phase += (100.0 + 15000.0 * seg / 0.5) / rate;
            v = 0.5 * golden_poly_sin(sweep_phase);
        } else if (part == 2) {
            double noise;
            lcg = lcg * 1664525u + 1013904223u;
            noise = ((double)(lcg >> 8) / 8388608.0) - 1.0;
            v = (seg < 0.1 || (seg > 0.25 && seg < 0.3)) ? 0.6 * noise : 0.02 * noise;
        } else {
            v = seg < 0.05 ? 0.9 * golden_poly_sin(1000.0 * t) : 0.0;
        }
        for (c = 0; c < channels; ++c) {
            double cv = c == 0 ? v : 0.7 * v + 0.2 * golden_poly_sin(440.0 * t);
            int32_t s = (int32_t)(cv * 32767.0);
            pcm[i * (size_t)channels + (size_t)c] = (int16_t)(s > 32767    ? 32767
                                                              : s < -32768 ? -32768
                                                                           : s);
        }
    }
}

#endif /* MPAENC_GOLDEN_CASES_H */
