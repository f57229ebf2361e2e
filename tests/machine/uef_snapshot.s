; The snapshot test program. It sets up the ULA's screen (mode, screen start,
; palette), draws a fixed pattern into the screen memory at 0x3000-0x7FFF,
; then (phase 1) fills 0x0800-0x2FFF twice with a pseudo-random sequence, one
; byte at a time, marks the work done and spins. No interrupts, so the
; results depend on the instructions alone and not on when a frame starts: a
; run restored from a snapshot taken during phase 1 must end exactly like the
; uninterrupted run.

        .setcpu "6502"

ptr     = $70           ; address of the next byte
seed    = $72           ; 16-bit shift register
count   = $74           ; bytes written in phase 1, 16 bits
done    = $76           ; 0xD0 once finished
phase   = $77           ; 1 during the pseudo-random fill
passes  = $78

        .segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$00
        sta phase
        sta done
        sta count
        sta count+1
        ; Mode 1, screen at 0x3000, a palette of our own.
        lda #$08
        sta $FE07
        lda #$00
        sta $FE02
        lda #$18
        sta $FE03
        ldx #$07
palette:
        lda colours,x
        sta $FE08,x
        dex
        bpl palette

        ; The screen pattern.
        lda #$00
        sta ptr
        lda #$30
        sta ptr+1
        ldy #$00
pattern:
        tya
        eor ptr+1
        sta (ptr),y
        iny
        bne pattern
        inc ptr+1
        lda ptr+1
        cmp #$80
        bne pattern

        ; Phase 1.
        lda #$A5
        sta seed
        lda #$1C
        sta seed+1
        lda #$02
        sta passes
        lda #$01
        sta phase
pass:
        lda #$00
        sta ptr
        lda #$08
        sta ptr+1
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
        cmp #$30
        bne fill
        dec passes
        bne pass

        lda #$D0
        sta done
        ldx seed
        ldy seed+1
spin:
        jmp spin

nmi:
irq:
        rti

colours:
        .byte $FF, $E1, $D2, $C3, $B4, $A5, $96, $87

        .segment "VECTORS"
        .word nmi, reset, irq
