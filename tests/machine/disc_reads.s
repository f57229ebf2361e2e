; Reads the sectors of a DFS disc one after another, pausing about a third
; of a second between reads, and shows each on the mode 6 screen: the
; controller is busy for a read and idle between reads, as under a filing
; system loading a file a sector at a time. It starts after a second's
; pause, before which the controller has done nothing.

.include "electron.inc"

FDC_LATCH   = $FCC0
FDC_COMMAND = $FCC4         ; read: status
FDC_SECTOR  = $FCC6
FDC_DATA    = $FCC7

CMD_RESTORE = $00
CMD_READ    = $80

SECTOR   = $70              ; the sector read next, 0-9 of track 0
SCREEN   = $72              ; where it is shown (low, high)
READS    = $74              ; reads done

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$30                ; screen mode 6
    sta MISC_CONTROL
    lda #0
    sta SECTOR
    sta READS
    sta SCREEN
    lda #$60
    sta SCREEN+1
    ldx #6
    jsr pause
    lda #$09                ; drive 0, side 0, single density
    sta FDC_LATCH
    lda #CMD_RESTORE
    sta FDC_COMMAND
restore_wait:
    lda FDC_COMMAND
    lsr a
    bcs restore_wait

next:
    lda SECTOR
    sta FDC_SECTOR
    lda #CMD_READ
    sta FDC_COMMAND
    ldy #0
read_poll:
    lda FDC_COMMAND
    tax
    and #$02
    beq read_idle
    lda FDC_DATA
    sta (SCREEN),y
    iny
    jmp read_poll
read_idle:
    txa
    and #$01
    bne read_poll
    inc READS
    inc SCREEN+1            ; the next sector shows a page further on
    lda SCREEN+1
    cmp #$80
    bne same_screen
    lda #$60
    sta SCREEN+1
same_screen:
    inc SECTOR
    lda SECTOR
    cmp #10
    bne pause_between
    lda #0
    sta SECTOR
pause_between:
    ldx #2
    jsr pause
    jmp next

; About X * 0.16 s.
pause:
    ldy #0
pause_outer:
    lda #0
pause_inner:
    sec
    sbc #1
    bne pause_inner
    dey
    bne pause_outer
    dex
    bne pause
    rts

ignore:
    rti

.segment "VECTORS"
    .word ignore, reset, ignore
