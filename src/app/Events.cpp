/*
 * Turns the machine's reports into main-thread events. Each text moves into a heap payload handed
 * to PostUserEvent, and each kind of fatal error keeps its own event code, so the handler can tell
 * them apart.
 */
#include "app/Events.h"

int PostTextEvent(int code, std::string text)
{
    return PostUserEvent(code, std::make_unique<TextPayload>(std::move(text)));
}

void DesktopObserver::QuitRequested()
{
    PostUserEvent(EVENT_QUIT);
}

void DesktopObserver::UserMessage(const std::string& text)
{
    PostTextEvent(EVENT_MESSAGE, text);
}

void DesktopObserver::Fatal(FatalError which, const std::string& why)
{
    switch (which) {
    case FatalError::Display: PostTextEvent(EVENT_DISPLAY_FAILED, why); break;
    case FatalError::OsRom: PostTextEvent(EVENT_OS_ROM_FAILED, why); break;
    case FatalError::BasicRom: PostTextEvent(EVENT_BASIC_ROM_FAILED, why); break;
    }
}
