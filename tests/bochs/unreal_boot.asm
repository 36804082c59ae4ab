; A boot floppy that runs QUELOR.EXE's mode switch (src/realpc/unreal.inc)
; on a CPU that enforces real-mode segment limits, without DOS, and reports
; through port E9h: a boot sector loads the test to 1000:0000, the base.
; The steps: an access above 64 KiB faults before the switch; after it,
; every segment register reaches 4 GiB (plain moves, string instructions
; with 32-bit addressing, the stack); when limits are set back to 64 KiB
; behind the program, the fault handler renews them and the access
; succeeds; a genuine fault is passed on to the previous handler.
        bits    16
        cpu     386
BASE    equ     1000h
PAYLOAD_SECTORS equ 8

        section boot start=0 vstart=7C00h
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        mov     ax, BASE
        mov     es, ax
        xor     bx, bx
        mov     ax, 0200h + PAYLOAD_SECTORS
        mov     cx, 0002h               ; cylinder 0, sector 2
        xor     dh, dh                  ; head 0; DL: the boot drive
        int     13h
        jmp     BASE:test_start
        times   510 - ($ - $$) db 0
        dw      0AA55h

        section payload follows=boot vstart=0
test_start:
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 0FFF0h
        mov     [base_segment], ax
        movzx   eax, ax
        shl     eax, 4
        mov     [real_pc_base_linear], eax
        mov     si, text_start
        call    print
        call    hook_test_handler

        ; 1. Before the switch an access above 64 KiB faults.
        mov     byte [seen], 0
        mov     word [recover], .after_first
        mov     eax, [dword 20000h]
.after_first:
        cmp     byte [seen], 1
        jne     fail_no_limits
        mov     si, text_enforced
        call    print

        ; 2. After it, every way of addressing reaches far.
        cli
        call    enter_unreal
        sti
        mov     word [recover], fail_fault
        mov     byte [seen], 0
        mov     edi, 20000h
        mov     ecx, 1024
        mov     eax, 13572468h
.fill:  mov     [edi], eax
        add     eax, 9E3779B9h
        add     edi, 4
        loop    .fill
        mov     esi, 20000h             ; a copy with string instructions
        mov     edi, 28000h
        mov     ecx, 1024
        cld
        a32 rep movsd
        mov     esi, 20000h
        mov     ebp, 28000h             ; [ebp] goes through SS
        mov     ebx, [real_pc_base_linear]
        add     ebx, 28000h             ; FS is 0: the linear address
        mov     ecx, 1024
.compare:
        mov     eax, [esi]
        cmp     eax, [es:esi + 8000h]
        jne     fail_compare
        cmp     eax, [ebp]
        jne     fail_compare
        cmp     eax, [fs:ebx]
        jne     fail_compare
        add     esi, 4
        add     ebp, 4
        add     ebx, 4
        loop    .compare
        mov     si, text_flat
        call    print

        ; 3. Limits set back behind the program are renewed by the handler.
        xor     ax, ax
        mov     es, ax
        mov     eax, [es:0Dh*4]
        mov     [old_int0d], eax
        mov     eax, [es:0Ch*4]
        mov     [old_int0c], eax
        cli
        mov     word [es:0Ch*4], fault_0c
        mov     [es:0Ch*4+2], cs
        mov     word [es:0Dh*4], fault_0d
        mov     [es:0Dh*4+2], cs
        sti
        mov     ax, cs
        mov     es, ax
        cli
        call    set_small_limits
        sti
        mov     byte [seen], 0
        mov     eax, [dword 20000h]
        cmp     eax, 13572468h
        jne     fail_compare
        cli
        call    set_small_limits
        sti
        mov     ebp, 20000h             ; and a stack fault
        mov     eax, [ebp]
        cmp     eax, 13572468h
        jne     fail_compare
        cmp     byte [seen], 0
        jne     fail_fault
        mov     si, text_renewed
        call    print

        ; 4. A genuine fault (past 4 GiB) goes on to the previous handler.
        mov     word [recover], .after_genuine
        mov     eax, [dword 0FFFFFFFEh]
.after_genuine:
        cmp     byte [seen], 1
        jne     fail_genuine
        mov     si, text_genuine
        call    print
        mov     si, text_passed
        call    print
        jmp     power_off

fail_no_limits:
        mov     si, text_no_limits
        jmp     short fail
fail_fault:
        mov     si, text_fault
        jmp     short fail
fail_compare:
        mov     si, text_compare
        jmp     short fail
fail_genuine:
        mov     si, text_not_passed
fail:   call    print
power_off:
        mov     dx, 8900h
        mov     si, text_shutdown
.next:  mov     al, [cs:si]
        cmp     al, 0
        je      .halt
        out     dx, al
        inc     si
        jmp     .next
.halt:  cli
        hlt
        jmp     .halt

; The test's own handler for faults it expects: notes the fault and goes
; on at [recover].
test_handler:
        push    bp
        mov     bp, sp
        mov     byte [cs:seen], 1
        push    ax
        mov     ax, [cs:recover]
        mov     [ss:bp+2], ax
        pop     ax
        pop     bp
        iret

hook_test_handler:
        push    es
        xor     ax, ax
        mov     es, ax
        cli
        mov     word [es:0Ch*4], test_handler
        mov     [es:0Ch*4+2], cs
        mov     word [es:0Dh*4], test_handler
        mov     [es:0Dh*4+2], cs
        sti
        pop     es
        ret

; What a BIOS block move leaves behind: every data segment register with a
; 64 KiB limit, the real-mode values back in place. Interrupts off.
set_small_limits:
        push    eax
        mov     eax, [cs:real_pc_base_linear]
        add     eax, small_gdt
        mov     [cs:small_gdt_pointer + 2], eax
        o32 lgdt [cs:small_gdt_pointer]
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        jmp     short .protected
.protected:
        mov     ax, 8
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        mov     eax, cr0
        and     al, 0FEh
        mov     cr0, eax
        jmp     short .real
.real:  mov     ax, [cs:base_segment]
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        xor     ax, ax
        mov     fs, ax
        mov     gs, ax
        pop     eax
        ret

; SI: a NUL-terminated text for port E9h.
print:  push    ax
.next:  mov     al, [cs:si]
        cmp     al, 0
        je      .done
        out     0E9h, al
        inc     si
        jmp     .next
.done:  pop     ax
        ret

%include "unreal.inc"

        align   8
small_gdt:
        dq      0
        dw      0FFFFh, 0               ; limit 64 KiB, byte granularity
        db      0, 92h, 00h, 0
small_gdt_pointer:
        dw      15
        dd      0
seen            db      0
recover         dw      0
text_start      db      "unreal boot test", 10, 0
text_enforced   db      "limits are enforced before the switch", 10, 0
text_flat       db      "DS, ES, FS and SS reach above 64 KiB", 10, 0
text_renewed    db      "limits set back are renewed by the fault handlers", 10, 0
text_genuine    db      "a genuine fault goes on to the previous handler", 10, 0
text_passed     db      "UNREAL BOOT TEST PASSED", 10, 0
text_no_limits  db      "FAIL: no fault above 64 KiB before the switch", 10, 0
text_fault      db      "FAIL: an access faulted after the switch", 10, 0
text_compare    db      "FAIL: a far access read what was not written", 10, 0
text_not_passed db      "FAIL: a genuine fault was not passed on", 10, 0
text_shutdown   db      "Shutdown", 0
        times   PAYLOAD_SECTORS * 512 - ($ - $$) db 0
