; Random work for the gathering equivalence test: from a seed in the ROM's
; bytes $FFF8-$FFF9 (patched by the test), a pseudo-random stream of actions
; at random cycles: copies of bytes (with their companions) into the screen
; area, screen-mode changes, screen start writes, palette writes and delays
; of random length; and after every 256 actions a still spell (below), so
; that whole frames go by with the screen unchanged, and a change comes in a
; frame that has no other. Interrupts stay off.

.include "electron.inc"

RND  = $70                  ; the generator's 16 bits
SRC  = $72
DST  = $74
ACTIONS = $76               ; counts to the next still spell
SEED = $FFF8

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta INT_ENABLE
    lda SEED
    ora #1                  ; never zero
    sta RND
    lda SEED+1
    sta RND+1

action:
    inc ACTIONS
    bne :+
    jsr still
:   jsr random
    and #$0F
    beq mode
    cmp #1
    beq start
    cmp #2
    beq palette
    cmp #3
    beq delay

copy:                       ; 1-8 bytes from anywhere to 0x0200-0x7FFF
    jsr random
    sta SRC
    jsr random
    sta SRC+1
    jsr random
    sta DST
    jsr random
    and #$7F
    cmp #$02
    bcs :+
    ora #$30
:   sta DST+1
    jsr random
    and #7
    tay
:   lda (SRC),y
    sta (DST),y
    dey
    bpl :-
    jmp action

mode:
    jsr random
    and #7
    cmp #7
    beq action
    asl a
    asl a
    asl a
    sta MISC_CONTROL
    jmp action

start:
    jsr random
    sta SCREEN_LO
    jsr random
    sta SCREEN_HI
    jmp action

palette:
    jsr random
    tax
    jsr random
    and #7
    tay
    txa
    sta PALETTE,y
    jmp action

delay:
    jsr random
    tax
:   dex
    bne :-
    jmp action

; A still spell: about a frame and a half of nothing, then 32 bytes inverted
; at the start of every eighth page of 0x3000-0x7FFF (those of them gathered
; earlier in that frame are stale from then on), then about three and a half
; frames of nothing again. Nothing here is a register write, and the only RAM
; accesses are the inversions (and this call's own stack).
still:
    ldy #47
    jsr pause
    lda #0
    sta DST
    lda #$30
@page:
    sta DST+1
    ldy #31
@invert:
    lda (DST),y
    eor #$FF
    sta (DST),y
    dey
    bpl @invert
    lda DST+1
    clc
    adc #8
    cmp #$80
    bcc @page
    ldy #110
    ; falls through

; About 1,285 cycles of the ROM alone for each count in Y.
pause:
@outer:
    ldx #0
@inner:
    dex
    bne @inner
    dey
    bne @outer
    rts

; The next value of a 16-bit Galois shift register (x^16+x^5+x^3+x^2+1),
; its two bytes mixed, in A.
random:
    asl RND
    rol RND+1
    bcc :+
    lda RND
    eor #$2D
    sta RND
:   lda RND
    eor RND+1
    rts

.segment "VECTORS"
    .word reset
    .word reset
    .word reset
