#include "ula/WaitTables.h"

WaitTables::WaitTables()
{
    for (uint32_t column = 0; column < COLUMNS; ++column) {
        RowSlow[column] = (column & 1) ? 1 : 2;
        RowFast[column] = 1;
        RowBlocked[column] = column < FETCH_END ? FETCH_END - column : RowSlow[column];
    }
    for (int line = 0; line < LINES; ++line) {
        WaitSlow.rows[line] = RowSlow;
        WaitFast.rows[line] = RowFast;
        WaitBlocked.rows[line] = line < FIRST_DISPLAYED_LINE ? RowSlow : RowBlocked;
    }
}
