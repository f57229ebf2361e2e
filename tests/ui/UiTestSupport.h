/*
 * Gives the interface tests a running machine, a window and synthetic input, and collects the
 * events the interface posts. Press and Click hand events straight to the interface, while
 * anything it posts waits in SDL's queue until TakePosted fetches it. That call also passes
 * EVENT_INTERFACE back to the interface, so a test sees deferred work done only after draining the
 * queue. A derived fixture with its own SetUp must call this one first.
 */
#pragma once
// The in-window interface over a real machine on the free ROMs, drawn on the
// dummy video driver's window (the harness's VideoOutput), with the user events it posts read back from
// SDL's queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Events.h"
#include "config/ConfigFile.h"
#include "display/Display.h"
#include "fixtures/MachineHarness.h"
#include "host/Host.h"
#include "machine/Settings.h"
#include "support/KeyEvent.h"
#include "ui/Interface.h"

// The button is ignored for motion. Coordinates are stored as unsigned 16-bit values, so an x of
// -1 would arrive as 65535.
inline SDL_Event MouseEvent(uint8_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT)
{
    SDL_Event e = {};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.type = type;
        e.motion.x = static_cast<Uint16>(x);
        e.motion.y = static_cast<Uint16>(y);
    } else {
        e.button.type = type;
        e.button.button = button;
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
    }
    return e;
}

// A user event the interface posted.
struct Posted {
    int code;
    std::string path;  // EVENT_OPEN's
};

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
        roms.AddStartUpRoms();
        harness = std::make_unique<MachineHarness>(Settings{}, roms.path);
        machine = &harness->GetMachine();
        display = &machine->GetDisplay();
        video = &harness->Video();
        display->SetDrawEveryFrame(true);
        harness->Reset();
        harness->RunFrames(100);  // the start-up screen is drawn
        config = std::make_unique<ConfigFile>(files.Write("ui.cfg", "").c_str());
        // The tests change settings after this and the interface follows, so the member must
        // outlive ui.
        ui = std::make_unique<Interface>(*machine, *video, GetHost(), *config, settings);
        // Drops what start-up left in the queue, so a test's first TakePosted returns only events
        // of its own.
        TakePosted();
    }
    void TearDown() override
    {
        machine->Stop();
        // Done while ui still exists, so that waiting EVENT_INTERFACE events can be handled and no
        // payload is left in the queue for the next test.
        TakePosted();
        ui.reset();
        // Key repeat is SDL's global state; a delay of 0 turns it off for the tests that follow.
        SDL_EnableKeyRepeat(0, 0);
    }

    void Press(SDLKey sym, SDLMod mod = KMOD_NONE)
    {
        ui->HandleEvent(KeyEvent(sym, true, mod));
        ui->HandleEvent(KeyEvent(sym, false, mod));
    }
    void Click(int x, int y, uint8_t button = SDL_BUTTON_LEFT)
    {
        ui->HandleEvent(MouseEvent(SDL_MOUSEBUTTONDOWN, x, y, button));
        ui->HandleEvent(MouseEvent(SDL_MOUSEBUTTONUP, x, y, button));
    }

    // The user events posted since the last call (EVENT_INTERFACE aside).
    std::vector<Posted> TakePosted()
    {
        std::vector<Posted> posted;
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENTMASK(SDL_USEREVENT)) == 1) {
            // Taken before the code is looked at, so the payload is released at the end of each
            // pass, including the one that continues early. It stays alive while the event is
            // handled, and p.path needs its own copy of the text.
            const std::unique_ptr<EventPayload> payload = TakePayload(e);
            if (e.user.code == EVENT_INTERFACE) {
                if (ui)
                    ui->HandleEvent(e);  // a redraw, or an opener's failure
                continue;
            }
            Posted p{e.user.code, ""};
            if (const auto* path = PayloadOf<TextPayload>(e.user); path && e.user.code == EVENT_OPEN)
                p.path = path->text;
            // The last settings posted win, and the member keeps its old value when a call finds
            // none.
            if (const auto* next = PayloadOf<SettingsPayload>(e.user))
                reconfigured = next->settings;
            posted.push_back(p);
        }
        return posted;
    }
    static std::vector<int> Codes(const std::vector<Posted>& posted)
    {
        std::vector<int> codes;
        for (const Posted& p : posted)
            codes.push_back(p.code);
        return codes;
    }

    // Members are destroyed in reverse order, so the harness goes before the ROM folder it was
    // given, and ui before all the rest.
    RomFolder roms;
    TempDir files;
    std::unique_ptr<MachineHarness> harness;
    Machine* machine = nullptr;
    Display* display = nullptr;
    VideoOutput* video = nullptr;
    std::unique_ptr<ConfigFile> config;
    Settings settings;
    Settings reconfigured;
    std::unique_ptr<Interface> ui;
};
