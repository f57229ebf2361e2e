; Fills 0x3000-0x7FFF with a pseudo-random sequence, one byte at a time,
; then keeps a done marker and spins. No interrupts, so the results depend on
; the instructions alone and not on when a frame starts: a run restored from
; a snapshot taken half-way must end exactly like the uninterrupted run.

        .setcpu "6502"

ptr     = $70           ; address of the next byte
seed    = $72           ; 16-bit shift register
count   = $74           ; bytes written, 16 bits
done    = $76

        .segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$00
        sta ptr
        sta count
        sta count+1
        sta done
        lda #$30
        sta ptr+1
        lda #$A5
        sta seed
        lda #$1C
        sta seed+1
        ldy #$00
fill:
        ; Galois shift of the 16-bit register, taps 0xB400.
        lsr seed+1
        ror seed
        bcc noTap
        lda seed+1
        eor #$B4
        sta seed+1
noTap:
        lda seed
        eor seed+1
        sta (ptr),y
        inc count
        bne sameCount
        inc count+1
sameCount:
        inc ptr
        bne fill
        inc ptr+1
        lda ptr+1
        cmp #$80
        bne fill
        lda #$D0
        sta done
        ldx seed
        ldy seed+1
spin:
        jmp spin

nmi:
irq:
        rti

        .segment "VECTORS"
        .word nmi, reset, irq
