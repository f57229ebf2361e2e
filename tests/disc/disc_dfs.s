; The disc driver on a DFS disc: drive 0, side 0, single density; track 2.
LATCH  = $09
TRACK  = 2
SECTOR = 3
.include "disc_driver.inc"
