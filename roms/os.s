; Ombrix start-up ROM (os.rom, 16 KB at $C000).
;
; A small free operating system that lets Ombrix start without the Acorn
; images: it boots the hardware, shows where the Acorn ROM images go, plays a
; start-up chime, demonstrates a palette change half-way down a four-colour
; screen, names the paged ROMs and echoes what is typed.
;
; Screen: mode 1 (320 x 256, four colours, 20 KB at $3000), 40 x 32 text.
; Interrupts: display end (top of the frame) selects the upper palette, scans
; the keyboard and times the chime; the real-time clock interrupt at line 100
; selects the lower palette. Its register writes land in the horizontal
; blanking of line 100: the interrupt entry's stack pushes are held until the
; screen fetch of the line is over, so the change shows from line 101 on,
; the same in every frame.
;
; Keyboard: scanned once a frame through ROM page 8. A key is taken when it
; is down in this scan and was up in the last one; a held key repeats after
; half a second, five times a second. Letters are lower case, SHIFT gives
; capitals and CAPS LK (Alt on the host) toggles CAPS LOCK, which swaps them
; and lights the CAPS LED. SHIFT with a digit or punctuation key gives the
; symbol printed above it on the Electron keyboard; each cursor key and COPY
; carries two symbols, the first with SHIFT (^ | _ £ [ on left, right, down,
; up and COPY), the second with CTRL (~ \ } { ]). RETURN starts a new line,
; DELETE removes the character before the cursor (not past the line start).

.include "hardware.inc"

SCREEN_BASE  = $3000
ROW_BYTES    = 640              ; one text row: 80 byte columns x 8 lines
TEXT_COLUMNS = 40

; row_address(r): screen address of the first byte of text row r.
.define row_address(r) (SCREEN_BASE + (r) * ROW_BYTES)

ECHO_TOP     = 22               ; echo area: text rows 22-31, columns 1-38
ECHO_BOTTOM  = 31
ECHO_LEFT    = 1
ECHO_RIGHT   = 38

LANGUAGE_ROW = 18               ; where the language ROM is named
PAGED_ROW    = 19               ; ... and the ROMs in the other pages
BAR_ROW      = 12               ; colour bars: text rows 12 and 13 (lines 96-111)

TITLE_SCALE  = 3                ; the title is drawn three times the font size
TITLE_LINE   = 4                ; first scan line of the title
TITLE_COLUMN = 22               ; first byte column of the title (pixel 88)

CHIME_FRAMES = 15               ; chime length: 300 ms
CHIME_SECOND = 9                ; frames left when the second note starts
CHIME_NOTE1  = 31               ; 1 MHz / (32 * 32) = 976.6 Hz
CHIME_NOTE2  = 24               ; 1 MHz / (32 * 25) = 1250 Hz

REPEAT_DELAY = 25               ; frames before a held key repeats
REPEAT_GAP   = 10               ; frames between repeats

KEY_BUFFER   = 16               ; bytes in the typed-key ring (a power of two)

; Colours of the two halves of the screen (logical colours 0-3).
palette_pair "PAL_TOP", BLACK, RED, YELLOW, WHITE
palette_pair "PAL_BOTTOM", BLUE, GREEN, CYAN, WHITE

