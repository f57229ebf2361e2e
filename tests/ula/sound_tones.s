; Plays three tones of known dividers, each for about 0.66 s, then turns the
; sound off and spins. Timing is by loops that touch no RAM, so the screen
; never holds the processor up.

        .setcpu "6502"

        .segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$02                ; 0xFE07: sound generation, screen mode 0
        sta $FE07
        ldx #0
next:
        lda dividers,x
        beq done
        sta $FE06
        jsr wait
        inx
        bne next
done:
        lda #$00                ; cassette input: the sound is off
        sta $FE07
spin:
        jmp spin

; About 1.3 million cycles: 4 x 256 x 256 passes of five cycles.
wait:
        txa
        pha
        lda #4
outer:
        ldy #0
middle:
        ldx #0
inner:
        dex
        bne inner
        dey
        bne middle
        sec
        sbc #1
        bne outer
        pla
        tax
        rts

nmi:
irq:
        rti

        .segment "RODATA"
; 31250 / (N + 1) Hz: 1008, 250 and 496 Hz; 0 ends the list.
dividers:
        .byte 30, 124, 62, 0

        .segment "VECTORS"
        .word nmi, reset, irq
