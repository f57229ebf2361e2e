; An OS image whose interrupt entry a test can time. It enables the real-time
; clock interrupt alone and idles in a JMP to itself; the handler counts the
; interrupts in zero page, acknowledges and returns. The idle loop and the
; handler sit in page $FC, which the test routes to a component of its own,
; so that it sees every fetch there with its cycle.

.include "electron.inc"

.zeropage
count:  .res 1              ; interrupts taken

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #CLEAR_DISPLAY | CLEAR_RTC | CLEAR_HIGH_TONE | PAGE_BASIC
    sta ROM_PAGE
    lda #0
    sta count
    lda #INT_RTC
    sta INT_ENABLE
    cli
    jmp idle

.segment "TIMED"
idle:
    jmp idle                ; 3 cycles; 13312 of them make a frame

; 26 cycles, RTI included: with the 7 of the interrupt entry that is 33,
; eleven passes of the idle loop, so the loop keeps in step with the frame
; and every frame repeats the last.
irq:
    pha                     ; 3
    inc count               ; 5
    lda #CLEAR_RTC | PAGE_BASIC
    sta ROM_PAGE            ; 2 + 4
    nop                     ; 2
    pla                     ; 4
    rti                     ; 6

.segment "VECTORS"
    .word irq, reset, irq