.zeropage
; Main program.
ptr:        .res 2              ; screen pointer
ptr2:       .res 2              ; second screen pointer (right half of a cell)
src:        .res 2              ; string or copy source pointer
gptr:       .res 2              ; glyph pointer
sidx:       .res 1              ; index into the string being printed
count:      .res 2              ; byte count for fills and copies
tmp:        .res 1
tmp2:       .res 1
fgmask:     .res 1              ; a mode 1 byte whose pixels are all foreground
bgmask:     .res 1              ; ... all background
xmask:      .res 1              ; fgmask eor bgmask
col:        .res 1              ; text cursor column and row
row:        .res 1
big_first:  .res 1              ; large glyphs: first scan line of the title,
big_col:    .res 1              ; byte column of the glyph,
big_line:   .res 1              ; its next scan line,
big_rows:   .res 1              ; glyph rows left,
big_rep:    .res 1              ; repeats of the current glyph row left
big_bits:   .res 1              ; and that row
romsel:     .res 1              ; ROM page last selected
rom_page:   .res 1              ; page being looked at
roms_found: .res 1              ; ROMs named so far
basic_sum:  .res 2              ; checksum of the BASIC slot's first page
misc:       .res 1              ; last value written to MISC_CTRL
; Interrupt handler.
irq_ptr:    .res 2
irq_tmp:    .res 1
frames:     .res 1              ; display-end interrupts counted
ready:      .res 1              ; bit 7: the start-up screen is shown
chime_left: .res 1              ; frames of chime left
keynow:     .res 14             ; keyboard matrix of this scan (rows in bits 0-3)
keylast:    .res 14             ; ... and of the previous scan
held_col:   .res 1              ; column of the key that may repeat, $FF none
held_bit:   .res 1              ; its row bit
held_code:  .res 1              ; the character it gave
held_time:  .res 1              ; frames until it repeats
; Typed keys, from the interrupt handler to the main program.
key_head:   .res 1              ; next free slot (written by the handler)
key_tail:   .res 1              ; next key to take (written by the main program)

.bss
key_ring:   .res KEY_BUFFER

.code

; --------------------------------------------------------------------------
; Reset.

reset:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta INT_ENABLE
        lda #CLR_DISPEND | CLR_RTC | CLR_HIGHTONE | PAGE_BASIC
        sta INT_CLEAR           ; a page of 8 or more always passes the lock
        ; Sound off and a blank mode 6 screen while memory is cleared and the
        ; start-up screen is drawn out of sight.
        lda #MISC_MODE6
        sta MISC_CTRL
        ldx #7
        lda #$FF                ; every gun off
@black: sta PALETTE,x
        dex
        bpl @black

        ; Clear pages 0-3 (variables and stack).
        lda #0
        tax
@page0: sta $00,x
        sta $0100,x
        sta $0200,x
        sta $0300,x
        inx
        bne @page0
        lda #PAGE_BASIC
        sta romsel
        lda #MISC_MODE6
        sta misc
        lda #$FF
        sta held_col

        ; Read the keyboard from now on, so that keys typed while the screen
        ; is prepared are kept and echoed once it shows.
        lda #CLR_DISPEND | CLR_RTC
        jsr clear_interrupts
        lda #INT_DISPEND
        sta INT_ENABLE
        cli

        ; Clear the screen memory ($3000-$7FFF) and draw the start-up screen.
        lda #0
        tax
@screen:
.repeat $50, page
        sta SCREEN_BASE + page * $100,x
.endrepeat
        inx
        beq @cleared
        jmp @screen
@cleared:
        jsr draw_screen

        ; Show it from the top of the next frame: screen start, mode 1 and
        ; the upper palette, written right after the display-end interrupt,
        ; while the first lines are not shown.
        lda frames
@wait:  cmp frames
        beq @wait
        sei
        lda #<(SCREEN_BASE >> 1) & $E0
        sta SCREEN_LO
        lda #>(SCREEN_BASE >> 1)
        sta SCREEN_HI
        jsr top_palette
        lda misc
        and #MISC_CAPS          ; CAPS LOCK may have been toggled meanwhile
        ora #MISC_MODE1
        sta misc
        sta MISC_CTRL

        ; Start-up chime: first note now, the interrupt handler does the rest.
        lda #CHIME_NOTE1
        sta SOUND_DIV
        lda misc
        ora #MISC_SOUND
        sta misc
        sta MISC_CTRL
        lda #CHIME_FRAMES
        sta chime_left

        lda #CLR_RTC            ; not one left over from before
        jsr clear_interrupts
        lda #INT_DISPEND | INT_RTC
        sta INT_ENABLE
        lda #$80
        sta ready
        cli

; --------------------------------------------------------------------------
; Main loop: print the keys that the interrupt handler has read.

