; A sideways ROM of our own, a language with a service entry: *HELP prints
; its title, *TOOLHI prints "HELLO FROM TOOL", *OLANG enters it as the
; language, which prints "OMBRIX LANGUAGE" and waits.

OSASCI   = $FFE3
OSNEWL   = $FFE7
OSBYTE   = $FFF4
ROM_SELF = $F4          ; the operating system's copy of the paged ROM
COMMAND  = $F2          ; (COMMAND),Y: the command line of a service call

.segment "CODE"
header:
    jmp language
    jmp service
    .byte $C2           ; a language and a service entry, 6502 code
    .byte copyright - header
    .byte 1
title:
    .byte "OMBRIX TOOL", 0
    .byte "1.00"
copyright:
    .byte 0, "(C)Ombrix", 0

service:
    cmp #9
    beq help
    cmp #4
    beq command
    rts

; *HELP: the title on a line of its own; the call stays unclaimed, so every
; ROM answers.
help:
    pha
    txa
    pha
    tya
    pha
    jsr OSNEWL
    ldx #0
@print:
    lda title,x
    beq @done
    jsr OSASCI
    inx
    bne @print
@done:
    jsr OSNEWL
    pla
    tay
    pla
    tax
    pla
    rts

; An unrecognised command: ours are claimed (A = 0 on return).
command:
    pha
    txa
    pha
    tya
    pha
    ldx #hiName - names
    jsr match
    bcs hello
    tsx
    lda $0101,x         ; the Y the call came with
    tay
    ldx #langName - names
    jsr match
    bcs enter
    pla
    tay
    pla
    tax
    pla
    rts

hello:
    ldx #0
@print:
    lda helloText,x
    beq @done
    jsr OSASCI
    inx
    bne @print
@done:
    pla
    tay
    pla
    tax
    pla
    lda #0
    rts

enter:
    pla
    pla
    pla
    ldx ROM_SELF
    lda #$8E            ; enter language ROM X: does not return
    jmp OSBYTE

; The command at (COMMAND),Y against the name at names+X: carry set when it
; matches and the command ends there.
match:
@next:
    lda names,x
    beq @end
    cmp (COMMAND),y
    bne @no
    inx
    iny
    bne @next
@end:
    lda (COMMAND),y
    cmp #13
    beq @yes
    cmp #' '
    beq @yes
@no:
    clc
    rts
@yes:
    sec
    rts

language:
    cli
    ldx #$FF
    txs
    ldx #0
@print:
    lda languageText,x
    beq @wait
    jsr OSASCI
    inx
    bne @print
@wait:
    jmp @wait

names:
hiName:
    .byte "TOOLHI", 0
langName:
    .byte "OLANG", 0
helloText:
    .byte "HELLO FROM TOOL", 13, 0
languageText:
    .byte "OMBRIX LANGUAGE", 13, 0
