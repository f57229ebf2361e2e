; The machine-code program on the tape tests' tape: run at $2000, it fills
; the top of the mode 1 screen ($3000-$3FFF) with colour 3, writes $A5 to
; $80 and stops. A table follows the code, so the file spans three blocks.

        .segment "CODE"
start:
        lda #$00
        sta $82
        lda #$30
        sta $83
        ldy #0
        lda #$FF
@fill:  sta ($82),y
        iny
        bne @fill
        inc $83
        ldx $83
        cpx #$40
        bne @fill
        lda #$A5
        sta $80
@spin:  jmp @spin

table:
.repeat 600, i
        .byte (i * 37 + 11) & $FF
.endrepeat
