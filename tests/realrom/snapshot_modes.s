; The machine-code program of the snapshot tests, loaded from tape and run
; at $2000 under the real operating system: for ever, it goes through the
; screen modes 0-6; in each it sounds a note of its own, prints a screenful
; of text, and then for 25 frames changes the palette at a fixed cycle after
; each vertical sync, so that a processor that starts a frame a few cycles
; early or late draws the band elsewhere.

OSWRCH = $FFEE
OSWORD = $FFF1
OSBYTE = $FFF4
mode   = $70
count  = $71
frames = $72

        .segment "CODE"
start:
        lda #0
        sta mode
next:
        lda #22
        jsr OSWRCH
        lda mode
        jsr OSWRCH
        ; SOUND 1, -15, 60 + 16 * mode, 4
        lda mode
        asl
        asl
        asl
        asl
        clc
        adc #60
        sta pitch
        ldx #<sound
        ldy #>sound
        lda #7
        jsr OSWORD
        ; Text: 200 characters.
        lda #200
        sta count
@text:  lda count
        and #63
        clc
        adc #32
        jsr OSWRCH
        dec count
        bne @text
        ; A band: colour changes at a fixed time after each vertical sync.
        lda #25
        sta frames
@frame: lda #19
        jsr OSBYTE
        sei
        ldx #0
        ldy #4
@wait:  dex
        bne @wait
        dey
        bne @wait
        lda #$41
        sta $FE08
        lda #$11
        sta $FE09
        ldx #120
@hold:  dex
        bne @hold
        lda #$FF
        sta $FE08
        sta $FE09
        cli
        dec frames
        bne @frame
        inc mode
        lda mode
        cmp #7
        bne next
        jmp start

sound:  .word 1
        .word $FFF1
pitch:  .word 0
        .word 4
