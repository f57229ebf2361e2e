; A cassette loader ROM for the tape tests (os.rom, 16 KB at $C000).
;
; After reset it waits for RETURN to be typed twice (the autoload types
; "*TAPE" RETURN and then "*RUN" or CHAIN"" RETURN), noting whether C was
; typed. It then loads the first file on the tape through the file vector at
; $0212, the way an operating system calls it: A = $FF, X and Y the address
; of a parameter block (name address, load address, execution address; byte
; 6 non-zero: load at the file's own address). The routine the vector points
; to plays the tape through the cassette interface: interrupt-driven, it
; waits for high tone, then the sync byte $2A, and takes each block's header
; into the cassette workspace at $03B2-$03D0, its data to the load address
; plus 256 times the block number, checking both CRCs, until the block with
; bit 7 of its flag set. Then *RUN jumps to the execution address; CHAIN
; only marks the program loaded.
;
; Zero page, for the tests:
;   $70 phase: 0 waiting for the keys, 1 loading, 2 loaded
;   $71 CRC errors seen
;   $72 the file vector's result (A)
;   $73 $C4 once a CHAIN load is done
;   $74 1 when C was typed

.include "electron.inc"

phase   = $70
errors  = $71
result  = $72
chained = $73
chain   = $74
state   = $75
index   = $76
done    = $77
useOwn  = $78
crc     = $79          ; 2 bytes, high byte first at crc
ptr     = $7B
base    = $7D
count   = $7F
block   = $81
keyWas  = $83
returns = $84
status  = $85

WORKSPACE = $03B2      ; name, then load, exec, block, length, flag, six more
HEADER    = $03BE
LENGTH    = $03C8
FLAG      = $03CA
FLAG2     = $03DF
EXEC      = $03C2

ST_IDLE   = 0          ; waiting for carrier
ST_SYNC   = 1          ; carrier heard: waiting for $2A
ST_NAME   = 2
ST_HEADER = 3
ST_DATA   = 4
ST_DCRC   = 5

MISC      = $08        ; mode 1, cassette input, motor off
MOTOR     = $40

        .segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #MISC
        sta MISC_CONTROL
        lda #$00
        sta SCREEN_LO
        lda #$18
        sta SCREEN_HI
        lda #$77                ; colour 0 black, colour 3 white
        sta PALETTE
        lda #$F7
        sta PALETTE+1
        lda #0
        sta INT_ENABLE
        ldx #$1F
@clear: sta phase,x
        dex
        bpl @clear
        lda #<osfile
        sta $0212
        lda #>osfile
        sta $0213

        jsr wait_for_keys
        lda #1
        sta phase
        ldx #<parameters
        ldy #>parameters
        lda #$FF
        jsr call_file
        sta result
        lda #2
        sta phase
        lda chain
        bne @chain
        jmp (EXEC)
@chain: lda #$C4
        sta chained
@spin:  jmp @spin

call_file:
        jmp ($0212)

; Waits for two presses of RETURN; notes C.
wait_for_keys:
        lda #PAGE_KEYBOARD
        sta ROM_PAGE
@poll:  lda $BBFF               ; column 10: C in row 3
        and #$08
        beq @no_c
        sta chain
@no_c:  lda $BFFD               ; column 1: RETURN in row 2
        and #$04
        cmp keyWas
        beq @poll
        sta keyWas
        cmp #0
        beq @poll               ; released
        inc returns
        lda returns
        cmp #2
        bne @poll
        lda #PAGE_UNLOCK
        sta ROM_PAGE
        rts

; The file vector's routine: loads the first file on the tape.
osfile:
        stx ptr
        sty ptr+1
        ldy #6
        lda (ptr),y
        sta useOwn
        ldy #2
        lda (ptr),y
        sta base
        iny
        lda (ptr),y
        sta base+1
        lda #ST_IDLE
        sta state
        lda #0
        sta done
        lda #INT_RX_FULL | INT_HIGH_TONE
        sta INT_ENABLE
        lda #MISC | MOTOR
        sta MISC_CONTROL
        cli
@wait:  lda done
        beq @wait
        sei
        lda #MISC
        sta MISC_CONTROL
        lda #0
        sta INT_ENABLE
        lda #1
        rts

irq:
        pha
        txa
        pha
        tya
        pha
        lda INT_STATUS
        sta status
        and #INT_HIGH_TONE
        beq @no_tone
        lda #CLEAR_HIGH_TONE
        sta ROM_PAGE
        lda state
        cmp #ST_DATA
        bcs @no_tone            ; never inside a block
        lda #ST_SYNC
        sta state
@no_tone:
        lda status
        and #INT_RX_FULL
        beq @out
        lda CASSETTE_DATA
        jsr take_byte
@out:   pla
        tay
        pla
        tax
        pla
nmi:    rti

take_byte:
        ldx state
        cpx #ST_SYNC
        beq @sync
        cpx #ST_NAME
        beq @name
        cpx #ST_HEADER
        beq @header
        cpx #ST_DATA
        beq @data
        cpx #ST_DCRC
        beq @dcrc
        rts
@sync:  cmp #$2A
        bne @ret
        lda #0
        sta crc
        sta crc+1
        sta index
        lda #ST_NAME
        sta state
@ret:   rts
@name:  ldx index
        cpx #11
        bcs @name2
        sta WORKSPACE,x
@name2: inc index
        pha
        jsr crc_byte
        pla
        bne @ret
        lda #0
        sta index
        lda #ST_HEADER
        sta state
        rts
@header:
        ldx index
        sta HEADER,x
        jsr crc_byte
        inc index
        lda index
        cmp #19
        bne @ret
        jsr check_crc
        lda FLAG
        sta FLAG2
        jmp begin_data
@data:  ldy #0
        sta (ptr),y
        jsr crc_byte
        inc ptr
        bne @d2
        inc ptr+1
@d2:    lda count
        bne @d3
        dec count+1
@d3:    dec count
        lda count
        ora count+1
        bne @ret
        lda #0
        sta index
        lda #ST_DCRC
        sta state
        rts
@dcrc:  jsr crc_byte
        inc index
        lda index
        cmp #2
        bne @ret
        jsr check_crc
        jmp end_block

; Header read: where the data goes, and how much.
begin_data:
        lda #0
        sta crc
        sta crc+1
        lda useOwn
        beq @given
        lda HEADER
        sta base
        lda HEADER+1
        sta base+1
@given: lda base
        sta ptr
        lda base+1
        clc
        adc HEADER+8            ; block number, low byte
        sta ptr+1
        lda LENGTH
        sta count
        lda LENGTH+1
        sta count+1
        ora count
        beq end_block
        lda #ST_DATA
        sta state
        rts

end_block:
        lda #ST_IDLE
        sta state
        lda FLAG
        bpl @more
        lda #1
        sta done
@more:  rts

check_crc:
        lda crc
        ora crc+1
        beq @ok
        inc errors
@ok:    rts

; CRC-16, polynomial $1021, of A into crc (high) and crc+1 (low).
crc_byte:
        eor crc
        sta crc
        ldx #8
@bit:   asl crc+1
        rol crc
        bcc @next
        lda crc
        eor #$10
        sta crc
        lda crc+1
        eor #$21
        sta crc+1
@next:  dex
        bne @bit
        rts

empty_name:
        .byte $0D
parameters:
        .word empty_name
        .dword $00000000        ; load address (byte 6 set: the file's own)
        .dword $000000FF        ; execution address
        .dword 0, 0

        .segment "VECTORS"
        .word nmi
        .word reset
        .word irq
