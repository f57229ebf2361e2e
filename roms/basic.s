; Ombrix language ROM (basic.rom, 16 KB at $8000).
;
; Fills the BASIC slot so that the machine has a language ROM with a valid
; header. The Ombrix start-up OS reads its title; it does not enter it. An
; OS that does enter it finds a language that only waits.

.code

header:
        jmp language            ; language entry
        jmp service             ; service entry
        .byte $C2               ; type: service entry, language, 6502 code
        .byte copyright - header
        .byte 1                 ; version
title:  .byte "Ombrix free ROM", 0
        .byte "0.1"
copyright:
        .byte 0, "(C) Ombrix developers", 0

; Service calls: none is claimed (A returned unchanged).
service:
        rts

; Language entry: nothing to run, so wait with interrupts on.
language:
        cli
@idle:  jmp @idle
