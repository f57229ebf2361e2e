; The disc driver on an ADFS disc: drive 0, side 1, double density; track 1.
LATCH  = $05
TRACK  = 1
SECTOR = 2
.include "disc_driver.inc"
