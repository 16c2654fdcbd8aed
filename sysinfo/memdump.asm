; The memory-dump program: a 16-bit real-mode MZ executable that copies blocks of conventional
; memory into files. Built with `nasm -f bin`; the MZ header is written here by hand so that the
; file is exactly FILE_SIZE bytes and needs no linker.
;
; Command line: groups of four parameters, segment offset count filename. Numbers are 16-bit,
; decimal or "$"-prefixed hexadecimal. Groups run in order; a group whose numbers do not parse
; or whose name is empty ends the work, and a parameter count that is not a multiple of four
; leaves its remainder unused. A name without "\" and ":" is placed in the directory of this
; program's own file. Each file is created (or truncated), count bytes from segment:offset are
; written and the file is closed. A create, write or close failure ends the program with
; "Runtime error N" and exit code N (the DOS error code; 101 for a short write); otherwise the
; exit code is 0.

bits 16
cpu 8086

FILE_SIZE   equ 4080
HEADER_SIZE equ 32
IMAGE_SIZE  equ FILE_SIZE - HEADER_SIZE
STACK_SIZE  equ 1024
MAX_ARGS    equ 64
PATH_MAX    equ 256
ERR_SHORT_WRITE equ 101

; ---------------------------------------------------------------------------------------------
section header start=0

        db      'MZ'
        dw      FILE_SIZE % 512                 ; bytes in the last page
        dw      (FILE_SIZE + 511) / 512         ; pages
        dw      0                               ; relocations
        dw      HEADER_SIZE / 16                ; header paragraphs
        dw      (BSS_END - IMAGE_SIZE + 15) / 16 ; minimum extra paragraphs: data and stack
        dw      0xFFFF                          ; maximum extra paragraphs
        dw      0                               ; SS, relative to the image
        dw      STACK_TOP                       ; SP
        dw      0                               ; checksum
        dw      start                           ; IP
        dw      0                               ; CS, relative to the image
        dw      0x1C                            ; relocation table (empty)
        dw      0                               ; overlay
        times HEADER_SIZE - ($ - $$) db 0

; ---------------------------------------------------------------------------------------------
section code follows=header vstart=0

start:
        mov     ax, cs
        mov     ds, ax                          ; code, data and stack share one segment
        mov     [psp_seg], es
        cld
        call    find_own_dir
        call    split_params

        mov     ax, [argc]
        shr     ax, 1
        shr     ax, 1
        mov     [groups], ax
        xor     ax, ax
        mov     [arg_index], ax

next_group:
        cmp     word [groups], 0
        je      finish
        dec     word [groups]

        call    take_arg
        call    parse_number
        jc      finish
        mov     [dump_seg], ax
        call    take_arg
        call    parse_number
        jc      finish
        mov     [dump_off], ax
        call    take_arg
        call    parse_number
        jc      finish
        mov     [dump_count], ax
        call    take_arg
        cmp     byte [si], 0
        je      finish
        call    build_path
        jc      path_too_long

        mov     ah, 0x3C                        ; create or truncate
        xor     cx, cx
        mov     dx, path
        int     0x21
        jc      io_error
        mov     [handle], ax

        mov     bx, ax
        mov     cx, [dump_count]
        mov     dx, [dump_off]
        push    ds
        mov     ds, [dump_seg]
        mov     ah, 0x40                        ; write from segment:offset
        int     0x21
        pop     ds
        jc      io_error
        cmp     ax, [dump_count]
        jb      short_write

        mov     ah, 0x3E
        mov     bx, [handle]
        int     0x21
        jc      io_error
        jmp     next_group

finish:
        mov     ax, 0x4C00
        int     0x21

short_write:
        mov     ax, ERR_SHORT_WRITE
        jmp     io_error
path_too_long:
        mov     ax, 3                           ; path not found
io_error:
        push    ax
        mov     dx, msg_error
        call    print_asciiz
        pop     ax
        push    ax
        call    print_decimal
        mov     dx, msg_crlf
        call    print_asciiz
        pop     ax
        mov     ah, 0x4C
        int     0x21

; SI := the next parameter (an empty one once the list is used up).
take_arg:
        mov     bx, [arg_index]
        inc     word [arg_index]
        mov     si, empty
        cmp     bx, [argc]
        jae     .done
        shl     bx, 1
        mov     si, [argv + bx]
.done:
        ret

; Parses the zero-terminated text at SI as a 16-bit number: decimal digits, or "$" and
; hexadecimal digits. AX := the value; CF set when it is empty, has another character or
; does not fit 16 bits.
parse_number:
        xor     ax, ax
        mov     cx, 10
        cmp     byte [si], '$'
        jne     .first
        inc     si
        mov     cx, 16
.first:
        cmp     byte [si], 0
        je      .bad
.loop:
        mov     bl, [si]
        or      bl, bl
        jz      .ok
        inc     si
        cmp     bl, '0'
        jb      .bad
        cmp     bl, '9'
        ja      .letter
        sub     bl, '0'
        jmp     .digit
.letter:
        cmp     cx, 16
        jne     .bad
        or      bl, 0x20                        ; lower case
        cmp     bl, 'a'
        jb      .bad
        cmp     bl, 'f'
        ja      .bad
        sub     bl, 'a' - 10
