/*
 * Lays out, draws and steers a menu bar with one drop-down list open beneath it, in a picture 640
 * wide and 512 high. Key and mouse methods change which title is open and which item is
 * highlighted, or return an outcome that closes the menu with a command; nothing is carried out
 * here, so the caller must act on the command. Positions are worked out afresh from the titles on
 * every call, and drawing and hit-testing use the same functions, so what is clicked matches what
 * is seen. Item texts carry '&' before their key letter, which is stripped before measuring or
 * drawing.
 */
#include "ui/Menu.h"

#include <algorithm>
#include <cctype>

#include "host/SnapshotFiles.h"

// Needs at least one title, since opening the first one indexes the list unchecked.
Menu::Menu(std::vector<Title> t) : titles(std::move(t))
{
    OpenAt(0);
}

namespace {

// Where the marked letter stands in the plain text, or npos.
size_t MarkedAt(const std::string& text)
{
    // Counts characters as Plain would leave them, so the result indexes the plain text: in "A &&
    // &B" the pair counts as one and B is found at 4, as in "A & B".
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i, ++plain) {
        if (text[i] != '&')
            continue;
        if (i + 1 < text.size() && text[i + 1] != '&')
            return plain;
        ++i;  // "&&": a plain '&'
    }
    return std::string::npos;
}

}  // namespace

// A single '&' at the very end has nothing to mark and is dropped.
std::string Menu::Plain(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&')
            ++i;  // the mark goes; of "&&" one '&' stays
        if (i < text.size())
            plain += text[i];
    }
    return plain;
}

// Doubles each '&' so that Plain gives the text back unchanged and no letter becomes marked by
// accident.
std::string Menu::Literal(const std::string& text)
{
    std::string literal;
    for (char c : text) {
        if (c == '&')
            literal += '&';
        literal += c;
    }
    return literal;
}

char Menu::KeyLetter(const std::string& text)
{
    const std::string plain = Plain(text);
    const size_t at = MarkedAt(text);
    // An unmarked text gives npos, which is beyond any length, so this one test covers it too.
    if (at >= plain.size())
        return 0;
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
    // have.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(plain[at])));
}

void Menu::DrawMarked(Canvas& canvas, int x, int y, const std::string& text, uint32_t colour)
{
    std::string plain = Plain(text);
    canvas.Text(x, y, plain, colour);
    const size_t at = MarkedAt(text);
    if (at < plain.size())
        canvas.Fill(x + Canvas::TextWidth(plain.substr(0, at)), y + Canvas::GLYPH_HEIGHT - 1, Canvas::GLYPH_WIDTH,
                    1, colour);
}

// Where the title's text starts, not its cell. Cells reach 8 pixels to either side, so they meet
// without gaps: after a first title 32 wide the second text starts at 56, and the cells meet at
// 48.
int Menu::TitleX(int index) const
{
    int x = 8;
    for (int i = 0; i < index; ++i)
        x += Canvas::TextWidth(Plain(titles[i].text)) + 16;
    return x;
}

int Menu::TitleAt(int x, int y) const
{
    if (y < 0 || y >= BAR_HEIGHT)
        return -1;
    for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
        int left = TitleX(i) - 8, right = TitleX(i) + Canvas::TextWidth(Plain(titles[i].text)) + 8;
        if (x >= left && x < right)
            return i;
    }
    return -1;
}

SDL_Rect Menu::DropRect() const
{
    int width = 0, keys = 0;
    for (const Item& item : titles[open].items) {
        width = std::max(width, Canvas::TextWidth(Plain(item.text)));
        keys = std::max(keys, Canvas::TextWidth(item.shortcut));
    }
    // 16 pixels of margin on each side, and a shortcut column with a 24 pixel gap only if some
    // item has one: text 80 and shortcut 24 wide make 160.
    width += 32 + (keys ? keys + 24 : 0);
    int x = TitleX(open) - 8;
    if (x + width > 640)
        x = 640 - width;
    int height = static_cast<int>(titles[open].items.size()) * ITEM_HEIGHT + 4;
    return {static_cast<Sint16>(x), BAR_HEIGHT, static_cast<Uint16>(width), static_cast<Uint16>(height)};
}

// Returns separators and greyed items as well, so callers must check the text and the enabled flag
// themselves.
int Menu::ItemAt(int x, int y) const
{
    SDL_Rect r = DropRect();
    if (x < r.x || x >= r.x + r.w || y < r.y + 2 || y >= r.y + r.h - 2)
        return -1;
    int i = (y - r.y - 2) / ITEM_HEIGHT;
    return i < static_cast<int>(titles[open].items.size()) ? i : -1;
}

// Clearing the highlight first makes Move(1) start from the top; it stays -1 when no item can be
// chosen.
void Menu::OpenAt(int title)
{
    open = title;
    highlight = -1;
    Move(1);
}

void Menu::Move(int step)
{
    const auto& items = titles[open].items;
    const int n = static_cast<int>(items.size());
    int i = highlight;
    for (int tries = 0; tries < n; ++tries) {
        // With nothing highlighted, -1 is right for a downward step (it gives 0), but an upward
        // one must start from 0 to reach the last item: of five, 0 - 1 + 5 = 4. Adding n keeps the
        // remainder from going negative.
        i = ((i < 0 && step < 0 ? 0 : i) + step + n) % n;
        if (!items[i].text.empty() && items[i].enabled) {
            highlight = i;
            return;
        }
    }
}

Menu::Outcome Menu::Key(const SDL_keysym& key)
{
    const int n = static_cast<int>(titles.size());
    switch (key.sym) {
    case SDLK_ESCAPE: return {true, CMD_NONE};
    case SDLK_LEFT: OpenAt((open + n - 1) % n); return {};
    case SDLK_RIGHT: OpenAt((open + 1) % n); return {};
    case SDLK_UP: Move(-1); return {};
    case SDLK_DOWN: Move(1); return {};
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // The highlight only ever lands on enabled items with text, so the command needs no
        // further check.
        if (highlight >= 0)
            return {true, titles[open].items[highlight].command};
        return {};
    default: break;
    }
    // Only the open list's letters are tried, and the first enabled match wins. An item without a
    // mark has letter 0, which no key in this range can equal.
    if (key.sym >= SDLK_SPACE && key.sym <= SDLK_z) {
        char letter = static_cast<char>(std::tolower(key.sym));
        for (const Item& item : titles[open].items)
            if (item.enabled && !item.text.empty() && KeyLetter(item.text) == letter)
                return {true, item.command};
    }
    return {};
}

Menu::Outcome Menu::MouseMove(int x, int y)
{
    int t = TitleAt(x, y);
    // Reopening the title already open would reset the highlight on every movement along it.
    if (t >= 0 && t != open)
        OpenAt(t);
    int i = ItemAt(x, y);
    // Off the selectable items the highlight stays put, so the arrow keys carry on from there.
    if (i >= 0 && !titles[open].items[i].text.empty() && titles[open].items[i].enabled)
        highlight = i;
    return {};
}

Menu::Outcome Menu::MouseDown(int x, int y, int button)
{
    if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT)
        return {};
    dragging = true;
    int t = TitleAt(x, y);
    if (t >= 0) {
        OpenAt(t);
        return {};
    }
    if (ItemAt(x, y) >= 0)
        return MouseMove(x, y);
    return {true, CMD_NONE};  // a click beside the menu closes it
}

Menu::Outcome Menu::MouseUp(int x, int y, int button)
{
    // Only a press inside the menu chooses on release: the press that opened
    // it (the right button) does not.
    if ((button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT) || !dragging)
        return {};
    dragging = false;
    int i = ItemAt(x, y);
    // Releasing on a title or outside the list leaves the menu open, so both click-then-click and
    // press-drag-release work.
    if (i < 0)
        return {};
    const Item& item = titles[open].items[i];
    if (item.text.empty() || !item.enabled)
        return {};
    return {true, item.command};
}

