; The busy program in screen mode 6.
MODE = 6
BASE = $6000
.include "busy_program.inc"
