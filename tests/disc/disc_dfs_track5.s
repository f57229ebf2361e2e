; The disc driver on a DFS disc, elsewhere than disc_dfs: drive 0, side 0,
; single density; track 5, writing sector 7.
LATCH  = $09
TRACK  = 5
SECTOR = 6
.include "disc_driver.inc"
