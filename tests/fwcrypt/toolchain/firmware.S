; A small firmware for the toolchain test images, linked at 0x2400: a jump
; over the identity block, an endless loop, then the payload (payload.bin on
; the assembler's include path: the bytes from 0x2400 on, of which the first
; 0xB0 are this code's place).
        .section .text
        .global main
        rjmp    main
        .org    0xAB
        .byte   0x85, 2, 1      ; device code, firmware version 2.1
        .balign 2
main:   rjmp    main
        .balign 16
        .incbin "payload.bin", 0xB0
