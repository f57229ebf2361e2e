; For the tape's state chunks: with the motor on in cassette input mode, the
; processor reads the cassette data register over and over, so the chunks
; arrive while an access to it is in progress. A chunk 0x0400 sends it to
; `restored`, which stores A and X where the test looks.

.include "electron.inc"

        .segment "CODE"
reset:
        sei
        ldx #$FF
        txs
        lda #$40                ; cassette input, motor on
        sta MISC_CONTROL
@loop:  lda CASSETTE_DATA
        ldx CASSETTE_DATA
        jmp @loop

        .res $100 - (* - reset), $EA
restored:                       ; $C100
        sta $90
        stx $91
        lda #$5A
        sta $92
@spin:  jmp @spin

nmi:
irq:    rti

        .segment "VECTORS"
        .word nmi
        .word reset
        .word irq