main_loop:
        ldx key_tail
        cpx key_head
        beq main_loop
        lda key_ring,x
        pha
        inx
        txa
        and #KEY_BUFFER - 1
        sta key_tail
        pla
        jsr echo_key
        jmp main_loop

; echo_key: A = character. Prints it in the echo area and moves the cursor.
echo_key:
        pha
        lda #3
        ldx #0
        jsr set_colours
        pla
        cmp #13
        beq @return
        cmp #127
        beq @delete
        jsr put_char            ; overwrites the cursor
        inc col
        lda col
        cmp #ECHO_RIGHT + 1
        bcc @cursor
        jsr new_line
@cursor:
        lda #2
        ldx #0
        jsr set_colours
        lda #127
        jmp put_char

@return:
        lda #' '
        jsr put_char            ; remove the cursor
        jsr new_line
        jmp @cursor

@delete:
        lda col
        cmp #ECHO_LEFT + 1
        bcc @done               ; at the start of the line
        lda #' '
        jsr put_char
        dec col
        jmp @cursor
@done:  rts

; new_line: moves the cursor to the start of the next echo line, scrolling
; the echo area up when the cursor is on its last line.
new_line:
        lda #ECHO_LEFT
        sta col
        lda row
        cmp #ECHO_BOTTOM
        bcs @scroll
        inc row
        rts
@scroll:
        lda #<row_address(ECHO_TOP + 1)
        sta src
        lda #>row_address(ECHO_TOP + 1)
        sta src+1
        lda #<row_address(ECHO_TOP)
        sta ptr
        lda #>row_address(ECHO_TOP)
        sta ptr+1
        lda #<((ECHO_BOTTOM - ECHO_TOP) * ROW_BYTES)
        sta count
        lda #>((ECHO_BOTTOM - ECHO_TOP) * ROW_BYTES)
        sta count+1
        jsr copy_up
        lda #<row_address(ECHO_BOTTOM)
        sta ptr
        lda #>row_address(ECHO_BOTTOM)
        sta ptr+1
        lda #<ROW_BYTES
        sta count
        lda #>ROW_BYTES
        sta count+1
        lda #0
        jmp fill

; --------------------------------------------------------------------------
; Interrupts.

irq:
        pha
        lda INT_STATUS
        and #INT_RTC
        beq @frame
        ; Half-way down: the lower palette. Nothing before these writes may
        ; touch RAM other than the stack, so they land in the line's blanking.
        lda #PAL_BOTTOM_EVEN
        sta PALETTE
        lda #PAL_BOTTOM_ODD
        sta PALETTE+1
        lda #CLR_RTC
        ora romsel
        sta INT_CLEAR
@frame:
        lda INT_STATUS
        and #INT_DISPEND
        beq @out
        txa
        pha
        tya
        pha
        lda #CLR_DISPEND
        jsr clear_interrupts
        inc frames
        bit ready
        bpl @keys               ; the start-up screen is not shown yet
        jsr top_palette
        jsr chime
@keys:  jsr scan_keyboard
        pla
        tay
        pla
        tax
@out:   pla
nmi:    rti

; top_palette: the colours of the upper part of the screen.
top_palette:
        lda #PAL_TOP_EVEN
        sta PALETTE
        lda #PAL_TOP_ODD
        sta PALETTE+1
        rts

; clear_interrupts: A = clear bits; keeps the current ROM page.
clear_interrupts:
        ora romsel
        sta INT_CLEAR
        rts

; select_rom: A = page 0-15. While a page of 8-11 (keyboard or BASIC) is in,
; the hardware ignores a request for pages 0-7 until a page of 12 or more has
; been selected, so that step is made first.
select_rom:
        php
        sei
        cmp #PAGE_KEYBOARD
        bcs @select
        pha
        lda romsel
        and #$0C
        cmp #$08
        bne @unlocked
        lda #PAGE_UNLOCK
        sta INT_CLEAR
@unlocked:
        pla
@select:
        sta romsel
        sta INT_CLEAR
        plp
        rts

