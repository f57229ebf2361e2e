; Reads the sectors of a DFS disc three at a time, with the multiple-sector
; option, ending each read with a force interrupt once it has its three
; sectors, as a filing system loading a file does, and shows them on the
; mode 6 screen; it pauses about a third of a second between reads. The
; controller is busy for a read (several frames) and idle between reads. It
; starts after a second's pause, before which the controller has done
; nothing.

.include "electron.inc"

FDC_LATCH   = $FCC0
FDC_COMMAND = $FCC4         ; read: status
FDC_SECTOR  = $FCC6
FDC_DATA    = $FCC7

CMD_RESTORE   = $00
CMD_READ_MANY = $90         ; read sector, multiple sectors
CMD_INTERRUPT = $D0

SECTOR   = $70              ; the sector read next, 0-9 of track 0
SCREEN   = $72              ; where it is shown (low, high)
READS    = $74              ; reads done
LEFT     = $75              ; sectors the read still wants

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
    lda #CMD_READ_MANY
    sta FDC_COMMAND
    lda #3
    sta LEFT
    ldy #0
read_poll:
    lda FDC_COMMAND
    tax
    and #$02
    beq read_idle
    lda FDC_DATA
    sta (SCREEN),y
    iny
    bne read_poll
    inc SCREEN+1            ; a sector read: the next shows a page further on
    lda SCREEN+1
    cmp #$80
    bne same_screen
    lda #$60
    sta SCREEN+1
same_screen:
    dec LEFT
    bne read_poll
    lda #CMD_INTERRUPT      ; enough: the controller ends the command
    sta FDC_COMMAND
    jmp read_poll
read_idle:
    txa
    and #$01
    bne read_poll
    inc READS
    lda SECTOR              ; sectors 0-2, 3-5, 6-8, then 0-2 again
    clc
    adc #3
    cmp #9
    bcc same_track
    lda #0
same_track:
    sta SECTOR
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
