; The row-framing program without Acorn's ROMs: an OS image that sets up
; MODE 4 with its screen at $5800, as the operating system does, and both
; colours black, draws a row of digits on each of character rows 6, 7 and 8
; (6s, 7s and 8s), copies the program to RAM and enters it there.

.include "electron.inc"

BASE = $5800
PTR  = $70                  ; screen pointer, glyph offset, saved Y
ROW  = $74                  ; the character row being drawn

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta INT_ENABLE
    lda #(4 << 3)
    sta MISC_CONTROL
    lda #((BASE >> 1) & $E0)
    sta SCREEN_LO
    lda #(BASE >> 9)
    sta SCREEN_HI
    lda #$FF
    ldx #7
black:
    sta PALETTE,x
    dex
    bpl black

    lda #<BASE              ; clear $5800-$7FFF
    sta PTR
    lda #>BASE
    sta PTR+1
    lda #0
    tay
clear:
    sta (PTR),y
    iny
    bne clear
    inc PTR+1
    bpl clear

    lda #6
    sta ROW
draw_row:                   ; row r at BASE + 320 r: 40 cells of glyph r - 6
    lda ROW
    sec
    sbc #6
    asl a
    asl a
    asl a
    sta PTR+2               ; glyph offset
    ldx ROW
    lda row_low,x
    sta PTR
    lda row_high,x
    sta PTR+1
    ldx #40
draw_cell:
    ldy #7
draw_line:
    tya
    clc
    adc PTR+2
    sty PTR+3
    tay
    lda glyphs,y
    ldy PTR+3
    sta (PTR),y
    dey
    bpl draw_line
    lda PTR
    clc
    adc #8
    sta PTR
    bcc next_cell
    inc PTR+1
next_cell:
    dex
    bne draw_cell
    inc ROW
    lda ROW
    cmp #9
    bne draw_row

    ldx #0                  ; the program to RAM
copy:
    lda __FRAMING_LOAD__,x
    sta __FRAMING_RUN__,x
    inx
    cpx #<__FRAMING_SIZE__
    bne copy
    jmp framing_entry

row_low:
    .repeat 9, r
    .byte <(BASE + 320 * r)
    .endrepeat
row_high:
    .repeat 9, r
    .byte >(BASE + 320 * r)
    .endrepeat

glyphs:
    .byte $1C, $30, $60, $7C, $66, $66, $3C, $00     ; 6
    .byte $7E, $06, $0C, $18, $30, $30, $30, $00     ; 7
    .byte $3C, $66, $66, $3C, $66, $66, $3C, $00     ; 8

nothing:
    rti

.import __FRAMING_LOAD__, __FRAMING_RUN__, __FRAMING_SIZE__

.include "row_framing.inc"

.segment "VECTORS"
    .word nothing           ; NMI
    .word reset             ; reset
    .word nothing           ; IRQ
