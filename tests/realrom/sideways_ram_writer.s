; Called from BASIC at $2000: pages ROM 6 in as a program does (through
; page 12, past the lock that BASIC's page holds), writes a pattern into it,
; reads three bytes back into $70-$72 and pages BASIC in again. $79 = $FF
; when done.

ROM_PAGE = $FE05
ROM_SELF = $F4

.segment "CODE"
    sei
    lda ROM_SELF
    pha
    lda #12
    sta ROM_PAGE
    lda #6
    sta ROM_SELF
    sta ROM_PAGE
    ldx #0
@write:
    txa
    eor #$5A
    sta $8000,x
    inx
    bne @write
    lda #$C3
    sta $BFFF
    lda $8000
    sta $70
    lda $80FF
    sta $71
    lda $BFFF
    sta $72
    pla
    sta ROM_SELF
    sta ROM_PAGE
    cli
    lda #$FF
    sta $79
    rts