; chime: once a frame; plays the second note and ends the chime on time.
chime:
        lda chime_left
        beq @done
        dec chime_left
        beq @off
        lda chime_left
        cmp #CHIME_SECOND
        bne @done
        lda #CHIME_NOTE2
        sta SOUND_DIV
        rts
@off:   lda misc
        and #<~MISC_COMMS
        sta misc
        sta MISC_CTRL
@done:  rts

; scan_keyboard: reads the matrix, toggles CAPS LOCK and queues new keys.
scan_keyboard:
        lda romsel
        pha
        lda #PAGE_KEYBOARD
        jsr select_rom
        ldx #13
@column:
        lda key_column_lo,x     ; an address whose bit c alone is 0
        sta irq_ptr
        lda key_column_hi,x
        sta irq_ptr+1
        ldy #0
        lda (irq_ptr),y
        and #$0F
        sta keynow,x
        dex
        bpl @column
        pla
        jsr select_rom

        ; CAPS LK pressed: toggle CAPS LOCK and its LED.
        lda keylast+13
        eor #$FF
        and keynow+13
        and #$02
        beq @caps_done
        lda misc
        eor #MISC_CAPS
        sta misc
        sta MISC_CTRL
@caps_done:

        ; The first key in columns 0-12 that was up and is now down.
        ldx #0
@find:  lda keylast,x
        eor #$FF
        and keynow,x
        bne @new_key
        inx
        cpx #13
        bne @find

        ; None: repeat the held key while it stays down.
        ldx held_col
        bmi @remember
        lda keynow,x
        and held_bit
        bne @still_held
        lda #$FF
        sta held_col
        bne @remember
@still_held:
        dec held_time
        bne @remember
        lda #REPEAT_GAP
        sta held_time
        lda held_code
        beq @remember
        jsr queue_key
        jmp @remember

@new_key:
        ; X = column, A = its new row bits: take the lowest.
        ldy #0
@lowest:
        lsr a
        bcs @found
        iny
        bne @lowest
@found: stx held_col
        lda bit_of_row,y
        sta held_bit
        txa
        asl a
        asl a
        sty irq_tmp             ; the row
        ora irq_tmp
        tay                     ; Y = column * 4 + row
        jsr key_character
        sta held_code
        lda #REPEAT_DELAY
        sta held_time
        lda held_code
        beq @remember
        jsr queue_key

@remember:
        ldx #13
@copy:  lda keynow,x
        sta keylast,x
        dex
        bpl @copy
        rts

; key_character: Y = matrix position (column * 4 + row). Returns the character
; in A, 0 for keys that type nothing.
key_character:
        lda keynow+13
        and #$04                ; CTRL, with or without SHIFT: the second
        beq @no_ctrl            ; symbols of the cursor keys and COPY
        cpy #CTRL_KEYS
        bcs @no_ctrl
        lda key_ctrl,y
        rts
@no_ctrl:
        lda key_plain,y
        cmp #'a'
        bcc @not_letter
        cmp #'z' + 1
        bcs @not_letter
        ; Letters: capitals when exactly one of SHIFT and CAPS LOCK is on.
        sta irq_tmp
        lda keynow+13
        and #$08                ; SHIFT
        beq @no_shift
        lda #MISC_CAPS
@no_shift:
        eor misc
        and #MISC_CAPS
        beq @lower
        lda irq_tmp
        and #<~$20              ; capital
        rts
@lower: lda irq_tmp
        rts
@not_letter:
        pha
        lda keynow+13
        and #$08
        beq @plain
        pla
        lda key_shifted,y
        rts
@plain: pla
        rts

; queue_key: A = character, appended to the ring unless it is full.
queue_key:
        ldx key_head
        sta key_ring,x
        inx
        txa
        and #KEY_BUFFER - 1
        cmp key_tail
        beq @full
        sta key_head
@full:  rts

; --------------------------------------------------------------------------
; Drawing.

; set_colours: A = foreground colour, X = background colour (0-3).
set_colours:
        tay
        lda colour_mask,y
        sta fgmask
        lda colour_mask,x
        sta bgmask
        eor fgmask
        sta xmask
        rts

