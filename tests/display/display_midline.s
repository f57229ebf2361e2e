; Palette and mode changes in the middle of displayed lines, every frame:
; the frame starts in mode 1 with C0 black, C2 red, C8 green, C10 blue;
; about a quarter of the way down C0 turns yellow, half way down the mode
; becomes 4 (two colours, 40 bytes a line, the gather list continued from
; the middle of the line), and further down C8 turns cyan.

.include "electron.inc"

PTR = $70

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta INT_ENABLE
    lda #(1 << 3)
    sta MISC_CONTROL
    lda #$00
    sta SCREEN_LO
    lda #($3000 >> 9)
    sta SCREEN_HI

    lda #<$3000
    sta PTR
    lda #>$3000
    sta PTR+1
    ldy #0
    jsr fill_screen

frame:
    lda #(CLEAR_DISPLAY | PAGE_BASIC)
    sta ROM_PAGE
wait:
    lda INT_STATUS
    and #INT_DISPLAY
    beq wait
    ; The top of the frame: mode 1 and the first palette.
    lda #(1 << 3)
    sta MISC_CONTROL
    lda #$78
    sta PALETTE
    lda #$3D
    sta PALETTE+1

    ldy #13
    jsr delay
    lda #$2C                ; C0 yellow
    sta PALETTE+1
    ldy #8
    jsr delay
    nop
    nop
    lda #(4 << 3)           ; mode 4
    sta MISC_CONTROL
    ldy #6
    jsr delay
    lda #$38                ; C8 cyan
    sta PALETTE
    jmp frame

; About 1286 cycles for each count in Y.
delay:
    ldx #0
delay_inner:
    dex
    bne delay_inner
    dey
    bne delay
    rts

; Fills PTR.. $7FFF (PTR page-aligned): each character cell holds a
; diagonal, falling in even cells and rising in odd ones, and every other
; pair of pages is inverted, so the order of the bytes on screen shows.
fill_screen:
    tya
    and #7
    tax                     ; the line within the cell
    tya
    and #8
    beq falling
    lda rising_line,x
    bne got                 ; never zero
falling:
    lda falling_line,x
got:
    sta PTR+2
    lda PTR+1
    and #2
    beq store
    lda PTR+2
    eor #$FF
    sta PTR+2
store:
    lda PTR+2
    sta (PTR),y
    iny
    bne fill_screen
    inc PTR+1
    bpl fill_screen         ; up to $7FFF
    rts

falling_line:
    .byte $80, $40, $20, $10, $08, $04, $02, $01
rising_line:
    .byte $01, $02, $04, $08, $10, $20, $40, $80

nothing:
    rti

.segment "VECTORS"
    .word nothing
    .word reset
    .word nothing
