#!/bin/sh
# The main job: encodes the bundled demo piece with the command-line
# encoder when it is built, else runs the example host.
set -eu
build="${1:-build}"
if [ -x "$build/cli/mpaenc" ] && [ -x "$build/cli/mpaenc-demo-gen" ]; then
    "$build/cli/mpaenc-demo-gen" "$build/demo.wav"
    "$build/cli/mpaenc" --force "$build/demo.wav" "$build/demo.mp2"
else
    "$build/examples/mpaenc_example"
fi