; cell_address: ptr = first byte of the cell at col, row; ptr2 = its right half.
cell_address:
        lda col
        lsr a
        lsr a
        lsr a
        lsr a
        sta tmp                 ; col * 16, high byte
        lda col
        asl a
        asl a
        asl a
        asl a
        ldy row
        clc
        adc row_lo,y
        sta ptr
        ora #8                  ; cells start on 16-byte boundaries
        sta ptr2
        lda tmp
        adc row_hi,y
        sta ptr+1
        sta ptr2+1
        rts

; glyph_address: A = character; gptr = its eight rows in the font.
glyph_address:
        sec
        sbc #32
        cmp #96
        bcc @known
        lda #'?' - 32
@known: sta gptr
        lda #0
        asl gptr
        rol a
        asl gptr
        rol a
        asl gptr
        rol a
        sta gptr+1
        lda gptr
        clc
        adc #<font
        sta gptr
        lda gptr+1
        adc #>font
        sta gptr+1
        rts

; put_char: A = character, drawn at col, row in the current colours.
put_char:
        jsr glyph_address
        jsr cell_address
        ldy #7
@line:  lda (gptr),y
        lsr a
        lsr a
        lsr a
        lsr a
        tax
        lda spread,x
        and xmask
        eor bgmask
        sta (ptr),y
        lda (gptr),y
        and #$0F
        tax
        lda spread,x
        and xmask
        eor bgmask
        sta (ptr2),y
        dey
        bpl @line
        rts

; print: src = zero-terminated string, printed from col, row on.
; Returns Y = the length of the string.
print:
        lda #0
        sta sidx
@next:  ldy sidx
        lda (src),y
        beq @done
        jsr put_char
        inc col
        inc sidx
        bne @next
@done:  rts

; print_table: prints the texts of text_table: records of row, column,
; colour and a zero-terminated string; a row of $FF ends the table.
print_table:
        lda #<text_table
        sta src
        lda #>text_table
        sta src+1
@record:
        ldy #0
        lda (src),y
        bmi @done
        sta row
        iny
        lda (src),y
        sta col
        iny
        lda (src),y
        ldx #0
        jsr set_colours
        lda src
        clc
        adc #3
        sta src
        bcc @text
        inc src+1
@text:  jsr print
        tya                     ; step over the string and its terminator
        sec
        adc src
        sta src
        bcc @record
        inc src+1
        bne @record
@done:  rts

; draw_screen: the whole start-up screen.
draw_screen:
        jsr print_table
        jsr draw_bars
        jsr print_language
        jsr print_paged_roms
        jsr draw_title
        ; The cursor.
        lda #ECHO_TOP
        sta row
        lda #ECHO_LEFT
        sta col
        lda #2
        ldx #0
        jsr set_colours
        lda #127
        jmp put_char

; draw_title: the name in large letters, shaded from white to red.
draw_title:
        lda #TITLE_LINE
        sta big_first
        lda #TITLE_COLUMN
        sta big_col
        ldx #0
@letter:
        lda title_text,x
        beq @done
        pha
        lda big_first
        sta big_line
        pla
        stx count
        jsr draw_big
        ldx count
        lda big_col
        clc
        adc #TITLE_SCALE * 2    ; 8 pixels x scale / 4 pixels a byte
        sta big_col
        inx
        bne @letter
@done:  rts

; draw_big: A = character drawn TITLE_SCALE times its size at byte column
; big_col, line big_line, each glyph row in its colour of title_shade.
draw_big:
        jsr glyph_address
        lda #8
        sta big_rows
@glyph_row:
        lda #8
        sec
        sbc big_rows
        tay
        lda title_shade,y
        tay
        lda colour_mask,y
        sta fgmask
        ldy #0
        lda (gptr),y
        sta big_bits
        lda #TITLE_SCALE
        sta big_rep
