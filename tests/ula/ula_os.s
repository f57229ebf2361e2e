; An OS image for the ULA tests. Its reset code reads the interrupt status,
; pages ROMs through the paging lock, writes into the paged slot, reads the
; keyboard page and records what it saw at RESULTS; then it counts forever
; in zero page (COUNT), so that a test can time the loop over whole frames.

.include "electron.inc"

RESULTS = $0200
COUNT   = $80               ; 16-bit loop counter

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda INT_STATUS
    sta RESULTS+0           ; power-on bit still set: $82
    lda INT_STATUS
    sta RESULTS+1           ; read once: $80

    lda #PAGE_BASIC
    sta ROM_PAGE
    lda #3                  ; locked: BASIC stays
    sta ROM_PAGE
    lda PAGED_ROM
    sta RESULTS+2

    lda #PAGE_UNLOCK
    sta ROM_PAGE
    lda #3                  ; through page 12: slot 3
    sta ROM_PAGE
    lda PAGED_ROM
    sta RESULTS+3
    lda #$5A                ; kept only if slot 3 is writable
    sta PAGED_ROM+1
    lda PAGED_ROM+1
    sta RESULTS+4

    lda #PAGE_KEYBOARD
    sta ROM_PAGE
    lda PAGED_ROM           ; every column: no key is down
    sta RESULTS+5

    lda #PAGE_BASIC
    sta ROM_PAGE
    lda #$A5                ; BASIC is ROM: the write is lost
    sta PAGED_ROM+1
    lda PAGED_ROM+1
    sta RESULTS+6

    lda #$FF
    sta RESULTS+7           ; done

    lda #0
    sta COUNT
    sta COUNT+1
count:
    inc COUNT
    bne count
    inc COUNT+1
    jmp count

interrupt:
    rti

.segment "VECTORS"
    .word interrupt, reset, interrupt
