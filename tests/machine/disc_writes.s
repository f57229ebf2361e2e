; Writes sector 1 of track 0 of a DFS disc in drive 0 whenever asked: it
; waits for a non-zero byte at TRIGGER, fills the sector with that byte,
; writes it (the status after the command goes to STATUS), counts the write
; at WRITES and clears TRIGGER. Between writes it only polls TRIGGER, so the
; machine changes nothing while nobody asks.

.include "electron.inc"

FDC_LATCH   = $FCC0
FDC_COMMAND = $FCC4         ; read: status
FDC_SECTOR  = $FCC6
FDC_DATA    = $FCC7

CMD_RESTORE = $00
CMD_WRITE   = $A0

TRIGGER   = $80
WRITES    = $81
STATUS    = $82
WRITE_BUF = $0500

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$30                ; screen mode 6
    sta MISC_CONTROL
    lda #0
    sta TRIGGER
    sta WRITES
    sta STATUS
    lda #$09                ; drive 0, side 0, single density
    sta FDC_LATCH
    lda #CMD_RESTORE
    sta FDC_COMMAND
restore_wait:
    lda FDC_COMMAND
    lsr a
    bcs restore_wait

idle:
    lda TRIGGER
    beq idle
    ldx #0
fill:
    sta WRITE_BUF,x
    inx
    bne fill
    lda #1
    sta FDC_SECTOR
    lda #CMD_WRITE
    sta FDC_COMMAND
    ldy #0
write_poll:
    lda FDC_COMMAND
    tax
    and #$02
    beq write_idle
    lda WRITE_BUF,y
    sta FDC_DATA
    iny
    jmp write_poll
write_idle:
    txa
    and #$01
    bne write_poll
    stx STATUS
    inc WRITES
    lda #0
    sta TRIGGER
    jmp idle

ignore:
    rti

.segment "VECTORS"
    .word ignore, reset, ignore
