; Self-checking test of the documented 6502 instructions.
;
; Runs from reset in a flat 64 KB RAM image. Each check increments the check
; number; the first failing check stops the program with its number in
; result+1/result+2 and $FA in result; when every check passes result holds
; $5A. Either way the program ends in a loop on itself at `done`.

        .setcpu "6502"

result  = $0200         ; $00 running, $5A passed, $FA failed
checkno = $F0           ; 16-bit number of the current check
ptr     = $F2           ; row pointer of the table runner
ain     = $F4
pin     = $F5
aout    = $F6
pout    = $F7
tmp     = $F8
brkseen = $F9
zpdata  = $E0           ; $E0 = $C0, $E1 = $40, $E2 = $3F

FC = $01
FZ = $02
FI = $04
FD = $08
FV = $40
FN = $80

; Start the next check, with P = I only (B and bit 5 read back set).
.macro NEXT
        inc checkno
        bne :+
        inc checkno+1
:       lda #FI
        pha
        plp
.endmacro

; Fail unless Z is set (after a CMP: unless equal).
.macro MUSTEQ
        beq :+
        jmp fail
:
.endmacro

; Load P (B and bit 5 always set by the pull).
.macro SETP value
        lda #(value)
        pha
        plp
.endmacro

; Compare P (as PHP pushes it) with the expected flags; keeps P, changes A.
.macro CHECKP value
        php
        php
        pla
        cmp #((value) | $30)
        MUSTEQ
        plp
.endmacro

; One row of the table runner: opcode, operand, A in, P in, A out, P out.
.macro ROW op, operand, a_in, p_in, a_out, p_out
        .byte op, operand, a_in, (p_in) | $30, a_out, (p_out) | $30
.endmacro

        .segment "CODE"
reset:
        ldx #$FF
        txs
        lda #$00
        sta result
        sta checkno
        sta checkno+1
        sta brkseen
        SETP FI                 ; from here B and bit 5 read back set
        lda #$C0
        sta zpdata
        lda #$40
        sta zpdata+1
        lda #$3F
        sta zpdata+2

; ---------------------------------------------------------------- loads and compares
        NEXT                    ; LDA immediate and CMP equality
        lda #$5A
        cmp #$5A
        MUSTEQ
        NEXT                    ; LDX/LDY/CPX/CPY immediate
        ldx #$81
        cpx #$81
        MUSTEQ
        CHECKP FC|FZ|FI
        ldy #$00
        CHECKP FC|FZ|FI
        cpy #$01
        CHECKP FN|FI
        NEXT                    ; CPX/CPY greater, less
        ldx #$40
        cpx #$3F
        CHECKP FC|FI
        ldy #$40
        cpy #$41
        CHECKP FN|FI

; ---------------------------------------------------------------- table of A and P operations
        lda #<alu_rows
        sta ptr
        lda #>alu_rows
        sta ptr+1
alu_loop:
        ldy #0
        lda (ptr),y
        beq alu_done
        sta stub
        iny
        lda (ptr),y
        sta stub+1
        iny
        lda (ptr),y
        sta ain
        iny
        lda (ptr),y
        sta pin
        iny
        lda (ptr),y
        sta aout
        iny
        lda (ptr),y
        sta pout
        NEXT
        lda pin
        pha
        lda ain
        plp
        jsr stub
        php
        cmp aout
        MUSTEQ
        pla
        cmp pout
        MUSTEQ
        cld
        clc
        lda ptr
        adc #6
        sta ptr
        bcc alu_loop
        inc ptr+1
        jmp alu_loop
stub:   .byte $EA, $EA
        rts
alu_done:
        SETP FI