@scan_line:
        ; ptr = row_lo/hi[line / 8] + (line & 7) + big_col * 8
        lda big_col
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        sta tmp                 ; big_col * 8, high byte
        lda big_col
        asl a
        asl a
        asl a
        sta ptr
        lda big_line
        and #7
        ora ptr
        sta ptr
        lda big_line
        lsr a
        lsr a
        lsr a
        tay
        lda ptr
        clc
        adc row_lo,y
        sta ptr
        lda tmp
        adc row_hi,y
        sta ptr+1
        jsr draw_wide_row
        inc big_line
        dec big_rep
        bne @scan_line
        inc gptr
        bne @next_row
        inc gptr+1
@next_row:
        dec big_rows
        bne @glyph_row
        rts

; draw_wide_row: big_bits drawn three times as wide from ptr on: six bytes,
; lit pixels in the foreground colour, the others in colour 0.
draw_wide_row:
        ldx big_bits
.repeat TITLE_SCALE * 2, b
        ldy #b * 8
        lda title_expand + b * 256,x
        and fgmask
        sta (ptr),y
.endrepeat
        rts

; draw_bars: four bars across text rows BAR_ROW and BAR_ROW + 1: colours 1,
; 2 and 3 and a check of colours 1 and 2. The palette changes inside them.
draw_bars:
        lda #<row_address(BAR_ROW)
        sta ptr
        lda #>row_address(BAR_ROW)
        sta ptr+1
        lda #2
        sta tmp2                ; text rows left
@text_row:
        ldx #0                  ; bar number
@bar:   lda #160                ; 20 byte columns x 8 lines
        sta tmp
        ldy #0
@byte:  tya
        and #1                  ; odd lines: the check's other phase
        ora bar_index,x
        sty count
        tay
        lda bar_byte,y
        ldy count
        sta (ptr),y
        iny
        dec tmp
        bne @byte
        lda ptr
        clc
        adc #160
        sta ptr
        bcc @next_bar
        inc ptr+1
@next_bar:
        inx
        cpx #4
        bne @bar
        dec tmp2
        bne @text_row
        rts

; print_language: names the language ROM in the BASIC slot (page 10).
print_language:
        lda #LANGUAGE_ROW
        ldx #<language_label
        ldy #>language_label
        jsr print_label
        lda #PAGE_BASIC
        jsr select_rom
        jsr rom_checksum
        lda count
        sta basic_sum
        lda count+1
        sta basic_sum+1
        jsr rom_valid
        bcc @none
        jmp print_rom_title
@none:  lda #<rom_none
        sta src
        lda #>rom_none
        sta src+1
        jmp print

; print_paged_roms: names the ROMs in the other pages (0-7 and 12-15) by page
; number and title. An empty slot reads as the floating bus and has no valid
; header; a page that reads the same as page 10 (BASIC again) is left out.
print_paged_roms:
        lda #PAGED_ROW
        ldx #<paged_label
        ldy #>paged_label
        jsr print_label
        lda #0
        sta roms_found
        sta rom_page
@page:  lda rom_page
        jsr select_rom
        jsr rom_valid
        bcc @next
        jsr rom_checksum
        lda count
        cmp basic_sum
        bne @show
        lda count+1
        cmp basic_sum+1
        beq @next
@show:  lda col                 ; room for "15 " and a few letters?
        cmp #TEXT_COLUMNS - 8
        bcs @next
        inc roms_found
        lda rom_page
        cmp #10
        bcc @digit
        lda #'1'
        jsr put_char
        inc col
        lda rom_page
        sec
        sbc #10
@digit: ora #'0'
        jsr put_char
        inc col
        inc col
        jsr print_rom_title
        inc col
        inc col
@next:  inc rom_page
        lda rom_page
        cmp #PAGE_KEYBOARD
        bne @not_basic
        lda #PAGE_UNLOCK        ; skip the keyboard and BASIC pages
        sta rom_page
@not_basic:
        cmp #16
        bcc @page
        lda #PAGE_BASIC
        jsr select_rom
        lda roms_found
        bne @done
        lda #<rom_none
        sta src
        lda #>rom_none
        sta src+1
        jmp print
