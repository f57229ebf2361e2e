#include "ula/WaitTables.h"

WaitTables::WaitTables()
{
    for (uint32_t column = 0; column < COLUMNS; ++column) {
        RowSlow[column] = (column & 1) ? 1 : 2;
        RowFast[column] = 1;
        // Held until the fetch ends, then a 1 MHz access: the RAM is the ULA's
        // until column 80, so a held access cannot complete before column 82.
        RowBlocked[column] = column < FETCH_END ? FETCH_END + 2 - column : RowSlow[column];
    }
    for (int line = 0; line < LINES; ++line) {
        WaitSlow.rows[line] = RowSlow;
        WaitFast.rows[line] = RowFast;
        bool displayed = line >= FIRST_DISPLAYED_LINE;
        WaitBlocked.rows[line] = displayed ? RowBlocked : RowSlow;
        int j = line - FIRST_DISPLAYED_LINE;
        bool fetched = displayed && j < MODE3_ROWS_END && j % MODE3_ROW_LINES < MODE3_FETCHED_LINES;
        WaitBlockedMode3.rows[line] = fetched ? RowBlocked : RowSlow;
    }
}

const WaitTable* WaitTables::ForScreenMode(int mode) const
{
    if (mode <= 2)
        return &WaitBlocked;
    return mode == 3 ? &WaitBlockedMode3 : &WaitSlow;
}