; ---------------------------------------------------------------- register transfers and counters
        NEXT                    ; TAX, TAY set Z and N
        lda #$80
        tax
        CHECKP FN|FI
        lda #$00
        ldx #$80
        tay
        CHECKP FZ|FI
        cpx #$80
        MUSTEQ
        NEXT                    ; TXA, TYA
        ldx #$11
        ldy #$22
        txa
        cmp #$11
        MUSTEQ
        tya
        cmp #$22
        MUSTEQ
        ldy #$00
        tya
        CHECKP FC|FZ|FI         ; carry from the CMPs
        NEXT                    ; TSX, TXS (TXS sets no flags)
        tsx
        stx tmp
        ldx #$80
        txs
        CHECKP FN|FI
        tsx
        cpx #$80
        MUSTEQ
        ldx tmp
        txs
        NEXT                    ; INX/DEX wrap
        ldx #$FF
        inx
        CHECKP FZ|FI
        dex
        CHECKP FN|FI
        cpx #$FF
        MUSTEQ
        NEXT                    ; INY/DEY wrap
        ldy #$00
        dey
        CHECKP FN|FI
        iny
        CHECKP FZ|FI
        ldy #$7F
        iny
        CHECKP FN|FI

; ---------------------------------------------------------------- addressing modes of loads
        lda #$11
        sta $0080
        lda #$22
        sta $0001
        lda #$33
        sta $1234
        lda #$44
        sta $1310
        lda #$55
        sta $0381
        lda #$00
        sta $0070               ; ($70) -> $1300
        lda #$13
        sta $0071
        lda #$34
        sta $00FF               ; ($FF) wraps: low at $FF, high at $00
        lda #$12
        sta $0000

        NEXT                    ; zp
        lda $80
        cmp #$11
        MUSTEQ
        NEXT                    ; zp,X wraps within page 0
        ldx #$82
        lda $7F,x
        cmp #$22
        MUSTEQ
        NEXT                    ; abs
        lda $1234
        cmp #$33
        MUSTEQ
        NEXT                    ; abs,X across a page
        ldx #$20
        lda $12F0,x
        cmp #$44
        MUSTEQ
        NEXT                    ; abs,Y
        ldy #$04
        lda $1230,y
        cmp #$33
        MUSTEQ
        NEXT                    ; (zp,X), pointer wrapping to $FF/$00
        ldx #$FE
        lda ($01,x)
        cmp #$33
        MUSTEQ
        NEXT                    ; (zp),Y across a page
        ldy #$10
        lda ($70),y
        cmp #$44
        MUSTEQ
        NEXT                    ; LDX zp,Y and abs,Y; LDY zp,X and abs,X
        ldy #$01
        ldx $7F,y
        cpx #$11
        MUSTEQ
        ldx $0380,y
        cpx #$55
        MUSTEQ
        ldx #$01
        ldy $7F,x
        cpy #$11
        MUSTEQ
        ldy $0380,x
        cpy #$55
        MUSTEQ
        NEXT                    ; LDX abs, LDY abs, LDX/LDY zp
        ldx $1234
        cpx #$33
        MUSTEQ
        ldy $80
        cpy #$11
        MUSTEQ
        NEXT                    ; CPX/CPY zp and abs, CMP through every mode
        ldx #$11
        cpx $80
        MUSTEQ
        ldy #$33
        cpy $1234
        MUSTEQ
        lda #$44
        ldx #$20
        cmp $12F0,x
        MUSTEQ
        ldy #$10
        cmp ($70),y
        MUSTEQ
        lda #$33
        ldx #$FE
        cmp ($01,x)
        MUSTEQ

; ---------------------------------------------------------------- stores
        NEXT                    ; STA zp, zp,X, abs, abs,X, abs,Y, (zp,X), (zp),Y
        lda #$A1
        sta $90
        ldx #$03
        lda #$A2
        sta $90,x
        lda #$A3
        sta $2000
        lda #$A4
        sta $20F0,x
        ldy #$12
        lda #$A5
        sta $20F0,y
        lda #$00
        sta $A0
        lda #$21
        sta $A1
        ldx #$10
        lda #$A6
        sta ($90,x)             ; pointer at $A0 -> $2100
        ldy #$FF
        lda #$A7
        sta ($A0),y             ; $21FF
        lda $90
        cmp #$A1
        MUSTEQ
        lda $93
        cmp #$A2
        MUSTEQ
        lda $2000
        cmp #$A3
        MUSTEQ
        lda $20F3
        cmp #$A4
        MUSTEQ
        lda $2102
        cmp #$A5
        MUSTEQ
        lda $2100
        cmp #$A6
        MUSTEQ
        lda $21FF
        cmp #$A7
        MUSTEQ
        NEXT                    ; STX zp, zp,Y, abs; STY zp, zp,X, abs
        ldx #$B1
        stx $B0
        ldy #$02
        stx $B0,y
        stx $2200
        ldy #$B2
        sty $B1
        ldx #$03
        sty $B0,x
        sty $2201
        lda $B0
        cmp #$B1
        MUSTEQ
        lda $B2
        cmp #$B1
        MUSTEQ
        lda $2200
        cmp #$B1
        MUSTEQ
        lda $B1
        cmp #$B2
        MUSTEQ
        lda $B3
        cmp #$B2
        MUSTEQ
        lda $2201
        cmp #$B2
        MUSTEQ
        NEXT                    ; stores leave the flags alone
        SETP FC|FZ|FI|FV|FN
        sta $2202
        stx $2203
        sty $2204
        CHECKP FC|FZ|FI|FV|FN

