/*
 * Keeps a short queue of timed messages behind one mutex, shared by the threads that add them and
 * the drawing code that takes copies. Adding a message leaves at most one wake-up waiting; the
 * next read clears that mark and drops what has expired.
 */
#include "ui/OnScreenMessage.h"

#include <SDL.h>

#include <deque>
#include <mutex>

#include "app/Events.h"
#include "host/EventQueue.h"
#include "machine/Diagnostics.h"

namespace {

constexpr size_t MAX_MESSAGES = 3;

struct Message {
    std::string text;
    uint32_t expiry;
};

struct Board {
    std::mutex mutex;
    std::deque<Message> messages;
    bool wakePending = false;  // one wake-up at a time, so a flood cannot fill SDL's queue
};

Board& TheBoard()
{
    static Board board;
    return board;
}

// Ticks compared across their wrap.
bool Expired(uint32_t expiry, uint32_t now) { return static_cast<int32_t>(now - expiry) >= 0; }

}  // namespace

void ShowOnScreenMessage(const std::string& text)
{
    Board& board = TheBoard();
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        // Taken under the lock, so messages queue in order of expiry and the readers need only
        // look at the front.
        uint32_t expiry = SDL_GetTicks() + ON_SCREEN_MESSAGE_MS;
        if (expiry == 0)
            expiry = 1;  // 0 means "none"
        board.messages.push_back({diagnostics::Shown(text), expiry});
        while (board.messages.size() > MAX_MESSAGES)
            board.messages.pop_front();
        // The wake-up already posted will lead to a read that shows this text too.
        if (board.wakePending)
            return;
        board.wakePending = true;
    }
    if (PostUserEvent(EVENT_INTERFACE) != 0) {
        std::lock_guard<std::mutex> lock(board.mutex);
        board.wakePending = false;  // without an event queue there is nobody to wake
    }
}

std::vector<std::string> OnScreenMessages(uint32_t now)
{
    Board& board = TheBoard();
    std::lock_guard<std::mutex> lock(board.mutex);
    board.wakePending = false;  // the main thread is drawing them
    while (!board.messages.empty() && Expired(board.messages.front().expiry, now))
        board.messages.pop_front();
    std::vector<std::string> texts;
    for (const Message& m : board.messages)
        texts.push_back(m.text);
    return texts;
}

// Drops nothing, so the time may already be past if OnScreenMessages has not run since.
uint32_t NextOnScreenMessageExpiry()
{
    Board& board = TheBoard();
    std::lock_guard<std::mutex> lock(board.mutex);
    return board.messages.empty() ? 0 : board.messages.front().expiry;
}
