; MAKEHOLE.COM KB: leaves a free block of KB kilobytes low in memory, with
; a small resident block above it and the rest of memory free above that,
; as a small resident program loaded after a larger one had ended would.
; The next program's environment and, where it fits, the program itself
; land in the hole first. Exit status 1 (nothing changed) when that much
; is not free or the argument is no number.
        bits    16
        cpu     8086
        org     100h

start:
        mov     sp, stack_top           ; the stack stays in what is kept
        mov     si, 81h
        xor     bx, bx                  ; the kilobytes asked for
.skip:  lodsb
        cmp     al, ' '
        je      .skip
.digit: cmp     al, '0'
        jb      .end
        cmp     al, '9'
        ja      .end
        sub     al, '0'
        xor     ah, ah
        xchg    ax, bx
        mov     cx, 10
        mul     cx
        add     bx, ax
        lodsb
        jmp     .digit
.end:   cmp     al, 13
        jne     fail
        mov     cl, 6
        shl     bx, cl                  ; kilobytes to paragraphs
        mov     [hole_size], bx
        mov     bx, OWN_PARAGRAPHS      ; give back all but the program
        mov     ah, 4Ah
        int     21h
        jc      fail
        mov     bx, [hole_size]         ; the hole, for a moment in use
        mov     ah, 48h
        int     21h
        jc      fail
        mov     [hole], ax
        mov     bx, 16                  ; the resident block above it
        mov     ah, 48h
        int     21h
        jc      fail
        mov     es, [hole]
        mov     ah, 49h                 ; the hole is free again
        int     21h
        jc      fail
        mov     dx, OWN_PARAGRAPHS      ; stay, with the block above
        mov     ax, 3100h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

hole_size dw 0
hole    dw 0
        align   2
        times   256 db 0
stack_top:
end_of_program:
OWN_PARAGRAPHS equ (end_of_program - start + 100h + 15) / 16