; ---------------------------------------------------------------- read-modify-write on memory
        NEXT                    ; ASL zp
        lda #$81
        sta $C0
        SETP FI
        asl $C0
        CHECKP FC|FI
        lda $C0
        cmp #$02
        MUSTEQ
        NEXT                    ; LSR zp,X
        lda #$01
        sta $C1
        ldx #$01
        SETP FI
        lsr $C0,x
        CHECKP FC|FZ|FI
        lda $C1
        MUSTEQ
        NEXT                    ; ROL abs with carry in
        lda #$40
        sta $2300
        SETP FC|FI
        rol $2300
        CHECKP FN|FI
        lda $2300
        cmp #$81
        MUSTEQ
        NEXT                    ; ROR abs,X with carry in and out
        lda #$01
        sta $2310
        ldx #$20
        SETP FC|FI
        ror $22F0,x
        CHECKP FC|FN|FI
        lda $2310
        cmp #$80
        MUSTEQ
        NEXT                    ; INC zp, zp,X, abs, abs,X
        lda #$FF
        sta $C4
        inc $C4
        CHECKP FZ|FI
        ldx #$01
        lda #$7F
        sta $C5
        inc $C4,x
        CHECKP FN|FI
        lda $C5
        cmp #$80
        MUSTEQ
        lda #$10
        sta $2320
        inc $2320
        ldx #$30
        inc $22F0,x
        lda $2320
        cmp #$12
        MUSTEQ
        NEXT                    ; DEC zp, zp,X, abs, abs,X
        lda #$01
        sta $C6
        dec $C6
        CHECKP FZ|FI
        ldx #$01
        dec $C5,x
        CHECKP FN|FI
        lda $C6
        cmp #$FF
        MUSTEQ
        lda #$10
        sta $2330
        dec $2330
        ldx #$40
        dec $22F0,x
        lda $2330
        cmp #$0E
        MUSTEQ
        NEXT                    ; ASL abs, LSR abs,X, ROL zp, ROR zp,X
        lda #$C0
        sta $2340
        asl $2340
        CHECKP FC|FN|FI
        ldx #$10
        lsr $2330,x
        CHECKP FI               ; $80 >> 1
        lda #$00
        sta $C8
        lda #$80
        sta $C7
        rol $C7                 ; carry in clear
        CHECKP FC|FZ|FI
        ldx #$01
        ror $C7,x               ; $C8 = $00 with carry in set (from the ROL)
        CHECKP FN|FI
        lda $C8
        cmp #$80
        MUSTEQ

; ---------------------------------------------------------------- logic and arithmetic through memory
        NEXT                    ; AND zp,X, ORA abs,Y, EOR (zp,X), ADC (zp),Y, SBC zp and abs
        ldx #$01
        lda #$FF
        and $7F,x               ; $80 = $11
        cmp #$11
        MUSTEQ
        ldy #$04
        lda #$00
        ora $1230,y             ; $1234 = $33
        cmp #$33
        MUSTEQ
        ldx #$FE
        lda #$FF
        eor ($01,x)             ; ($FF) -> $1234
        cmp #$CC
        MUSTEQ
        ldy #$10
        clc
        lda #$01
        adc ($70),y             ; $1310 = $44
        cmp #$45
        MUSTEQ
        sec
        lda #$50
        sbc $80
        cmp #$3F
        MUSTEQ
        sec
        lda #$50
        sbc $1234
        cmp #$1D
        MUSTEQ
        NEXT                    ; BIT abs: N and V from memory, Z from A AND memory
        SETP FI
        lda #$04
        bit $1310               ; $44
        CHECKP FV|FI
        lda #$80
        bit $1234               ; $33
        CHECKP FZ|FI

