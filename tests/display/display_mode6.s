; Screen mode 6 still picture (C0 blue, C8 yellow).
MODE = 6
BASE = $6000
PAL0 = $40
PAL1 = $11
PAL2 = $00
PAL3 = $00
PAL4 = $00
PAL5 = $00
PAL6 = $00
PAL7 = $00
.include "display_picture.inc"
