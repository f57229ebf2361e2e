; The busy program in screen mode 0.
MODE = 0
BASE = $3000
.include "busy_program.inc"