; ---------------------------------------------------------------- branches
.macro TAKEN br, flags
        NEXT
        SETP flags
        br :+
        jmp fail
:
.endmacro
.macro NOTTAKEN br, flags
        NEXT
        SETP flags
        br :+
        jmp :++
:       jmp fail
:
.endmacro
        TAKEN    bpl, FI|FC|FZ|FV
        NOTTAKEN bpl, FI|FN
        TAKEN    bmi, FI|FN
        NOTTAKEN bmi, FI|FC|FZ|FV
        TAKEN    bvc, FI|FC|FZ|FN
        NOTTAKEN bvc, FI|FV
        TAKEN    bvs, FI|FV
        NOTTAKEN bvs, FI|FC|FZ|FN
        TAKEN    bcc, FI|FZ|FV|FN
        NOTTAKEN bcc, FI|FC
        TAKEN    bcs, FI|FC
        NOTTAKEN bcs, FI|FZ|FV|FN
        TAKEN    bne, FI|FC|FV|FN
        NOTTAKEN bne, FI|FZ
        TAKEN    beq, FI|FZ
        NOTTAKEN beq, FI|FC|FV|FN

        NEXT                    ; backward branch
        SETP FI|FZ
        jmp back_from
back_to:
        jmp back_done
back_from:
        beq back_to
        jmp fail
back_done:

        NEXT                    ; taken branches across a page, forward and backward
        jmp cross_go
        .align 256
        .res $F8, $EA
cross_back:
        jmp cross_done          ; $xxF8
cross_go:
        sec                     ; $xxFB
        bcs cross_fwd           ; $xxFC, next instruction at $xxFE
        jmp fail
cross_fwd:
        clc                     ; on the next page
        bcc cross_back
        jmp fail
cross_done:

; ---------------------------------------------------------------- stack
        NEXT                    ; PHA/PLA carry the value; PLA sets Z and N
        SETP FI
        lda #$80
        pha
        lda #$01
        pla
        CHECKP FN|FI
        lda #$00
        pha
        lda #$01
        pla
        CHECKP FZ|FI
        lda #$5C
        pha
        lda #$00
        pla
        cmp #$5C
        MUSTEQ
        NEXT                    ; PHP pushes B and bit 5; PLP restores every flag
        SETP FC|FV|FD|FI
        php
        pla
        cmp #$7D
        MUSTEQ
        lda #$FF
        pha
        plp
        php
        cld
        pla
        cmp #$FF
        MUSTEQ
        NEXT                    ; pushes and pulls move S by one
        tsx
        stx tmp
        pha
        php
        tsx
        inx
        inx
        cpx tmp
        MUSTEQ
        plp
        pla
        tsx
        cpx tmp
        MUSTEQ
        SETP FI

; ---------------------------------------------------------------- jumps and subroutines
        NEXT                    ; JMP absolute
        jmp jmp_abs_ok
        jmp fail
jmp_abs_ok:
        NEXT                    ; JMP (indirect) with the pointer at a page end
        lda #<jmp_ind_ok
        sta $24FF
        lda #>jmp_ind_ok
        sta $2400
        lda #$FF
        sta $2500
        .byte $6C, $FF, $24     ; jmp ($24FF), written out: the assembler warns of the page end
        jmp fail
jmp_ind_ok:
        NEXT                    ; JMP (indirect) within a page
        lda #<jmp_ind_ok2
        sta $2480
        lda #>jmp_ind_ok2
        sta $2481
        jmp ($2480)
        jmp fail
jmp_ind_ok2:
        NEXT                    ; JSR pushes the address of its last byte; RTS returns after it
        tsx
        stx tmp
        lda #$00
        sta brkseen
        jsr subroutine
