; QEXIT.COM: ends the emulated PC. QEMU's isa-debug-exit device at port
; F4h stops the emulator when a byte is written there, so the batch file
; ends the run as soon as its work is done.
        bits    16
        cpu     8086
        org     100h

        mov     al, 0
        out     0F4h, al
        mov     ax, 4C01h               ; only reached on a PC without it
        int     21h
