#!/usr/bin/env bash
# Boots the unreal-mode test floppy in Bochs, whose CPU enforces real-mode
# segment limits (DOSBox enforces none), and checks its report on port E9h.
# Usage: run_boot_test.sh NASM BOCHS REALPC_SOURCE_DIR
# Exit status 77 (skipped) when Bochs or its BIOS images are missing.
set -euo pipefail
nasm=$1 bochs=$2 realpc=$3
here=$(cd "$(dirname "$0")" && pwd)
bios=/usr/share/bochs/BIOS-bochs-latest
vga=/usr/share/bochs/VGABIOS-lgpl-latest
[ -f "$vga" ] || vga=/usr/share/vgabios/vgabios.bin
if [ ! -x "$bochs" ] || [ ! -f "$bios" ] || [ ! -f "$vga" ]; then
    echo "skipped: Bochs, its BIOS or its VGA BIOS is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nasm" -f bin -Werror -I"$realpc/" "$here/unreal_boot.asm" -o "$work/boot.img"
truncate -s 1474560 "$work/boot.img"
cat >"$work/bochsrc" <<RC
megs: 16
romimage: file=$bios
vgaromimage: file=$vga
floppya: 1_44=$work/boot.img, status=inserted
boot: floppy
display_library: sdl2
port_e9_hack: enabled=1
log: $work/bochs.log
cpu: model=pentium
clock: sync=none
sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy
speaker: enabled=0
RC
printf 'c\nquit\n' >"$work/commands"
HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 "$bochs" -q -f "$work/bochsrc" -rc "$work/commands" \
    </dev/null >"$work/out" 2>&1 || true
report=$(tr -d '\r' <"$work/out" | grep -aE '^(unreal|limits|DS,|a genuine|UNREAL|FAIL)' || true)
echo "$report"
if ! grep -q '^UNREAL BOOT TEST PASSED' <<<"$report" || grep -q FAIL <<<"$report"; then
    echo "--- Bochs said:"
    tail -20 "$work/out"
    exit 1
fi
