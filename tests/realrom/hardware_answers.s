; What a program reads back from the hardware, called with CALL &2000 from
; BASIC on the real operating system. With interrupts off it reads the
; keyboard page, an empty sideways slot, and the cassette data register after
; writing to it in cassette input and output mode, then puts back what the
; OS had and returns. Results at RESULTS:
;   +0, +1  LDA &BFFF (no column), LDA &8000 (every column) with the
;           keyboard paged
;   +2..+4  LDA &8000, &BFFF, &9A5C with empty page 6 selected
;   +5, +6  LDA &FE04 after STA &FE04 of &5A, then &A5, in cassette input mode
;   +7, +8  the same in cassette output mode
;   +9      &FF: done

.include "electron.inc"

RESULTS    = $70
OS_CONTROL = $0282          ; the OS's copy of MISC_CONTROL
OS_ROM     = $F4            ; the OS's copy of the paged ROM
COMMS_BITS = $06            ; MISC_CONTROL bits 1-2: 0 cassette input, 4 output
EMPTY_PAGE = 6

.segment "CODE"
        php
        sei
        lda #PAGE_KEYBOARD
        sta ROM_PAGE
        lda $BFFF
        sta RESULTS+0
        lda $8000
        sta RESULTS+1

        lda #PAGE_UNLOCK        ; past the lock on pages 0-7
        sta ROM_PAGE
        lda #EMPTY_PAGE
        sta ROM_PAGE
        lda $8000
        sta RESULTS+2
        lda $BFFF
        sta RESULTS+3
        lda $9A5C
        sta RESULTS+4
        lda OS_ROM
        sta ROM_PAGE

        lda OS_CONTROL
        and #<~COMMS_BITS       ; cassette input
        sta MISC_CONTROL
        lda #$5A
        sta CASSETTE_DATA
        lda CASSETTE_DATA
        sta RESULTS+5
        lda #$A5
        sta CASSETTE_DATA
        lda CASSETTE_DATA
        sta RESULTS+6

        lda OS_CONTROL
        and #<~COMMS_BITS
        ora #$04                ; cassette output
        sta MISC_CONTROL
        lda #$5A
        sta CASSETTE_DATA
        lda CASSETTE_DATA
        sta RESULTS+7
        lda #$A5
        sta CASSETTE_DATA
        lda CASSETTE_DATA
        sta RESULTS+8

        lda OS_CONTROL
        sta MISC_CONTROL
        lda #$FF
        sta RESULTS+9
        plp
        rts
