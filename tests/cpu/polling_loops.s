; Loops that wait for an interrupt handler to change a byte, of every shape
; the processor may repeat by timing alone (zero page, absolute, indexed,
; indirect, screen memory, paged ROM, a branch across a page, a backward
; JMP, a JMP to itself, a backward branch within the pass, passes of some
; forty instructions, passes that write what was there: a flag byte stored
; again, a JSR and RTS, PHP and PLP, a byte changed and put back) and some
; it must run as usual (a write that changes memory at every pass, a write
; to screen memory, an I/O read, a pass too long).
; The handler logs where each interrupt came in (the pushed PC) and the
; interrupt status, so that the log shows the exact instruction every
; interrupt met. The handler also moves the screen mode on, so that the
; loops run under every mode's memory timing.

.include "electron.inc"

FLAG    = $70               ; counted up by the handler
SNAP    = $71
PTR     = $72
SCRATCH = $74
LOGI    = $75
MODE    = $76
ESCAPE  = $77               ; nonzero: the handler leaves a JMP to itself
COUNTER = $78
WRITES_ONLY = $79           ; nonzero: only the loops that write

LOG_LO  = $0400             ; pushed PC, low byte
LOG_HI  = $0500             ; pushed PC, high byte
LOG_ST  = $0600             ; interrupt status
CROSSED = $0680             ; a copy of FLAG read across a page by abs,X
SCREEN_FLAG = $5C00         ; a copy of FLAG in screen memory

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta FLAG
    sta LOGI
    sta MODE
    sta ESCAPE
    lda #PAGE_BASIC
    sta ROM_PAGE
    lda #INT_DISPLAY | INT_RTC
    sta INT_ENABLE
    cli

round:
    lda WRITES_ONLY         ; set by a test before the reset is taken
    bne writes
    jsr loop_zp
    jsr loop_abs
    jsr loop_three
    jsr loop_screen
    jsr loop_indirect
    jsr loop_zp_indexed
    jsr loop_crossing_index
    jsr loop_rom
    jsr loop_jmp
    jsr loop_self
    jsr loop_long
    jsr loop_inner_branch
    jsr loop_io
    jsr loop_too_long
    jsr loop_crossing_branch
writes:
    jsr loop_write
    jsr loop_subroutine
    jsr loop_status
    jsr loop_put_back
    jsr loop_counting
    jsr loop_screen_write
    jmp round

loop_zp:
    lda FLAG
@w: cmp FLAG
    beq @w
    rts

loop_abs:
    ldx FLAG
@w: cpx a:FLAG
    beq @w
    rts

loop_three:
    lda FLAG
    sta SNAP
@w: lda FLAG
    cmp SNAP
    beq @w
    rts

loop_screen:
    lda SCREEN_FLAG
@w: cmp SCREEN_FLAG
    beq @w
    rts

loop_indirect:
    lda #<SCREEN_FLAG
    sta PTR
    lda #>SCREEN_FLAG
    sta PTR+1
    ldy #0
    lda (PTR),y
@w: cmp (PTR),y
    beq @w
    rts

loop_zp_indexed:
    ldx #3
    lda FLAG
@w: cmp FLAG-3,x
    beq @w
    rts

loop_crossing_index:
    ldx #$90
    lda CROSSED
@w: cmp CROSSED-$90,x       ; $05F0 + $90: the read crosses into page 6
    beq @w
    rts

loop_rom:
    lda FLAG
    sta SNAP
@w: lda PAGED_ROM
    lda FLAG
    cmp SNAP
    beq @w
    rts

loop_jmp:
    lda FLAG
    sta SNAP
@w: lda FLAG
    cmp SNAP
    bne @out
    jmp @w
@out:
    rts

loop_self:
    lda #1
    sta ESCAPE
@w: jmp @w                  ; the handler moves the return address on
self_return:
    rts

loop_long:
    lda FLAG
@w:
.repeat 40
    nop
.endrepeat
    cmp FLAG
    beq @w
    rts

loop_inner_branch:
    lda FLAG
    sta SNAP
@w: ldx #2
@i: dex
    bne @i
    lda FLAG
    cmp SNAP
    beq @w
    rts

loop_write:
    lda FLAG
@w: sta SCRATCH
    cmp FLAG
    beq @w
    rts

loop_subroutine:            ; the return address pushed and pulled
    lda FLAG
    sta SNAP
@w: jsr read_flag
    cmp SNAP
    beq @w
    rts
read_flag:
    lda FLAG
    rts

loop_status:                ; the status pushed and pulled
    lda FLAG
    sta SNAP
@w: php
    cmp FLAG
    plp
    php
    pla                     ; A is the status: the same at every pass
    lda FLAG
    cmp SNAP
    beq @w
    rts

loop_put_back:              ; a byte changed and restored within the pass
    lda FLAG
    sta SNAP
@w: lda #$5A
    sta SCRATCH
    lda #0
    sta SCRATCH
    lda FLAG
    cmp SNAP
    beq @w
    rts

loop_counting:              ; changes memory at every pass: run as usual
    lda FLAG
    sta SNAP
@w: inc COUNTER
    lda FLAG
    cmp SNAP
    beq @w
    rts

loop_screen_write:          ; writes screen memory: run as usual
    lda FLAG
@w: sta SCREEN_FLAG+1
    cmp FLAG
    beq @w
    rts

loop_io:
    lda FLAG
    sta SNAP
@w: lda INT_STATUS
    lda FLAG
    cmp SNAP
    beq @w
    rts

loop_too_long:
    lda FLAG
@w:
.repeat 50
    nop
.endrepeat
    cmp FLAG
    beq @w
    rts

irq:
    pha
    txa
    pha
    tya
    pha
    tsx
    ldy LOGI
    lda $0105,x             ; S+1 Y, +2 X, +3 A, +4 P, +5 PC low, +6 PC high
    sta LOG_LO,y
    lda $0106,x
    sta LOG_HI,y
    lda INT_STATUS
    sta LOG_ST,y
    iny
    sty LOGI
    lda ESCAPE
    beq :+
    lda #0
    sta ESCAPE
    lda #<self_return
    sta $0105,x
    lda #>self_return
    sta $0106,x
:   inc MODE                ; modes 0-6 in turn
    lda MODE
    cmp #7
    bcc :+
    lda #0
    sta MODE
:   asl a
    asl a
    asl a
    sta MISC_CONTROL
    inc FLAG
    lda FLAG
    sta SCREEN_FLAG
    sta CROSSED
    lda #CLEAR_DISPLAY | CLEAR_RTC | PAGE_BASIC
    sta ROM_PAGE
    pla
    tay
    pla
    tax
    pla
nmi:
    rti

; Last, at a page's end: the branch goes back across the page boundary.
.align 256
    .res 252, $EA
loop_crossing_branch:
    lda FLAG                ; $xxFC
@w: cmp FLAG                ; $xxFE
    beq @w                  ; $xx+1 00: taken, it crosses back into page xx
    rts

.segment "VECTORS"
    .word nmi
    .word reset
    .word irq
