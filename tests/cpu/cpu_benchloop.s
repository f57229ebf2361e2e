; A CPU-bound loop over a mix of addressing modes, for the emulated-speed
; benchmark. Runs forever from reset in a flat 64 KB RAM image.

        .setcpu "6502"

        .segment "CODE"
reset:
        ldx #$FF
        txs
        lda #$00
        sta $70
        lda #$30
        sta $71                 ; ($70) -> $3000
        cld
outer:
        ldx #$00
inner:
        lda $3000,x             ; abs,X
        clc
        adc $80                 ; zp
        sta $3100,x             ; abs,X store
        ldy #$10
        eor ($70),y             ; (zp),Y
        inc $40,x               ; zp,X read-modify-write
        asl $2000               ; abs read-modify-write
        lda ($60,x)             ; (zp,X)
        cmp #$80
        bcc skip
        sbc #$10
skip:   sta $81
        pha
        jsr work
        pla
        inx
        bne inner
        inc $82
        jmp outer

work:   lda $3200,y             ; abs,Y
        and #$7F
        ora $90
        tay
        dey
        bpl work_done
        iny
work_done:
        rts

        .segment "VECTORS"
        .word reset, reset, reset
