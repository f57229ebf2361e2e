; Screen mode 1 still picture (C0 black, C2 red, C8 green, C10 blue).
MODE = 1
BASE = $3000
PAL0 = $78
PAL1 = $3D
PAL2 = $00
PAL3 = $00
PAL4 = $00
PAL5 = $00
PAL6 = $00
PAL7 = $00
.include "display_picture.inc"
