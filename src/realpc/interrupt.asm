; extern "C" void real_pc_interrupt(uint32_t number, cpu_registers *registers)
; Issues INT number with AX BX CX DX SI DI DS ES and the carry flag from
; *registers, and stores what the handler leaves in them (FLAGS included).
; The INT is made as PUSHF, CLI, CALL FAR through the vector, so that any
; number works without changing code. cpu_registers: ax 0, bx 2, cx 4,
; dx 6, si 8, di 10, ds 12, es 14, flags 16. Called from 32-bit code in
; real mode: arguments at [esp+4] and [esp+8], a 4-byte return address.
        bits    16
        cpu     386
        global  real_pc_interrupt
        extern  real_pc_call_count

        section .text
real_pc_interrupt:
        push    ebp
        push    ebx
        push    esi
        push    edi                     ; number at [esp+20], registers at [esp+24]
        inc     dword [cs:real_pc_call_count]
        movzx   ebx, byte [esp+20]
        xor     ax, ax
        mov     es, ax
        push    dword [es:ebx*4]        ; the handler's address
        mov     ebp, [esp+28]
        push    ebp                     ; [esp] registers, [esp+4] handler
        mov     ax, [ds:ebp+0]
        mov     bx, [ds:ebp+2]
        mov     cx, [ds:ebp+4]
        mov     dx, [ds:ebp+6]
        mov     si, [ds:ebp+8]
        mov     di, [ds:ebp+10]
        mov     es, [ds:ebp+14]
        push    word [ds:ebp+12]
        bt      word [ds:ebp+16], 0     ; the carry flag as asked
        pop     ds
        pushf
        cli
        call    far [ss:esp+6]          ; the handler's IRET takes the FLAGS
        pushf
        push    ds                      ; [esp] ds, [esp+2] flags, [esp+4] registers
        push    ax
        mov     ax, cs
        mov     ds, ax
        pop     ax
        mov     ebp, [ss:esp+4]
        mov     [ds:ebp+0], ax
        mov     [ds:ebp+2], bx
        mov     [ds:ebp+4], cx
        mov     [ds:ebp+6], dx
        mov     [ds:ebp+8], si
        mov     [ds:ebp+10], di
        mov     [ds:ebp+14], es
        pop     word [ds:ebp+12]
        pop     word [ds:ebp+16]
        add     esp, 8
        mov     ax, cs
        mov     es, ax
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        o32 ret

        section .note.GNU-stack noalloc noexec nowrite progbits