@done:  rts

; print_label: A = text row, X/Y = label address. Prints the label at column
; 1 in colour 2 and leaves the colours at 3 for what follows.
print_label:
        sta row
        stx src
        sty src+1
        lda #1
        sta col
        lda #2
        ldx #0
        jsr set_colours
        jsr print
        lda #3
        ldx #0
        jmp set_colours

; rom_valid: carry set when the paged ROM has a header whose copyright
; offset points at "\0(C)".
rom_valid:
        ldx $8007
        lda $8000,x
        bne @no
        lda $8001,x
        cmp #'('
        bne @no
        lda $8002,x
        cmp #'C'
        bne @no
        lda $8003,x
        cmp #')'
        bne @no
        sec
        rts
@no:    clc
        rts

; rom_checksum: count = the sum of the paged ROM's first 256 bytes.
rom_checksum:
        lda #0
        sta count
        sta count+1
        tax
@byte:  lda $8000,x
        clc
        adc count
        sta count
        bcc @next
        inc count+1
@next:  inx
        bne @byte
        rts

; print_rom_title: prints the paged ROM's title (at $8009) from col on, up to
; the right edge.
print_rom_title:
        ldx #0
@char:  lda $8009,x
        cmp #' '
        bcc @done
        cmp #127
        bcs @done
        stx count+1
        jsr put_char
        ldx count+1
        inc col
        lda col
        cmp #TEXT_COLUMNS - 1
        bcs @done
        inx
        bne @char
@done:  rts

; fill: ptr = start, count = bytes, A = value.
fill:
        ldy #0
        ldx count+1
        beq @rest
@page:  sta (ptr),y
        iny
        bne @page
        inc ptr+1
        dex
        bne @page
@rest:  ldx count
        beq @done
@last:  sta (ptr),y
        iny
        dex
        bne @last
@done:  rts

; copy_up: copies count bytes from src to ptr, lowest address first
; (so ptr may lie below src within the same area).
copy_up:
        ldy #0
        ldx count+1
        beq @rest
@page:  lda (src),y
        sta (ptr),y
        iny
        bne @page
        inc src+1
        inc ptr+1
        dex
        bne @page
@rest:  ldx count
        beq @done
@last:  lda (src),y
        sta (ptr),y
        iny
        dex
        bne @last
@done:  rts

; --------------------------------------------------------------------------
; Tables.

.rodata

row_lo:
.repeat 32, r
        .byte <row_address(r)
.endrepeat
row_hi:
.repeat 32, r
        .byte >row_address(r)
.endrepeat

; A mode 1 byte holds four pixels; pixel i takes bit 7-i as the high bit and
; bit 3-i as the low bit of its colour. spread[n] lights the pixels of the
; four-bit glyph slice n (bit 3 leftmost) in both bits; colour_mask[c] has
; every pixel in colour c.
spread:
.repeat 16, n
        .byte n << 4 | n
.endrepeat
colour_mask:
        .byte $00, $0F, $F0, $FF

; title_expand + 256 * b + g: byte b (0-5) of glyph row g drawn three times
; as wide, as a mode 1 byte with the lit pixels set.
title_expand:
.repeat TITLE_SCALE * 2, b
.repeat 256, g
        pixels .set 0
.repeat 4, i
        pixels .set pixels | (((g >> (7 - (4 * b + i) / TITLE_SCALE)) & 1) << (3 - i))
.endrepeat
        .byte pixels << 4 | pixels
.endrepeat
.endrepeat

bit_of_row:
        .byte $01, $02, $04, $08

; Keyboard column c is selected by an address in $8000-$BFFF whose bit c
; alone is 0.
key_column_lo:
.repeat 14, c
        .byte <($8000 | ($3FFF ^ (1 << c)))
.endrepeat
key_column_hi:
.repeat 14, c
        .byte >($8000 | ($3FFF ^ (1 << c)))
.endrepeat

