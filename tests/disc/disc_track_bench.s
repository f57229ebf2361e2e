; For the disc-controller benchmark: reads every sector of track 0 of a
; double-density disc, one read command each in a tight polling loop, for
; ever, counting whole tracks in TRACKS (16 bits) and sectors that did not
; read cleanly in ERRORS.

.include "electron.inc"

FDC_LATCH   = $FCC0
FDC_COMMAND = $FCC4
FDC_SECTOR  = $FCC6
FDC_DATA    = $FCC7

TRACKS = $80
ERRORS = $82
BUFFER = $0400

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$30                ; screen mode 6
    sta MISC_CONTROL
    lda #0
    sta TRACKS
    sta TRACKS+1
    sta ERRORS
    lda #$01                ; drive 0, side 0, double density
    sta FDC_LATCH
    lda #$00                ; restore
    sta FDC_COMMAND
restore:
    lda FDC_COMMAND
    lsr a
    bcs restore

track:
    ldx #0
sector:
    stx FDC_SECTOR
    lda #$80
    sta FDC_COMMAND
    ldy #0
poll:
    lda FDC_COMMAND
    and #$02
    beq idle
    lda FDC_DATA
    sta BUFFER,y
    iny
    jmp poll
idle:
    lda FDC_COMMAND
    lsr a
    bcs poll
    and #$0E                ; lost data, CRC, not found (shifted)
    beq clean
    inc ERRORS
clean:
    inx
    cpx #16
    bne sector
    inc TRACKS
    bne track
    inc TRACKS+1
    jmp track

ignore:
    rti

.segment "VECTORS"
    .word ignore, reset, ignore
