; A stand-in BASIC image for the ULA tests: a signature at the start of the
; slot, then zeros.

.segment "CODE"
    .byte "BASIC"
