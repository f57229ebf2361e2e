; The row-framing program alone, as the bytes to put in RAM at $3000 (the
; real operating system's tests poke it there and CALL framing_entry).

.include "electron.inc"
.include "row_framing.inc"
