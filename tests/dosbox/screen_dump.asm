; SCRDUMP.COM FILE: writes the 80x25 text page (characters and attributes,
; 4000 bytes, from B000h in mode 7, else B800h) into FILE. Exit status 0,
; or 1 when the file cannot be written.
        bits    16
        cpu     8086
        org     100h

start:
        mov     si, 81h                 ; the command tail
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 13
        je      fail
        lea     dx, [si-1]
.find:  lodsb
        cmp     al, ' '
        je      .cut
        cmp     al, 13
        jne     .find
.cut:   mov     byte [si-1], 0
        mov     ah, 3Ch                 ; create
        xor     cx, cx
        int     21h
        jc      fail
        mov     bx, ax
        mov     ah, 0Fh                 ; the video mode
        push    bx
        int     10h
        pop     bx
        mov     cx, 0B800h
        cmp     al, 7
        jne     .copy
        mov     cx, 0B000h
.copy:  push    ds
        mov     ds, cx
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h                 ; write from the video page
        int     21h
        pop     ds
        jc      fail
        cmp     ax, 4000
        jne     fail
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
fail:   mov     ax, 4C01h
        int     21h
