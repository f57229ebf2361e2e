#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;
union SDL_Event;

// The window system's side of the desktop on X11, through the X display and
// window that SDL exposes: files dropped on the window (the XDND protocol,
// as text/uri-list) and the CLIPBOARD selection, which the program owns
// after a screen copy and serves as image/png and image/bmp until another
// program takes it. Without X (the dummy driver) every operation does
// nothing. Pasting reads the CLIPBOARD as UTF-8 text. Main thread only: SDL hands X's events over as SDL_SYSWMEVENTs.
class X11Desktop {
public:
    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Looks up SDL's window and announces that it takes dropped files.
    // Again after a video mode change (the window may be new). True with X.
    bool Attach();
    // Takes the window-system events it understands. Dropped files are
    // appended to `dropped` in drop order, what is not a local file to `skipped`.
    bool HandleEvent(const SDL_Event& event, std::vector<std::string>& dropped, std::vector<std::string>& skipped);
    // Owns the clipboard with this picture (a 24-bit surface, freed here);
    // false with `why` when it does not.
    bool TakeClipboard(SDL_Surface* picture, std::string& why);
    // The CLIPBOARD's text as UTF8_STRING, asked of its owner and waited
    // for at most `timeoutMs` (an incremental transfer too). At most `limit`
    // bytes are kept; `cut` says there was more. False with `error` set
    // when there is no text to be had.
    bool ReadClipboardText(std::string& text, bool& cut, std::string& error, size_t limit, uint32_t timeoutMs);

    // The paths of a text/uri-list (file: URIs only, %-escapes decoded).
    // The local paths of a text/uri-list; entries that are not local files
    // (another scheme, another host, a damaged escape) go to `skipped`.
    static std::vector<std::string> ParseUriList(const std::string& list, std::vector<std::string>* skipped = nullptr);
    // A 24-bit bottom-up BMP file of the surface.
    static std::vector<uint8_t> EncodeBmp(SDL_Surface* surface);

private:
    struct State;
    std::unique_ptr<State> state;
};
