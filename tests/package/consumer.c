// SPDX-License-Identifier: BSD-2-Clause
#include <mpaenc.h>
#include <stdio.h>

// Fills the settings with the VCD defaults, checks them at 44100 Hz and prints the outcome,
// exiting 0 whatever it is.
int main(void) {
    mpeg_a_settings s;
    const char *d = mpegOutAudioDefaults(&s, MPEG_A_FORMAT_VCD);
    int32_t r = mpegOutAudioCheckSettings(&s, MPEG_A_FORMAT_VCD, 44100);
    printf("consumer: %s, check %d, version %s\n", d ? d : "(none)", (int)r, MPAENC_VERSION_STRING);
    return 0;
}
