#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "display/FrameBuffer.h"
#include "machine/Settings.h"

class Display;
class Machine;
class Presentation;
struct SDL_Surface;
struct SDL_Overlay;
struct SDL_mutex;

// The desktop's video output: the SDL window (or full screen, or a YUV
// overlay in full screen), its size, depth and caption, and the showing of
// the emulated picture in it through the Presentation.
//
// It asks the Display for frames in the window's own pixel format (a
// one-byte window gets the Display's palette), so that showing a frame is
// a copy of the rows that changed. It is the Display's FrameSink: at each
// frame end, on the run-loop thread, it copies those rows into the
// Presentation's picture and presents them under the display lock. It also
// stops the drawing while the window is hidden (SDL_GetAppState, once a
// frame) and draws all of it again when the window comes back.
//
// Everything else (the video mode, full screen, window sizes, screen copies)
// is called on the main thread with the run loop stopped, except CopyScreen
// and SaveScreenshot, which take the lock and may run at any time.
class VideoOutput final : public FrameSink {
public:
    // Sets itself as the machine's Display's sink and opens the window
    // (StartFullScreen: full screen; AllowOverlay: a YUV overlay there).
    // A window that cannot be made is reported as the display's fatal error.
    VideoOutput(Machine& machine, const Settings& settings);
    ~VideoOutput() override;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    void FrameDone(const FrameBuffer& frame) override;

    bool FullScreen() const { return fullScreen; }
    bool OverlayAllowed() const { return overlayAllowed; }
    void ToggleFullScreen();
    void SetCaption(const std::string& title);

    SDL_Surface* CopyScreen();  // a 24-bit copy of the picture; the caller frees it
    // The 640 x 512 picture of the last drawn frame, as CopyScreen takes it,
    // written as PNG.
    bool SaveScreenshot(const char* path, std::string* error = nullptr);
    // The window's picture and the interface's layer over it.
    Presentation& GetPresentation() { return *presentation; }

    // The window's size and depth (0: the desktop's); tests use it to reach
    // every surface depth. Re-creates the video output when it exists.
    void SetWindowMode(int width, int height, int bitsPerPixel);
    // The picture's shape and scaling (Settings::Aspect, Scaling), applied
    // at once. A window at a whole size of the old shape (1x, 2x, 3x) goes
    // to the same size of the new one; another size stays.
    void SetPictureShape(Settings::PictureAspect aspect, Settings::PictureScaling scaling);
    // The 1x window of a shape: 640 x 512 for the picture alone, 768 x 576
    // (4:3, a window row to each picture row) for the TV's.
    static void BaseWindowSize(Settings::PictureAspect aspect, int& width, int& height);
    int BaseWindowWidth() const;
    int BaseWindowHeight() const;

    // The window's size (the picture scales to fit it, its shape kept); at
    // least MIN_WINDOW_WIDTH x MIN_WINDOW_HEIGHT. In full screen it is the
    // size to come back to.
    void SetWindowSize(int width, int height);
    int WindowWidth() const { return windowWidth; }
    int WindowHeight() const { return windowHeight; }
    static constexpr int MIN_WINDOW_WIDTH = 160, MIN_WINDOW_HEIGHT = 128;
    // A window never outgrows the screen's work area: the desktop less
    // WORK_AREA_MARGIN_X across (window borders) and WORK_AREA_MARGIN_Y down
    // (panels, the title bar). A larger size is scaled down, its shape kept.
    static constexpr int WORK_AREA_MARGIN_X = 32, WORK_AREA_MARGIN_Y = 96;
    // The size a window of width x height gets within a work area of
    // maxWidth x maxHeight (0: no limit).
    static void FitWindow(int& width, int& height, int maxWidth, int maxHeight);
    // The work area, from the desktop's size at construction (0 x 0 when
    // the video driver did not tell); tests set their own.
    void SetWorkArea(int width, int height) { workWidth = width, workHeight = height; }

    // Inspection, for tests.
    SDL_Surface* Screen() const { return screen; }
    SDL_Overlay* Overlay() const { return overlay; }

private:
    bool TryVideoMode(int width, int height, int bpp, uint32_t flags);
    bool TryOverlay(FrameFormat& format);
    void SetUpVideo();
    void ReleaseVideo();
    void ApplyPalette(const FrameBuffer& frame);
    void ShowAgain();  // the window back after hiding, or a new video mode
    static bool ApplicationActive();

    Machine& machine;
    Display& display;
    SDL_Surface* screen = nullptr;
    SDL_Overlay* overlay = nullptr;
    uint32_t videoFlags = 0;
    bool fullScreen = false;
    bool overlayAllowed = false;
    bool videoReady = false;
    bool hidden = false;
    int desktopBytesPerPixel = 0;
    int windowWidth = 640, windowHeight = 512, windowBitsPerPixel = 0;
    int fullScreenWidth = 800, fullScreenHeight = 600;
    int workWidth = 0, workHeight = 0;
    int16_t overlayX = 0, overlayY = 0;
    uint16_t overlayW = 0, overlayH = 0;
    int overlayLuma[2] = {0, 2};  // the Y bytes' places in a group
    Settings::PictureAspect aspect = Settings::PictureAspect::Full;
    Settings::PictureScaling scaling = Settings::PictureScaling::Stretch;
    uint64_t seenFrame = 0;  // the buffer's frame last shown
    SDL_mutex* lock = nullptr;
    std::unique_ptr<Presentation> presentation;
};
