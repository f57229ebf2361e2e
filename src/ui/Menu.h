#pragma once
#include <SDL.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Canvas.h"
#include "ui/Commands.h"

// The menu bar drawn at the top of the picture and the menu dropped from it.
// Item texts mark their key letter with '&' ("E&xit"): pressing the letter
// while the menu is dropped chooses the item; "&&" stands for a plain '&'. Driven by keys (arrows,
// Return, Escape, letters) and the mouse (picture coordinates).
class Menu {
public:
    // A picture shown beside an item.
    struct Preview {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;  // 0xFFRRGGBB, rows top down
    };
    struct Item {
        Item() = default;
        Item(std::string t, int c = CMD_NONE, bool e = true, std::string key = {})
            : text(std::move(t)), command(c), enabled(e), shortcut(std::move(key))
        {
        }
        std::string text;  // empty: a separator
        int command = CMD_NONE;
        bool enabled = true;
        std::string shortcut;  // the key that does the same, shown at the right
        // While highlighted, a panel beside the menu shows this picture, or
        // a blank box where there is none (an empty quick-save slot).
        bool preview = false;
        std::shared_ptr<const Preview> picture;
    };
    struct Title {
        std::string text;
        std::vector<Item> items;
    };

    static constexpr int BAR_HEIGHT = 20, ITEM_HEIGHT = 18;
    // The panel of a preview: a picture this large inside a border.
    static constexpr int PREVIEW_WIDTH = 160, PREVIEW_HEIGHT = 128;

    explicit Menu(std::vector<Title> titles);

    // What an input did.
    struct Outcome {
        bool close = false;  // the menu is done
        int command = CMD_NONE;
    };
    Outcome Key(const SDL_keysym& key);
    Outcome MouseMove(int x, int y);
    Outcome MouseDown(int x, int y, int button);
    Outcome MouseUp(int x, int y, int button);
    void Draw(Canvas& canvas) const;

    int OpenTitle() const { return open; }
    int Highlighted() const { return highlight; }
    // Where the dropped menu is drawn.
    SDL_Rect DropRect() const;
    // Where the highlighted item's preview panel is drawn ({0, 0, 0, 0}:
    // none is shown).
    SDL_Rect PreviewRect() const;
    const std::vector<Title>& Titles() const { return titles; }

    // The text without its '&' marker, and its key letter (lower case, 0 if none).
    static std::string Plain(const std::string& text);
    static char KeyLetter(const std::string& text);
    // Text from outside (a file's name) as an item's text: every '&' plain.
    static std::string Literal(const std::string& text);
    // Draws text with its key letter underlined.
    static void DrawMarked(Canvas& canvas, int x, int y, const std::string& text, uint32_t colour);

private:
    int TitleX(int index) const;
    int TitleAt(int x, int y) const;
    int ItemAt(int x, int y) const;
    void DrawPreview(Canvas& canvas) const;
    void Move(int step);
    void OpenAt(int title);

    std::vector<Title> titles;
    int open = 0;        // the dropped menu
    int highlight = -1;  // the highlighted item of it, -1 for none
    bool dragging = false;
};
