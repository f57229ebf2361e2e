#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "ui/Canvas.h"

// A box over the picture that takes every key and click while it is open:
// the About box, messages, the file browser and the preferences. Inputs
// return true when the dialog is finished; the Interface then asks it what
// came of it. Coordinates are the picture's.
class Dialog {
public:
    virtual ~Dialog() = default;
    virtual void Draw(Canvas& canvas) const = 0;
    virtual bool Key(const SDL_keysym& key) = 0;
    virtual bool MouseDown(int, int, int) { return false; }
    virtual bool MouseMove(int, int) { return false; }
    virtual bool MouseUp(int, int, int) { return false; }

protected:
    struct Button {
        SDL_Rect rect;
        std::string label;
        bool Contains(int x, int y) const { return x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h; }
    };
    // A framed box with its caption in a bar at the top.
    static void DrawFrame(Canvas& canvas, const SDL_Rect& r, const std::string& caption);
    static void DrawButton(Canvas& canvas, const Button& button, bool focused);
    static Button MakeButton(int centreX, int y, const std::string& label);
    // A box centred on the picture for a caption, centred lines of text and
    // a row of buttons, at least minWidth wide; and its caption and lines.
    static SDL_Rect TextBox(const std::string& caption, const std::vector<std::string>& lines, int minWidth);
    static void DrawTextBox(Canvas& canvas, const SDL_Rect& box, const std::string& caption,
                            const std::vector<std::string>& lines);
};

// A message with an OK button: the About box, fatal errors, where a help
// document lies. Closed by OK, Return, Escape or Space.
class MessageDialog final : public Dialog {
public:
    MessageDialog(std::string caption, std::vector<std::string> lines);
    void Draw(Canvas& canvas) const override;
    bool Key(const SDL_keysym& key) override;
    bool MouseDown(int x, int y, int button) override;
    const std::string& Caption() const { return caption; }
    const std::vector<std::string>& Lines() const { return lines; }

private:
    std::string caption;
    std::vector<std::string> lines;
    SDL_Rect box;
    Button ok;
};

// A question with Yes and No: Y or Return (on Yes) answers yes, N or
// Escape no; Left, Right and Tab move between the buttons.
class QuestionDialog final : public Dialog {
public:
    QuestionDialog(std::string caption, std::vector<std::string> lines);
    void Draw(Canvas& canvas) const override;
    bool Key(const SDL_keysym& key) override;
    bool MouseDown(int x, int y, int button) override;
    const std::vector<std::string>& Lines() const { return lines; }
    bool Yes() const { return yes; }

private:
    std::string caption;
    std::vector<std::string> lines;
    SDL_Rect box;
    Button yesButton, noButton;
    bool focusYes = true;
    bool yes = false;
};
