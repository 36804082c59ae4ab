; HOLDMEM.COM KB: stays resident holding all conventional memory but KB
; kilobytes, so that the next program finds only that much. Exit status 1
; (nothing held) when that much is not free or the argument is no number.
        bits    16
        cpu     8086
        org     100h

start:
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
        mov     ax, [2]                 ; the segment past our block
        mov     dx, cs
        sub     ax, dx                  ; the paragraphs we own
        sub     ax, bx
        jb      fail
        cmp     ax, (end_of_program - start + 100h + 15) / 16
        jb      fail
        mov     dx, ax
        mov     ax, 3100h               ; stay resident with DX paragraphs
        int     21h
fail:   mov     ax, 4C01h
        int     21h
end_of_program:
