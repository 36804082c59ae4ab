#!/bin/sh
# Runs a test in a private mount namespace, where its mounts are seen by
# nothing else and go with it; exits 77 (skipped) where none can be made.
if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: no private mount namespace can be made here"
    exit 77
fi
exec unshare -m --propagation private env QUELOR_PRIVATE_MOUNTS=1 "$@"
