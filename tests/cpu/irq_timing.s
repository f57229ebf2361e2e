; An OS image whose interrupt entry a test can time. It enables the real-time
; clock interrupt alone and idles in a JMP to itself, or, when the test sets
; idle_choice to 1, 2 or 3, in a BNE to itself entered 0, 2 or 4 cycles
; later; the handler counts the interrupts in zero page, acknowledges and
; returns. The idle loops and the handler sit in page $FC, which the test
; routes to a component of its own, so that it sees every fetch there with
; its cycle.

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
    lda idle_choice
    beq go_jmp
    cmp #2
    bcc go_branch           ; 1
    beq one_nop             ; 2
    nop                     ; 3
one_nop:
    nop
go_branch:
    lda #1                  ; Z clear: the BNE is taken
    jmp idle_branch
go_jmp:
    jmp idle

.segment "CHOICE"
idle_choice:
    .byte 0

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

    .res idle + $40 - *
idle_branch:
    bne idle_branch         ; 3 cycles, taken within its page

.segment "VECTORS"
    .word irq, reset, irq
