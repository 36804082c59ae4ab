; PUTKEYS.COM TEXT: stores each character of TEXT as a keystroke in the
; BIOS keyboard buffer (INT 16h function 05h), for the next program to
; read; "~" stands for Enter, "!" for Ctrl-C, "#" for Ctrl-Break. Exit
; status 0, or 1 when the buffer is full.
        bits    16
        cpu     8086
        org     100h

start:
        mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
.next:  cmp     al, 13
        je      done
        mov     ch, 0                   ; no scan code needed by the reader
        cmp     al, '~'
        jne     .ctrl_c
        mov     al, 13
.ctrl_c:
        cmp     al, '!'
        jne     .break
        mov     al, 3
        mov     ch, 2Eh                 ; Ctrl-C: C's scan code, code 3
.break: cmp     al, '#'
        jne     .store
        mov     al, 0                   ; Ctrl-Break: 0000h
.store: mov     cl, al
        mov     ah, 05h
        int     16h
        cmp     al, 0
        jne     full
        lodsb
        jmp     .next
done:   mov     ax, 4C00h
        int     21h
full:   mov     ax, 4C01h
        int     21h
