; The real PC's start-up of QUELOR.EXE. DOS enters with CS = SS = the load
; segment (the "base", where offset 0 of the image lies), SP = the stack
; top, DS = ES = the program segment prefix. The program's code is 32-bit
; code run in real mode: every pointer is a 32-bit offset from base*16, so
; DS, ES, FS, GS and SS get 4 GiB limits through a moment in protected mode
; ("unreal" mode). Steps: a 386 or later, not virtual-8086 mode (else one
; line and exit status 2, before anything else), the mode switch, the fault
; handlers that renew it, INT 23h and 24h, clearing .bss, constructors, and
; the C library's start.
        bits    16
        cpu     8086

        extern  dos_c_start, real_pc_exit_request
        extern  __bss_start, __low_bss_end, __high_bss_start, __bss_end
        extern  __init_array_start, __init_array_end
        global  real_pc_entry, real_pc_base_linear, real_pc_release
        global  real_pc_call_count, real_pc_critical_error

        section .text.entry progbits alloc exec nowrite align=16
real_pc_entry:
        mov     bx, ds                  ; the program segment prefix
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     [psp_segment], bx
        ; An 8086 keeps FLAGS bits 12-15 set; a 286 in real mode keeps
        ; them clear.
        pushf
        pop     cx
        mov     ax, cx
        and     ax, 0FFFh
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h
        je      not_386
        mov     ax, cx
        or      ax, 0F000h
        push    ax
        popf
        pushf
        pop     ax
        push    cx
        popf
%ifdef PRETEND_OLD_CPU
        xor     ax, ax                  ; a test build: as if on a 286
%endif
        test    ax, 0F000h
        jz      not_386
        cpu     386
        ; In virtual-8086 mode the switch cannot be made (SMSW is allowed
        ; there and shows the protection bit).
        smsw    ax
%ifdef PRETEND_V86
        or      al, 1                   ; a test build: as if in V86 mode
%endif
        test    al, 1
        jnz     in_v86

        mov     ax, cs
        mov     [base_segment], ax
        movzx   eax, ax
        shl     eax, 4
        mov     [real_pc_base_linear], eax
        cli
        call    enter_unreal
        sti
        movzx   esp, sp                 ; the high half of ESP stays 0
        call    hook_vectors

        ; Clear .bss (DOS does not): below the stack, and above 64 KiB.
        cld
        xor     eax, eax
        mov     edi, __bss_start
        mov     ecx, __low_bss_end
        sub     ecx, edi
        shr     ecx, 2
        a32 rep stosd
        mov     edi, __high_bss_start
        mov     ecx, __bss_end
        sub     ecx, edi
        shr     ecx, 2
        a32 rep stosd

        mov     esi, __init_array_start
.constructor:
        cmp     esi, __init_array_end
        jae     .start
        push    esi
        mov     eax, [esi]
        call    eax
        pop     esi
        add     esi, 4
        jmp     .constructor
.start:
        movzx   eax, word [psp_segment]
        push    eax
        call    dword dos_c_start       ; never returns
.halt:  jmp     .halt

        cpu     8086
not_386:
        mov     dx, message_386
        jmp     short refuse
in_v86:
        mov     dx, message_v86
refuse:
        mov     ah, 09h
        int     21h
        mov     ax, 4C02h
        int     21h
        cpu     386

; INT 0Ch and 0Dh (stack and general faults, shared with IRQ 4 and 5) renew
; the limits when something outside the program (a BIOS block move, a
; memory manager's copy) has set them back to 64 KiB, and retry; INT 23h
; (Ctrl-Break) ends the program through its exit; INT 24h (critical error)
; answers Fail, so that the call reports an error to the program. DOS puts
; 23h and 24h back itself at the end; 0Ch and 0Dh are put back by
; real_pc_release.
hook_vectors:
        push    es
        xor     ax, ax
        mov     es, ax
        cli
        mov     eax, [es:0Ch*4]
        mov     [cs:old_int0c], eax
        mov     eax, [es:0Dh*4]
        mov     [cs:old_int0d], eax
        mov     word [es:0Ch*4], fault_0c
        mov     [es:0Ch*4+2], cs
        mov     word [es:0Dh*4], fault_0d
        mov     [es:0Dh*4+2], cs
        mov     word [es:23h*4], break_handler
        mov     [es:23h*4+2], cs
        mov     word [es:24h*4], critical_error_handler
        mov     [es:24h*4+2], cs
        mov     byte [cs:hooked], 1
        sti
        pop     es
        ret

; extern "C" void real_pc_release(): the fault vectors as they were.
real_pc_release:
        cmp     byte [cs:hooked], 0
        je      .done
        push    es
        push    eax
        xor     ax, ax
        mov     es, ax
        cli
        mov     eax, [cs:old_int0c]
        mov     [es:0Ch*4], eax
        mov     eax, [cs:old_int0d]
        mov     [es:0Dh*4], eax
        mov     byte [cs:hooked], 0
        sti
        pop     eax
        pop     es
.done:  o32 ret

; Notes that a critical error was answered, so that the failed call is
; told apart from a file that is not there (a DOS may report the failure as
; "path not found").
critical_error_handler:
        mov     byte [cs:real_pc_critical_error], 1
        mov     al, 3                   ; Fail
        iret

; DOS calls INT 23h on the program's own stack, inside one of its calls;
; the handler may use DOS and need not return.
break_handler:
        mov     ax, [cs:base_segment]
        mov     ds, ax
        mov     es, ax
        movzx   esp, sp
        call    dword real_pc_exit_request ; never returns

%include "unreal.inc"

psp_segment     dw      0
hooked          db      0
real_pc_critical_error db 0

message_386:
        db      "QUELOR needs a 386 or later processor.", 13, 10, "$"
message_v86:
        db      "QUELOR cannot run in virtual-8086 mode: start DOS without a memory manager.", 13, 10, "$"

        section .note.GNU-stack noalloc noexec nowrite progbits