jsr_ret:
        tsx
        cpx tmp
        MUSTEQ
        lda brkseen
        cmp #1
        MUSTEQ
        NEXT                    ; RTI pulls P and the address, without adding one
        lda #>rti_target
        pha
        lda #<rti_target
        pha
        lda #(FC|FN|FI)
        pha
        lda #$00
        rti
        jmp fail
rti_target:
        CHECKP FC|FN|FI

; ---------------------------------------------------------------- BRK and RTI
        NEXT                    ; BRK pushes the address after its signature and P with B set
        lda #$00
        sta brkseen
        SETP FC|FI
        brk
        .byte $42
brk_ret:
        CHECKP FC|FI
        lda brkseen
        cmp #1
        MUSTEQ
        NEXT                    ; BRK keeps D; RTI restores it
        lda #$00
        sta brkseen
        SETP FD|FI
        brk
        .byte $43
        CHECKP FD|FI
        cld
        lda brkseen             ; the handler runs with D set
        cmp #2
        MUSTEQ

; ---------------------------------------------------------------- the rest
        NEXT                    ; NOP changes nothing
        ldx #$42
        SETP FC|FV|FI
        nop
        CHECKP FC|FV|FI
        cpx #$42
        MUSTEQ
        NEXT                    ; CLI clears I
        cli
        php
        sei
        pla
        and #FI
        MUSTEQ

        lda #$5A
        sta result
done:
        jmp done

fail:
        lda checkno
        sta result+1
        lda checkno+1
        sta result+2
        lda #$FA
        sta result
        jmp done

subroutine:
        tsx
        lda $0101,x
        cmp #<(jsr_ret - 1)
        bne sub_bad
        lda $0102,x
        cmp #>(jsr_ret - 1)
        bne sub_bad
        inc brkseen
sub_bad:
        rts

; BRK handler: counts a BRK whose pushed P has B set and whose pushed address
; follows the signature byte of the first test, with I set inside; counts
; two for the second one when D is still set.
irq:
        php
        pla
        and #FI
        beq irq_bad
        tsx
        lda $0101,x
        and #$10
        beq irq_bad
        lda $0101,x
        and #FD
        bne irq_decimal
        lda $0102,x
        cmp #<brk_ret
        bne irq_bad
        lda $0103,x
        cmp #>brk_ret
        bne irq_bad
        inc brkseen
        rti
irq_decimal:
        lda #2
        sta brkseen
irq_bad:
        rti

