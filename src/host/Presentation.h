#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "machine/Settings.h"

// What the window shows. The VideoOutput copies the rows of the Display's
// 640 x 512 frame that changed into a surface of its own (Picture()), never
// into the window; presenting copies the picture onto the window surface and
// composes the in-window interface's layer over it. So closing a menu brings the picture back,
// screen copies never hold the interface, and the same code serves a
// window, full screen and the headless dummy driver.
//
// The layer is a 640 x 512 surface of 32-bit pixels with alpha (0 lets the
// picture through); the interface draws into it on the main thread inside
// LayerDrawing, which holds the display lock. Frames are presented on the
// run-loop thread, also under the lock, at each frame end; a change of the
// layer is presented at once by the main thread (the emulation may be
// paused). Every window coordinate the interface receives (mouse) goes
// through WindowToPicture, the one place that knows where the picture sits.
//
// The picture fills as much of the window as it can with its shape kept
// (5:4), centred with black borders, scaled nearest-neighbour: a 1280 x 1024
// window shows every pixel as a 2 x 2 block. Scaled, the picture and the
// layer are first composed at their own size, then scaled onto the window.
// The TV shape puts it inside the 4:3 area a PAL TV shows (TV_WIDTH x
// TV_HEIGHT of the picture's pixels, the rest black); integer scaling takes
// the largest whole multiple of 640 x 512 that fits instead (see FitPicture).
class Presentation {
public:
    static constexpr int WIDTH = 640, HEIGHT = 512;
    // What a PAL TV shows of the frame, in the picture's pixels: 52 us of
    // the 64 us line at the 16 MHz pixel clock (the picture's 640 are 40 us)
    // by 288 of a field's 312 lines, doubled as the picture's 256 are. Shown
    // 4:3, a picture pixel is 12/13 as wide as it is high.
    static constexpr int TV_WIDTH = 832, TV_HEIGHT = 576;
    using Aspect = Settings::PictureAspect;
    using Scaling = Settings::PictureScaling;

    explicit Presentation(SDL_mutex* displayLock);
    ~Presentation();
    Presentation(const Presentation&) = delete;
    Presentation& operator=(const Presentation&) = delete;

    // Video set-up (the VideoOutput, under the lock): a window surface, or none.
    // Creates the picture surface in the window's pixel format; the picture
    // shown so far is carried over at the next PresentAll (after the new
    // palette is set), so a paused machine keeps its picture across a
    // switch to full screen and back.
    bool Attach(SDL_Surface* window);
    void Detach();
    SDL_Surface* Window() const { return window; }
    SDL_Surface* Picture() const { return picture; }
    // Palette entries of an 8-bit window, set on the picture alike.
    void SetColors(const SDL_Color* colours, int first, int count);

    // A YUV overlay (full screen) holds the picture instead: 640 x 256, each
    // group of 4 bytes two pixels with the Y, U and V bytes at the positions
    // given, shown stretched over `where` (x, y, w, h). The layer goes over it
    // at half height (its even rows). Attach and Detach under the lock.
    void AttachOverlay(SDL_Overlay* overlay, int y0Pos, int y1Pos, int uPos, int vPos, const int where[4]);
    void DetachOverlay();
    // The VideoOutput copied these rows of the frame (256 flags) into the
    // locked overlay, under the lock: they are kept, and the layer laid over them.
    void OverlayDrawn(const bool* changedRows);

    // Shows picture rows [first, first + count) with the layer over them;
    // the caller holds the display lock. PresentAll shows the whole window.
    void PresentRows(int first, int count);
    void PresentAll();

    // The interface's drawing. Begin takes the lock and returns the layer;
    // End shows the result (visible false: nothing of the layer is shown)
    // and releases the lock.
    SDL_Surface* BeginLayer();
    void EndLayer(bool visible);

    // Window coordinates to picture coordinates; false outside the picture.
    bool WindowToPicture(int x, int y, int& pictureX, int& pictureY) const;
    // Where the picture lies on a window of this size, and on the window now.
    // Stretch: the largest rectangle of the picture's shape (Full: 5:4; Tv:
    // its part of the largest 4:3 TV area) that fits. Integer: 640k x 512k
    // for the largest whole k that fits, in either shape (the TV's 12:13
    // pixel has no whole-number form), else as Stretch. Always centred.
    static SDL_Rect FitPicture(int windowWidth, int windowHeight, Aspect aspect = Aspect::Full,
                               Scaling scaling = Scaling::Stretch);
    const SDL_Rect& View() const { return view; }
    // The shape and scaling that the next Attach lays the picture out with.
    void SetShape(Aspect a, Scaling s) { aspect = a, scaling = s; }

private:
    void Compose(int first, int count);
    void ScaleRows(int first, int count);
    void ComposeOverlay(const bool* changedRows);  // the overlay is locked
    void ShowOverlay();                            // locks, composes, displays

    SDL_mutex* lock;
    SDL_Surface* window = nullptr;
    SDL_Surface* picture = nullptr;
    SDL_Surface* previous = nullptr;  // the picture before a mode change, until shown again
    SDL_Surface* layer = nullptr;
    bool layerVisible = false;
    SDL_Rect view = {0, 0, WIDTH, HEIGHT};  // the picture on the window
    Aspect aspect = Aspect::Full;
    Scaling scaling = Scaling::Stretch;
    // Scaled: the picture with the layer over it, in the window's format,
    // and the picture column of each window column of the view.
    SDL_Surface* composed = nullptr;
    std::vector<int> columnOf;

    SDL_Overlay* overlay = nullptr;
    int y0Pos = 0, y1Pos = 2, uPos = 1, vPos = 3;
    int overlayWhere[4] = {};
    std::vector<uint8_t> overlayPicture;  // the overlay's rows as the Display drew them
    bool layerOnOverlay = false;          // the overlay shows the layer now
};
