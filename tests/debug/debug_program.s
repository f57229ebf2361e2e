; A small program for the debugger's tests: a main loop that calls a
; subroutine, writes a counter to memory, reads and writes I/O registers,
; selects a ROM page and takes the real-time-clock interrupt (50 a second).

.include "electron.inc"

COUNT  = $70                ; passes of the main loop
TICKS  = $71                ; interrupts taken
RESULT = $0400              ; where each pass leaves its count

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta COUNT
    sta TICKS
    lda #(6 << 3) | $02     ; mode 6, sound on
    sta MISC_CONTROL
    lda #INT_RTC
    sta INT_ENABLE
    cli
main_loop:
    jsr add_one
    lda COUNT
    sta RESULT
    ldy INT_STATUS
    lda #PAGE_BASIC
    sta ROM_PAGE
    jmp main_loop

add_one:
    inc COUNT
    jsr inner
    rts

inner:
    ldx #3
delay:
    dex
    bne delay
    rts

irq:
    pha
    inc TICKS
    lda #CLEAR_RTC
    sta ROM_PAGE
    pla
    rti

.segment "VECTORS"
    .word irq               ; NMI: never raised
    .word reset
    .word irq