alu_rows:
        ROW $69, $00, $00, FI, $00, FZ|FI   ; ADC
        ROW $69, $01, $01, FI, $02, FI   ; ADC
        ROW $69, $01, $7F, FI, $80, FI|FV|FN   ; ADC
        ROW $69, $80, $80, FI, $00, FC|FZ|FI|FV   ; ADC
        ROW $69, $01, $FF, FI, $00, FC|FZ|FI   ; ADC
        ROW $69, $00, $FF, FC|FI, $00, FC|FZ|FI   ; ADC
        ROW $69, $50, $50, FI, $A0, FI|FV|FN   ; ADC
        ROW $69, $90, $D0, FI, $60, FC|FI|FV   ; ADC
        ROW $69, $40, $3F, FC|FI, $80, FI|FV|FN   ; ADC
        ROW $E9, $01, $00, FC|FI, $FF, FI|FN   ; SBC
        ROW $E9, $01, $80, FC|FI, $7F, FC|FI|FV   ; SBC
        ROW $E9, $FF, $7F, FC|FI, $80, FI|FV|FN   ; SBC
        ROW $E9, $B0, $50, FC|FI, $A0, FI|FV|FN   ; SBC
        ROW $E9, $10, $10, FC|FI, $00, FC|FZ|FI   ; SBC
        ROW $E9, $10, $10, FI, $FF, FI|FN   ; SBC
        ROW $E9, $40, $C0, FC|FI, $80, FC|FI|FN   ; SBC
        ROW $69, $01, $99, FI|FD, $00, FC|FI|FD|FN   ; ADC dec
        ROW $69, $01, $09, FI|FD, $10, FI|FD   ; ADC dec
        ROW $69, $46, $58, FC|FI|FD, $05, FC|FI|FD|FV|FN   ; ADC dec
        ROW $69, $34, $12, FI|FD, $46, FI|FD   ; ADC dec
        ROW $69, $50, $50, FI|FD, $00, FC|FI|FD|FV|FN   ; ADC dec
        ROW $69, $99, $99, FC|FI|FD, $99, FC|FI|FD|FV   ; ADC dec
        ROW $69, $00, $00, FI|FD, $00, FZ|FI|FD   ; ADC dec
        ROW $69, $00, $79, FC|FI|FD, $80, FI|FD|FN   ; ADC dec
        ROW $69, $01, $0F, FI|FD, $16, FI|FD   ; ADC dec
        ROW $69, $1A, $1A, FI|FD, $3A, FI|FD   ; ADC dec
        ROW $69, $FF, $FF, FC|FI|FD, $55, FC|FI|FD|FN   ; ADC dec
        ROW $69, $00, $9A, FI|FD, $00, FC|FI|FD|FN   ; ADC dec
        ROW $69, $CD, $AB, FI|FD, $DE, FC|FI|FD|FV   ; ADC dec
        ROW $69, $80, $80, FI|FD, $60, FC|FZ|FI|FD|FV   ; ADC dec
        ROW $E9, $01, $00, FC|FI|FD, $99, FI|FD|FN   ; SBC dec
        ROW $E9, $12, $46, FC|FI|FD, $34, FC|FI|FD   ; SBC dec
        ROW $E9, $13, $40, FI|FD, $26, FC|FI|FD   ; SBC dec
        ROW $E9, $02, $32, FC|FI|FD, $30, FC|FI|FD   ; SBC dec
        ROW $E9, $21, $12, FC|FI|FD, $91, FI|FD|FN   ; SBC dec
        ROW $E9, $00, $00, FI|FD, $99, FI|FD|FN   ; SBC dec
        ROW $E9, $05, $1A, FC|FI|FD, $15, FC|FI|FD   ; SBC dec
        ROW $E9, $FF, $FF, FC|FI|FD, $00, FC|FZ|FI|FD   ; SBC dec
        ROW $E9, $0B, $0A, FC|FI|FD, $99, FI|FD|FN   ; SBC dec
        ROW $E9, $10, $A0, FC|FI|FD, $90, FC|FI|FD|FN   ; SBC dec
        ROW $E9, $01, $80, FC|FI|FD, $79, FC|FI|FD|FV   ; SBC dec
        ROW $29, $3C, $F0, FI, $30, FI   ; AND
        ROW $09, $3C, $F0, FC|FI, $FC, FC|FI|FN   ; ORA
        ROW $49, $3C, $F0, FI|FV, $CC, FI|FV|FN   ; EOR
        ROW $29, $F0, $0F, FI, $00, FZ|FI   ; AND
        ROW $09, $F0, $0F, FC|FI, $FF, FC|FI|FN   ; ORA
        ROW $49, $F0, $0F, FI|FV, $FF, FI|FV|FN   ; EOR
        ROW $29, $FF, $80, FI, $80, FI|FN   ; AND
        ROW $09, $FF, $80, FC|FI, $FF, FC|FI|FN   ; ORA
        ROW $49, $FF, $80, FI|FV, $7F, FI|FV   ; EOR
        ROW $C9, $40, $40, FI, $40, FC|FZ|FI   ; CMP
        ROW $C9, $41, $40, FI, $40, FI|FN   ; CMP
        ROW $C9, $40, $41, FI, $41, FC|FI   ; CMP
        ROW $C9, $80, $00, FI, $00, FI|FN   ; CMP
        ROW $C9, $00, $FF, FI, $FF, FC|FI|FN   ; CMP
        ROW $A9, $00, $55, FZ|FI|FN, $00, FZ|FI   ; LDA
        ROW $A9, $80, $55, FZ|FI|FN, $80, FI|FN   ; LDA
        ROW $A9, $01, $55, FZ|FI|FN, $01, FI   ; LDA
        ROW $0A, $EA, $81, FI, $02, FC|FI   ; ASL A
        ROW $0A, $EA, $81, FC|FI, $02, FC|FI   ; ASL A
        ROW $0A, $EA, $40, FI, $80, FI|FN   ; ASL A
        ROW $0A, $EA, $01, FC|FI, $02, FI   ; ASL A
        ROW $0A, $EA, $00, FI, $00, FZ|FI   ; ASL A
        ROW $4A, $EA, $81, FI, $40, FC|FI   ; LSR A
        ROW $4A, $EA, $81, FC|FI, $40, FC|FI   ; LSR A
        ROW $4A, $EA, $40, FI, $20, FI   ; LSR A
        ROW $4A, $EA, $01, FC|FI, $00, FC|FZ|FI   ; LSR A
        ROW $4A, $EA, $00, FI, $00, FZ|FI   ; LSR A
        ROW $2A, $EA, $81, FI, $02, FC|FI   ; ROL A
        ROW $2A, $EA, $81, FC|FI, $03, FC|FI   ; ROL A
        ROW $2A, $EA, $40, FI, $80, FI|FN   ; ROL A
        ROW $2A, $EA, $01, FC|FI, $03, FI   ; ROL A
        ROW $2A, $EA, $00, FI, $00, FZ|FI   ; ROL A
        ROW $6A, $EA, $81, FI, $40, FC|FI   ; ROR A
        ROW $6A, $EA, $81, FC|FI, $C0, FC|FI|FN   ; ROR A
        ROW $6A, $EA, $40, FI, $20, FI   ; ROR A
        ROW $6A, $EA, $01, FC|FI, $80, FC|FI|FN   ; ROR A
        ROW $6A, $EA, $00, FI, $00, FZ|FI   ; ROR A
        ROW $18, $EA, $12, FZ|FI|FN, $12, FZ|FI|FN   ; CLC
        ROW $18, $EA, $12, FC|FZ|FI|FD|FV|FN, $12, FZ|FI|FD|FV|FN   ; CLC
        ROW $38, $EA, $12, FZ|FI|FN, $12, FC|FZ|FI|FN   ; SEC
        ROW $38, $EA, $12, FC|FZ|FI|FD|FV|FN, $12, FC|FZ|FI|FD|FV|FN   ; SEC
        ROW $B8, $EA, $12, FZ|FI|FN, $12, FZ|FI|FN   ; CLV
        ROW $B8, $EA, $12, FC|FZ|FI|FD|FV|FN, $12, FC|FZ|FI|FD|FN   ; CLV
        ROW $D8, $EA, $12, FZ|FI|FN, $12, FZ|FI|FN   ; CLD
        ROW $D8, $EA, $12, FC|FZ|FI|FD|FV|FN, $12, FC|FZ|FI|FV|FN   ; CLD
        ROW $F8, $EA, $12, FZ|FI|FN, $12, FZ|FI|FD|FN   ; SED
        ROW $F8, $EA, $12, FC|FZ|FI|FD|FV|FN, $12, FC|FZ|FI|FD|FV|FN   ; SED
        ROW $78, $EA, $12, FZ|FI|FN, $12, FZ|FI|FN   ; SEI
        ROW $78, $EA, $12, FC|FZ|FI|FD|FV|FN, $12, FC|FZ|FI|FD|FV|FN   ; SEI
        ROW $24, $E0, $FF, FC|FI, $FF, FC|FI|FV|FN   ; BIT
        ROW $24, $E1, $01, FC|FI, $01, FC|FZ|FI|FV   ; BIT
        ROW $24, $E2, $40, FC|FI, $40, FC|FZ|FI   ; BIT
        ROW $24, $E2, $3F, FC|FI, $3F, FC|FI   ; BIT
        ROW $65, $E1, $10, FI, $50, FI   ; ADC zp
        ROW $E5, $E1, $10, FI, $CF, FI|FN   ; SBC zp
        ROW $65, $E2, $10, FC|FI, $50, FI   ; ADC zp
        ROW $E5, $E2, $10, FC|FI, $D1, FI|FN   ; SBC zp
        .byte $00               ; end of table

        .segment "VECTORS"
        .word irq, reset, irq