; Characters by matrix position (column * 4 + row), without and with SHIFT.
; 13 is RETURN, 127 DELETE, 0 a key that types nothing (the cursor keys and
; COPY alone). 96 is the Electron's £.
key_plain:
        .byte 0,   0,   0,   ' '   ; 0: right, COPY, -, space
        .byte 0,   0,   13,  127   ; 1: left, down, RETURN, DELETE
        .byte '-', 0,   ':', 0     ; 2: - =, up, : *
        .byte '0', 'p', ';', '/'   ; 3
        .byte '9', 'o', 'l', '.'   ; 4
        .byte '8', 'i', 'k', ','   ; 5
        .byte '7', 'u', 'j', 'm'   ; 6
        .byte '6', 'y', 'h', 'n'   ; 7
        .byte '5', 't', 'g', 'b'   ; 8
        .byte '4', 'r', 'f', 'v'   ; 9
        .byte '3', 'e', 'd', 'c'   ; 10
        .byte '2', 'w', 's', 'x'   ; 11
        .byte '1', 'q', 'a', 'z'   ; 12
key_shifted:
        .byte '|', '[', 0,   ' '
        .byte '^', '_', 13,  127
        .byte '=', 96,  '*', 0
        .byte '@', 'P', '+', '?'
        .byte ')', 'O', 'L', '>'
        .byte '(', 'I', 'K', '<'
        .byte $27, 'U', 'J', 'M'
        .byte '&', 'Y', 'H', 'N'
        .byte '%', 'T', 'G', 'B'
        .byte '$', 'R', 'F', 'V'
        .byte '#', 'E', 'D', 'C'
        .byte '"', 'W', 'S', 'X'
        .byte '!', 'Q', 'A', 'Z'

; With CTRL (host Ctrl or Caps Lock), the cursor keys and COPY type the
; second symbols of their legends; CTRL changes no other key.
CTRL_KEYS = 12                  ; matrix positions of columns 0-2
key_ctrl:
        .byte $5C, ']', 0,   0     ; 0: right, COPY ($5C is a backslash)
        .byte '~', '}', 0,   0     ; 1: left, down
        .byte 0,   '{', 0,   0     ; 2: up

; Colour bars: bar_index[bar] selects a pair in bar_byte (even line, odd line).
bar_index:
        .byte 0, 2, 4, 6
bar_byte:
        .byte $0F, $0F          ; colour 1
        .byte $F0, $F0          ; colour 2
        .byte $FF, $FF          ; colour 3
        .byte $5A, $A5          ; pixels 1, 2, 1, 2 and 2, 1, 2, 1

title_text:
        .byte "Ombrix", 0
title_shade:                    ; colour of each glyph row of the title
        .byte 3, 3, 2, 2, 2, 1, 1, 1

language_label:
        .byte "BASIC slot: ", 0
paged_label:
        .byte "Other ROMs: ", 0
rom_none:
        .byte "none", 0

; The start-up texts: row, column, colour (0-3), string.
.macro message r, c, colour, s
        .assert (c) + .strlen(s) <= TEXT_COLUMNS, error, "text too long"
        .byte r, c, colour, s, 0
.endmacro

text_table:
        message  4,  3, 3, "This is Ombrix's own start-up ROM."
        message  6,  1, 3, "To run Electron software, put the"
        message  7,  1, 3, "Acorn ROM images os.rom and basic.rom"
        message  8,  1, 3, "in"
        message  8,  4, 2, "~/.local/share/ombrix/roms"
        message  9,  1, 3, "(or"
        message  9,  5, 2, "$XDG_DATA_HOME/ombrix/roms"
        message  9, 31, 3, "), or"
        message 10,  1, 3, "set"
        message 10,  5, 2, "ROMPath"
        message 10, 13, 3, "in the configuration file."
        message 15,  1, 3, "Four-colour mode 1: the palette changes"
        message 16,  1, 3, "at line 100 on the real-time clock IRQ."
        message 21,  1, 2, "Type something:"
        .byte $FF

.include "font.inc"

.segment "VECTORS"
        .word nmi, reset, irq
