; Screen mode 2 still picture (sixteen colours).
MODE = 2
BASE = $3000
PAL0 = $0F
PAL1 = $A5
PAL2 = $3C
PAL3 = $5A
PAL4 = $C3
PAL5 = $96
PAL6 = $F0
PAL7 = $69
.include "display_picture.inc"
