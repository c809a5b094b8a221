#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The main job: generates the demo piece (10 s of chords, a sweep, noise
# bursts and speech-like bursts) and encodes it with the command-line
# encoder, printing the settings, the library's averages and a summary.
# Without the command-line encoder it runs the example host.
set -eu
build="${1:-build}"
if [ -x "$build/cli/mpaenc" ] && [ -x "$build/cli/mpaenc-demo-gen" ]; then
    "$build/cli/mpaenc-demo-gen" "$build/demo.wav"
    "$build/cli/mpaenc" -v --force "$build/demo.wav" "$build/demo.mp2"
else
    "$build/examples/mpaenc_example"
fi