.digit:
        xor     bh, bh
        mul     cx                              ; DX:AX := AX * base
        jc      .bad
        add     ax, bx
        jc      .bad
        jmp     .loop
.ok:
        clc
        ret
.bad:
        stc
        ret

; path := own_dir + name at SI when the name holds neither "\" nor ":", else the name itself.
; CF set when the result would not fit.
build_path:
        mov     di, si
.scan:
        mov     al, [di]
        or      al, al
        jz      .bare
        inc     di
        cmp     al, '\'
        je      .qualified
        cmp     al, ':'
        je      .qualified
        jmp     .scan
.bare:
        push    si
        mov     si, own_dir
        mov     di, path
        call    copy_part
        pop     si
        jc      .fail
        jmp     .name
.qualified:
        mov     di, path
.name:
        call    copy_part
        jc      .fail
        mov     byte [di], 0
        clc
.fail:
        ret

; Copies the zero-terminated text at SI to DI (without the zero), keeping within path;
; CF set when it would not fit.
copy_part:
.loop:
        mov     al, [si]
        or      al, al
        jz      .ok
        cmp     di, path + PATH_MAX - 1
        jae     .full
        mov     [di], al
        inc     si
        inc     di
        jmp     .loop
.ok:
        clc
        ret
.full:
        stc
        ret

; own_dir := the directory part of this program's path from the end of its environment
; (DOS 3 and later), including the final "\" or ":"; empty when the path is not there.
find_own_dir:
        mov     byte [own_dir], 0
        mov     es, [psp_seg]
        mov     ax, [es:0x2C]
        or      ax, ax
        jz      .done
        mov     es, ax
        xor     bx, bx
.vars:                                          ; skip NAME=value strings up to the empty one
        cmp     byte [es:bx], 0
        je      .end_vars
.var:
        inc     bx
        cmp     bx, 0x7FF0
        jae     .done
        cmp     byte [es:bx - 1], 0
        jne     .var
        jmp     .vars
.end_vars:
        inc     bx
        cmp     word [es:bx], 1                 ; count of strings that follow
        jb      .done
        add     bx, 2
        mov     di, own_dir
        mov     dx, di                          ; just past the last separator seen
.copy:
        mov     al, [es:bx]
        or      al, al
        jz      .cut
        cmp     di, own_dir + PATH_MAX - 1
        jae     .cut
        mov     [di], al
        inc     di
        inc     bx
        cmp     al, '\'
        je      .sep
        cmp     al, ':'
        jne     .copy
.sep:
        mov     dx, di
        jmp     .copy
.cut:
        mov     di, dx
        mov     byte [di], 0
.done:
        push    ds
        pop     es
        ret

; Splits the command tail at blanks and control characters into zero-terminated parameters.
split_params:
        push    ds
        mov     es, [psp_seg]
        xor     cx, cx
        mov     cl, [es:0x80]
        cmp     cl, 127
        jbe     .len_ok
        mov     cl, 127
.len_ok:
        push    ds
        push    es
        pop     ds
        pop     es                              ; DS = PSP, ES = ours
        mov     si, 0x81
        mov     di, tail
        rep     movsb
        xor     al, al
        stosb
        pop     ds
        push    ds
        pop     es

        mov     word [argc], 0
        mov     si, tail
.skip:
        mov     al, [si]
        or      al, al
        jz      .done
        cmp     al, ' '
        ja      .start
        inc     si
        jmp     .skip
.start:
        mov     bx, [argc]
        cmp     bx, MAX_ARGS
        jae     .done
        shl     bx, 1
        mov     [argv + bx], si
        inc     word [argc]
.word:
        inc     si
        mov     al, [si]
        or      al, al
        jz      .done
        cmp     al, ' '
        ja      .word
        mov     byte [si], 0
        inc     si
        jmp     .skip
.done:
        ret

print_asciiz:                                   ; DX: zero-terminated text, to standard output
        mov     si, dx
        xor     cx, cx
.len:
        cmp     byte [si], 0
        je      .write
        inc     si
        inc     cx
        jmp     .len
.write:
        mov     ah, 0x40
        mov     bx, 1
        int     0x21
        ret

print_decimal:                                  ; AX in decimal
        mov     di, number_end
        mov     byte [di], 0
        mov     cx, 10
.digit:
        xor     dx, dx
        div     cx
        add     dl, '0'
        dec     di
        mov     [di], dl
        or      ax, ax
        jnz     .digit
        mov     dx, di
        jmp     print_asciiz

msg_error       db      'Runtime error ', 0
msg_crlf        db      13, 10, 0
empty           db      0

        times IMAGE_SIZE - ($ - $$) db 0

; ---------------------------------------------------------------------------------------------
; Uninitialised data and the stack, beyond the file's image.
absolute IMAGE_SIZE

psp_seg         resw    1
argc            resw    1
arg_index       resw    1
groups          resw    1
dump_seg        resw    1
dump_off        resw    1
dump_count      resw    1
handle          resw    1
argv            resw    MAX_ARGS
tail            resb    130
own_dir         resb    PATH_MAX
path            resb    PATH_MAX
number          resb    6
number_end      resb    1
                alignb  2
stack           resb    STACK_SIZE
STACK_TOP:
BSS_END:
