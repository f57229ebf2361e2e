/*
 * Lays out and draws the parts that dialogs share, and builds the message and question dialogs
 * from them. Each of these two computes its box and buttons once, in the constructor; Draw and
 * MouseDown then use the same rectangles, so clicks land where the buttons are seen. TextBox and
 * DrawTextBox rely on the same fixed offsets and have to change together.
 */
#include "ui/Dialog.h"

#include <algorithm>

#include "ui/Menu.h"

void Dialog::DrawFrame(Canvas& canvas, const SDL_Rect& r, const std::string& caption)
{
    canvas.Box(r.x, r.y, r.w, r.h, Canvas::PANEL);
    // The bar fills the 20 rows from r.y + 1 to r.y + 20, and the dividing line sits right under
    // it at r.y + 21.
    canvas.Fill(r.x + 1, r.y + 1, r.w - 2, Canvas::GLYPH_HEIGHT + 4, Canvas::BAR);
    canvas.Fill(r.x + 1, r.y + Canvas::GLYPH_HEIGHT + 5, r.w - 2, 1, Canvas::BORDER);
    canvas.Text(r.x + 8, r.y + 3, caption, Canvas::TEXT, r.w - 16);
}

void Dialog::DrawButton(Canvas& canvas, const Button& b, bool focused)
{
    canvas.Box(b.rect.x, b.rect.y, b.rect.w, b.rect.h, focused ? Canvas::HIGHLIGHT : Canvas::BAR);
    // Measured in the same Plain form that MakeButton sizes the button by, so the label sits in
    // the middle.
    const int x = b.rect.x + (b.rect.w - Canvas::TextWidth(Menu::Plain(b.label))) / 2;
    Menu::DrawMarked(canvas, x, b.rect.y + 3, b.label, focused ? Canvas::HIGHLIGHT_TEXT : Canvas::TEXT);
}

Dialog::Button Dialog::MakeButton(int centreX, int y, const std::string& label)
{
    // A label of up to 7 glyphs gets the minimum of 80; one of 10 gets 80 + 24 = 104.
    const int w = std::max(80, Canvas::TextWidth(Menu::Plain(label)) + 24);
    return {{static_cast<Sint16>(centreX - w / 2), static_cast<Sint16>(y), static_cast<Uint16>(w), 22}, label};
}

SDL_Rect Dialog::TextBox(const std::string& caption, const std::vector<std::string>& lines, int minWidth)
{
    int width = Canvas::TextWidth(caption) + 32;
    for (const std::string& line : lines)
        width = std::max(width, Canvas::TextWidth(line) + 32);
    width = std::max(width, minWidth);
    // From the top: caption bar, gap, lines, gap, a 22-pixel button row and a bottom margin. Two
    // lines give 24 + 12 + 32 + 12 + 22 + 12 = 114.
    const int height = 24 + 12 + static_cast<int>(lines.size()) * Canvas::GLYPH_HEIGHT + 12 + 22 + 12;
    return {static_cast<Sint16>(320 - width / 2), static_cast<Sint16>(256 - height / 2), static_cast<Uint16>(width),
            static_cast<Uint16>(height)};
}

void Dialog::DrawTextBox(Canvas& canvas, const SDL_Rect& box, const std::string& caption,
                         const std::vector<std::string>& lines)
{
    DrawFrame(canvas, box, caption);
    // Skips the bar and first gap counted in TextBox.
    int y = box.y + 24 + 12;
    for (const std::string& line : lines) {
        canvas.Text(320 - Canvas::TextWidth(line) / 2, y, line, Canvas::TEXT);
        y += Canvas::GLYPH_HEIGHT;
    }
}

MessageDialog::MessageDialog(std::string c, std::vector<std::string> l) : caption(std::move(c)), lines(std::move(l))
{
    // Long lines are broken at a space (or, without one, anywhere) to fit.
    constexpr size_t MAX_CHARS = 74;
    std::vector<std::string> fitted;
    for (std::string line : lines) {
        while (line.size() > MAX_CHARS) {
            // The search may find a space at index 74 itself, which still leaves a full line of 74
            // before it. A space at index 0 is no use, as it would give an empty line.
            size_t cut = line.rfind(' ', MAX_CHARS);
            if (cut == std::string::npos || cut == 0)
                cut = MAX_CHARS;
            fitted.push_back(line.substr(0, cut));
            // The space at the break is dropped; after a break inside a word nothing is lost.
            line = line.substr(line[cut] == ' ' ? cut + 1 : cut);
        }
        fitted.push_back(line);
    }
    lines = std::move(fitted);
    // Measured after the breaking, since both sizes depend on the final lines: 74 glyphs need 592
    // + 32 = 624 of the 640 pixels.
    box = TextBox(caption, lines, 240);
    // 34 is the button's height of 22 plus the margin of 12 under it.
    ok = MakeButton(320, box.y + box.h - 34, "OK");
}

void MessageDialog::Draw(Canvas& canvas) const
{
    DrawTextBox(canvas, box, caption, lines);
    DrawButton(canvas, ok, true);
}

bool MessageDialog::Key(const SDL_keysym& key)
{
    return key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER || key.sym == SDLK_ESCAPE || key.sym == SDLK_SPACE ||
           key.sym == SDLK_o;
}

bool MessageDialog::MouseDown(int x, int y, int button)
{
    return button == SDL_BUTTON_LEFT && ok.Contains(x, y);
}

QuestionDialog::QuestionDialog(std::string c, std::vector<std::string> l) : caption(std::move(c)), lines(std::move(l))
{
    box = TextBox(caption, lines, 280);
    // With both buttons at the minimum width of 80 they start at 224 and 336, leaving a gap
    // between them and fitting the narrowest box, which runs from 180 to 460.
    yesButton = MakeButton(320 - 56, box.y + box.h - 34, "&Yes");
    noButton = MakeButton(320 + 56, box.y + box.h - 34, "&No");
}

void QuestionDialog::Draw(Canvas& canvas) const
{
    DrawTextBox(canvas, box, caption, lines);
    DrawButton(canvas, yesButton, focusYes);
    DrawButton(canvas, noButton, !focusYes);
}

bool QuestionDialog::Key(const SDL_keysym& key)
{
    // Only an answer returns true; moving the focus keeps the dialog open. With two buttons, Left,
    // Right and Tab all come to the same switch.
    switch (key.sym) {
    case SDLK_y: yes = true; return true;
    case SDLK_n:
    case SDLK_ESCAPE: yes = false; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: yes = focusYes; return true;
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_TAB: focusYes = !focusYes; return false;
    default: return false;
    }
}

bool QuestionDialog::MouseDown(int x, int y, int button)
{
    if (button != SDL_BUTTON_LEFT)
        return false;
    // A click beside the buttons leaves both the answer and the dialog as they are.
    if (yesButton.Contains(x, y) || noButton.Contains(x, y)) {
        yes = yesButton.Contains(x, y);
        return true;
    }
    return false;
}
