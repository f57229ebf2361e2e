; An OS image that times RAM against the screen mode: it selects the screen
; mode held at $FFF0 (the test patches it), copies a counting loop to RAM and
; runs it there for ever, so that every access of the loop is to RAM. The
; loop counts its passes in COUNT, 16 bits.

.include "electron.inc"

COUNT = $80
LOOP  = $0400

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$30                    ; mode 6 first: the memory timing follows
    sta MISC_CONTROL            ; mode changes, and mode 0 is no change
    lda screen_mode
    asl a
    asl a
    asl a
    sta MISC_CONTROL            ; mode in bits 3-5
    lda #0
    sta COUNT
    sta COUNT+1
    ldx #loop_end - loop_start - 1
@copy:
    lda loop_start,x
    sta LOOP,x
    dex
    bpl @copy
    clc
    jmp LOOP

; Position-independent: copied to LOOP. Each pass is INC zero page and a
; taken branch, eight accesses; the carry stays clear.
loop_start:
@pass:
    inc COUNT
    bne @pass
    inc COUNT+1
    bcc @pass
loop_end:

interrupt:
    rti

.segment "MODE"
screen_mode:
    .byte 0

.segment "VECTORS"
    .word interrupt, reset, interrupt
