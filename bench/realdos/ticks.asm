; TICKS.COM [S]: writes the time since midnight in timer counts (1,193,182
; a second): the BIOS tick count (0040:006Ch) times 65536 plus the counts of
; the current tick read from timer channel 0, in decimal, and a line end.
; With any argument it first sets channel 0 to count down once a tick (mode
; 2, the same 18.2 ticks a second; the BIOS sets mode 3, which counts down
; twice), so that the count can be read; run it so before the first reading.
; Under an emulator at a fixed instruction rate this counts emulated time,
; and with it instructions, however busy the host is.
        bits    16
        cpu     8086
        org     100h

start:
        cmp     byte [80h], 0
        je      .read
        cli
        mov     al, 34h                 ; channel 0, low then high byte, mode 2
        out     43h, al
        xor     al, al
        out     40h, al                 ; 65536 counts a tick
        out     40h, al
        sti
.read:  xor     ax, ax
        mov     es, ax
        cli
        xor     al, al                  ; latch channel 0
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        neg     ax                      ; the counts gone in this tick
        mov     bp, ax
        mov     al, 0Ah                 ; the controller's request register
        out     20h, al
        in      al, 20h
        mov     bx, [es:046Ch]
        mov     dx, [es:046Eh]
        sti
        ; A tick whose interrupt waits (held off by CLI) is not yet counted:
        ; the channel has started the next one.
        test    al, 1
        jz      .counted
        cmp     bp, 8000h
        jae     .counted
        add     bx, 1
        adc     dx, 0
.counted:
        ; DX:BX:BP is the 48-bit count; written from the last digit back.
        mov     di, digits_end
        mov     cx, 10
.next:  xor     ax, ax                  ; divide DX:BX:BP by 10
        xchg    ax, dx
        div     cx
        xchg    ax, dx                  ; DX: the top quotient, AX: remainder
        xchg    ax, bx
        mov     si, dx
        mov     dx, bx
        div     cx
        mov     bx, ax                  ; BX: the middle quotient
        mov     ax, bp
        div     cx
        mov     bp, ax                  ; BP: the low quotient, DX: the digit
        add     dl, '0'
        dec     di
        mov     [di], dl
        mov     dx, si
        mov     ax, dx
        or      ax, bx
        or      ax, bp
        jnz     .next
        mov     dx, di
        mov     cx, digits_end + 2
        sub     cx, di
        mov     bx, 1                   ; standard output
        mov     ah, 40h
        int     21h
        mov     ax, 4C00h
        int     21h

digits: times 16 db 0
digits_end:
        db      13, 10