void Menu::Draw(Canvas& canvas) const
{
    canvas.Fill(0, 0, 640, BAR_HEIGHT, Canvas::BAR);
    canvas.Fill(0, BAR_HEIGHT - 1, 640, 1, Canvas::BORDER);
    for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
        const int x = TitleX(i);
        const bool current = i == open;
        if (current)
            canvas.Fill(x - 8, 0, Canvas::TextWidth(Plain(titles[i].text)) + 16, BAR_HEIGHT - 1, Canvas::HIGHLIGHT);
        DrawMarked(canvas, x, 2, titles[i].text, current ? Canvas::HIGHLIGHT_TEXT : Canvas::TEXT);
    }
    const SDL_Rect r = DropRect();
    canvas.Box(r.x, r.y, r.w, r.h, Canvas::PANEL);
    const auto& items = titles[open].items;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const int y = r.y + 2 + i * ITEM_HEIGHT;
        // An item with empty text is a separator, drawn as a line halfway down its row.
        if (items[i].text.empty()) {
            canvas.Fill(r.x + 4, y + ITEM_HEIGHT / 2, r.w - 8, 1, Canvas::GREYED);
            continue;
        }
        uint32_t colour = items[i].enabled ? Canvas::TEXT : Canvas::GREYED;
        if (i == highlight) {
            canvas.Fill(r.x + 2, y, r.w - 4, ITEM_HEIGHT, Canvas::HIGHLIGHT);
            colour = Canvas::HIGHLIGHT_TEXT;
        }
        DrawMarked(canvas, r.x + 16, y + 1, items[i].text, colour);
        if (!items[i].shortcut.empty())
            canvas.Text(r.x + r.w - 16 - Canvas::TextWidth(items[i].shortcut), y + 1, items[i].shortcut, colour);
    }
    // Drawn last, as the preview may have to lie over the list.
    DrawPreview(canvas);
}

// A zero width means there is nothing to preview. Otherwise the size includes a one pixel border
// all round.
SDL_Rect Menu::PreviewRect() const
{
    if (highlight < 0 || !titles[open].items[highlight].preview)
        return {0, 0, 0, 0};
    // Beside the menu, level with the item, on its right or else its left;
    // where neither has room, below the menu. Where the picture fits in
    // none of these places it is shown at half its size.
    const SDL_Rect drop = DropRect();
    auto rect = [](int x, int y, int w, int h) {
        return SDL_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w), static_cast<Uint16>(h)};
    };
    for (int shrink = 1; shrink <= 2; ++shrink) {
        const int width = PREVIEW_WIDTH / shrink + 2, height = PREVIEW_HEIGHT / shrink + 2;
        // Level with the highlighted row, but moved up where the box would pass the bottom edge at
        // 512.
        const int level = std::max(0, std::min(drop.y + 2 + highlight * ITEM_HEIGHT, 512 - height));
        if (drop.x + drop.w + 2 + width <= 640)
            return rect(drop.x + drop.w + 2, level, width, height);
        if (drop.x - 2 - width >= 0)
            return rect(drop.x - 2 - width, level, width, height);
        if (drop.y + drop.h + 2 + height <= 512)
            return rect(std::min(static_cast<int>(drop.x), 640 - width), drop.y + drop.h + 2, width, height);
    }
    // A menu that fills the picture: over its lower part.
    const int width = PREVIEW_WIDTH / 2 + 2, height = PREVIEW_HEIGHT / 2 + 2;
    return rect(std::min(static_cast<int>(drop.x), 640 - width), 512 - height, width, height);
}

void Menu::DrawPreview(Canvas& canvas) const
{
    const SDL_Rect r = PreviewRect();
    if (r.w == 0)
        return;
    canvas.Box(r.x, r.y, r.w, r.h, Canvas::PANEL);
    const Preview* picture = titles[open].items[highlight].picture.get();
    // The box stays empty when there is no picture or its size is unexpected, because the calls
    // below take the fixed dimensions for granted.
    if (!picture || picture->width != PREVIEW_WIDTH || picture->height != PREVIEW_HEIGHT)
        return;
    // The width PreviewRect chose, less its border, tells whether the picture goes in at full or
    // half size.
    if (r.w - 2 == PREVIEW_WIDTH)
        canvas.Picture(r.x + 1, r.y + 1, PREVIEW_WIDTH, PREVIEW_HEIGHT, picture->pixels);
    else
        canvas.Picture(r.x + 1, r.y + 1, PREVIEW_WIDTH / 2, PREVIEW_HEIGHT / 2,
                       MeanOfBlocks(picture->pixels, PREVIEW_WIDTH, PREVIEW_HEIGHT, 2));
}
