; Echoes the keyboard matrix into RAM: pages the keyboard in, then scans the
; fourteen columns over and over and, for every column whose rows changed,
; appends (column, rows) to a log from 0x1000; the word at 0x70 points past
; the last entry. The byte at 0xFFF0 of the image is written to 0xFE07 first:
; the test patches it to 0x80 to light the CAPS LOCK LED.

        .setcpu "6502"

ptr     = $70           ; next free log byte
last    = $80           ; 14 bytes: the rows last seen in each column
LOG     = $1000

        .segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda capsLed             ; patched by the test: 0x80 lights CAPS LOCK
        sta $FE07
        lda #$08                ; ROM page 8: the keyboard
        sta $FE05
        lda #<LOG
        sta ptr
        lda #>LOG
        sta ptr+1
        ldx #13
        lda #0
clear:
        sta last,x
        dex
        bpl clear
scan:
        ldx #13
column:
        lda addressLow,x        ; the column's address has its bit low
        sta $02
        lda addressHigh,x
        sta $03
        ldy #0
        lda ($02),y
        and #$0F
        cmp last,x
        beq same
        sta last,x
        pha
        txa
        sta (ptr),y
        iny
        pla
        sta (ptr),y
        lda ptr
        clc
        adc #2
        sta ptr
        bcc same
        inc ptr+1
        lda ptr+1
        cmp #$80
        bne same
        lda #>LOG               ; full: start again rather than overrun RAM
        sta ptr+1
same:
        dex
        bpl column
        jmp scan

nmi:
irq:
        rti

        .segment "RODATA"
addressLow:
        .repeat 14, c
        .byte <($BFFF & ~(1 << c))
        .endrepeat
addressHigh:
        .repeat 14, c
        .byte >($BFFF & ~(1 << c))
        .endrepeat

        .segment "CAPS"
capsLed:
        .byte $00

        .segment "VECTORS"
        .word nmi, reset, irq
