/*
 * Speaks the X11 protocols that SDL leaves out: files dropped on the window (XDND), a picture
 * offered on the clipboard, and text read from it. Attach must succeed first; it fills State with
 * the display, window and atoms that the other methods use. A drop runs through HandleEvent in
 * steps, from the source's offer to a selection request whose answer ParseUriList turns into
 * paths. TakeClipboard stores the encoded picture and claims the selection, and HandleEvent then
 * serves it to other programs until one of them takes over. ReadClipboardText instead waits on the
 * connection itself, up to a deadline.
 */
#include "host/linux/X11Desktop.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/EventQueue.h"
#include "host/HexDigit.h"
#include "host/PngWriter.h"

namespace {

// The protocol version that Attach announces in the window's XdndAware property.
constexpr long XDND_VERSION = 5;

}  // namespace

// What the steps of a drop or a clipboard exchange share between events. Everything is zero or
// empty until Attach fills in the connection; a null display is how the other methods know that it
// never did.
struct X11Desktop::State {
    ::Display* display = nullptr;
    Window window = 0;  // the top-level window the window manager knows
    // SDL's own guards for its X connection, called through Lock and Unlock, which do nothing
    // while the pointers are null.
    void (*lock)() = nullptr;
    void (*unlock)() = nullptr;
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
         xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0, uriList = 0, dropData = 0;
    Atom clipboard = 0, targets = 0, png = 0, bmp = 0, incr = 0;
    // The window the current drag comes from, taken from its messages; 0 when there is none to
    // answer.
    Window dragSource = 0;
    // Settled once when the drag enters, then used to answer each position message and the drop.
    bool dragHasUris = false;
    std::vector<uint8_t> pngBytes, bmpBytes;  // the clipboard's picture
    // While false, requests for the picture are refused even if the byte vectors still hold data.
    bool ownsClipboard = false;

    void Lock() const
    {
        if (lock)
            lock();
    }
    void Unlock() const
    {
        if (unlock)
            unlock();
    }
    // Sends one protocol message to the drag's source. The first value is our window, so the
    // source can tell who answers; the meaning of the other four depends on the type.
    void SendToSource(Atom type, long l1, long l2, long l3, long l4) const
    {
        XEvent reply = {};
        reply.xclient.type = ClientMessage;
        reply.xclient.display = display;
        reply.xclient.window = dragSource;
        reply.xclient.message_type = type;
        reply.xclient.format = 32;
        reply.xclient.data.l[0] = static_cast<long>(window);
        reply.xclient.data.l[1] = l1;
        reply.xclient.data.l[2] = l2;
        reply.xclient.data.l[3] = l3;
        reply.xclient.data.l[4] = l4;
        // With an empty event mask the server delivers the message to the client that created the
        // window, whatever events that client selected.
        XSendEvent(display, dragSource, False, NoEventMask, &reply);
        XFlush(display);
    }
    bool SourceOffersUris(const XClientMessageEvent& enter) const;
    void AnswerSelectionRequest(const XSelectionRequestEvent& request);
};

bool X11Desktop::State::SourceOffersUris(const XClientMessageEvent& enter) const
{
    // Bit 0 of the second value says that there are more than three types. When it is clear, the
    // types are in the message itself, in values 2 to 4.
    if (!(enter.data.l[1] & 1)) {
        for (int i = 2; i <= 4; ++i)
            if (static_cast<Atom>(enter.data.l[i]) == uriList)
                return true;
        return false;
    }
    // More than three types: the source lists them in a property.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, static_cast<Window>(enter.data.l[0]), xdndTypeList, 0, 1024, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands out format 32 data as an array of longs, even where a long has 64 bits, so it
        // can be read as Atoms directly.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == uriList;
    }
    // Freed outside the test above, because data may have been returned in an unexpected format.
    if (data)
        XFree(data);
    return found;
}

// Every request gets a SelectionNotify, served or not, so that the requestor is not left waiting.
// The data is written to the requestor's property before the notice goes out, since the notice
// tells it to read.
void X11Desktop::State::AnswerSelectionRequest(const XSelectionRequestEvent& request)
{
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Old clients name no property: the target's name serves.
    const Atom property = request.property ? request.property : request.target;
    // None means refusal. It is replaced only in the branches that have really stored something.
    reply.xselection.property = None;
    // Xlib counts request sizes in units of four bytes; 1024 bytes are kept back for the request's
    // own fields. A limit of 65535 units leaves 65535 * 4 - 1024 = 261116 bytes of picture. The
    // extended size is 0 when the server lacks big requests.
    const long maxBytes = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display) * 4 - 1024
                                                           : XMaxRequestSize(display) * 4 - 1024;
    if (request.selection == clipboard && ownsClipboard) {
        if (request.target == targets) {
            const Atom offered[] = {targets, png, bmp};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.xselection.property = property;
        } else if ((request.target == png || request.target == bmp)) {
            const std::vector<uint8_t>& bytes = request.target == png ? pngBytes : bmpBytes;
            // A picture too large for one request is refused rather than cut.
            if (!bytes.empty() && static_cast<long>(bytes.size()) <= maxBytes) {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                bytes.data(), static_cast<int>(bytes.size()));
                reply.xselection.property = property;
            }
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

X11Desktop::X11Desktop() : state(std::make_unique<State>()) {}

X11Desktop::~X11Desktop() = default;

// May be called again at any time, and has to be after the window changes: display, window and
// lock functions are read afresh and the new window is announced as a drop target. Returns false
// without X11, leaving the state as it was.
bool X11Desktop::Attach()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    State& s = *state;
    s.display = info.info.x11.display;
    // Drag sources look for XdndAware on the top-level window, so the managed window is preferred
    // to the inner one.
    s.window = info.info.x11.wmwindow ? info.info.x11.wmwindow : info.info.x11.window;
    s.lock = info.info.x11.lock_func;
    s.unlock = info.info.x11.unlock_func;
    s.Lock();
    // The order must match that of fields below, and both counts must stay 17: atoms[i] is stored
    // through fields[i], so "CLIPBOARD" at index 12 lands in s.clipboard.
    const char* names[] = {"XdndAware",    "XdndEnter",          "XdndPosition", "XdndStatus", "XdndLeave",
                           "XdndDrop",     "XdndFinished",       "XdndSelection", "XdndTypeList",
                           "XdndActionCopy", "text/uri-list",   "OMBRIX_DROP",  "CLIPBOARD",  "TARGETS",
                           "image/png",    "image/bmp",          "INCR"};
    Atom atoms[17];
    XInternAtoms(s.display, const_cast<char**>(names), 17, False, atoms);
    Atom* fields[] = {&s.xdndAware,     &s.xdndEnter,  &s.xdndPosition,  &s.xdndStatus, &s.xdndLeave, &s.xdndDrop,
                      &s.xdndFinished,  &s.xdndSelection, &s.xdndTypeList, &s.xdndActionCopy, &s.uriList,
                      &s.dropData,      &s.clipboard,  &s.targets,       &s.png,        &s.bmp,       &s.incr};
    for (int i = 0; i < 17; ++i)
        *fields[i] = atoms[i];
    // A long, because Xlib reads format 32 property data as longs whatever their width.
    const long version = XDND_VERSION;
    XChangeProperty(s.display, s.window, s.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XFlush(s.display);
    s.Unlock();
    // SDL throws away every queued event when an event type is enabled or
    // ignored (the on-screen messages' wake-ups, keys, user events with
    // their payloads): enabled once, with the queue kept across.
    if (SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY) != SDL_ENABLE) {
        std::vector<SDL_Event> queued;
        SDL_Event event;
        // Taken out and pushed back in the same order, so the program sees its events in the
        // sequence they came.
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) == 1)
            queued.push_back(event);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        for (SDL_Event& kept : queued)
            PushEvent(&kept);
    }
    return true;
}

// True when the event belonged to a drop or the clipboard and needs no further handling. New paths
// are appended to dropped and unusable lines to skipped, so several drops can add up.
bool X11Desktop::HandleEvent(const SDL_Event& event, std::vector<std::string>& dropped, std::vector<std::string>& skipped)
{
    State& s = *state;
    if (event.type != SDL_SYSWMEVENT || !s.display || !event.syswm.msg ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->event.xevent;
    if (x.type == ClientMessage) {
        const XClientMessageEvent& m = x.xclient;
        if (m.message_type == s.xdndEnter) {
            s.dragSource = static_cast<Window>(m.data.l[0]);
            s.dragHasUris = s.SourceOffersUris(m);
        } else if (m.message_type == s.xdndPosition) {
            s.dragSource = static_cast<Window>(m.data.l[0]);
            // Accepted anywhere in the window, as a copy.
            s.SendToSource(s.xdndStatus, s.dragHasUris ? 1 : 0, 0, 0, s.dragHasUris ? long(s.xdndActionCopy) : 0);
        } else if (m.message_type == s.xdndLeave) {
            s.dragSource = 0;
            s.dragHasUris = false;
        } else if (m.message_type == s.xdndDrop) {
            s.dragSource = static_cast<Window>(m.data.l[0]);
            if (s.dragHasUris)
                XConvertSelection(s.display, s.xdndSelection, s.uriList, s.dropData, s.window,
                                  static_cast<Time>(m.data.l[2]));
            else
                s.SendToSource(s.xdndFinished, 0, 0, 0, 0);
            XFlush(s.display);
        } else {
            return false;
        }
        return true;
    }
    if (x.type == SelectionNotify && x.xselection.selection == s.xdndSelection) {
        std::string list;
        // None means that the source could not deliver the list; it then stays empty and the drop
        // is reported as failed.
        if (x.xselection.property != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            // The length is in units of four bytes, so up to 4 MiB are read. True deletes the
            // property once it has been read to its end.
            if (XGetWindowProperty(s.display, s.window, s.dropData, 0, 1 << 20, True, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success &&
                data && format == 8)
                list.assign(reinterpret_cast<const char*>(data), count);
            if (data)
                XFree(data);
        }
        const std::vector<std::string> paths = ParseUriList(list, &skipped);
        // Sent only after the data has been read, since the source may discard it on this message.
        if (s.dragSource)
            s.SendToSource(s.xdndFinished, paths.empty() ? 0 : 1, paths.empty() ? 0 : long(s.xdndActionCopy), 0, 0);
        s.dragSource = 0;
        s.dragHasUris = false;
        dropped.insert(dropped.end(), paths.begin(), paths.end());
        return true;
    }
    if (x.type == SelectionRequest) {
        s.AnswerSelectionRequest(x.xselectionrequest);
        return true;
    }
    // Another client owns the clipboard now, so the picture will not be asked for again.
    if (x.type == SelectionClear && x.xselectionclear.selection == s.clipboard) {
        s.ownsClipboard = false;
        s.pngBytes.clear();
        s.bmpBytes.clear();
        return true;
    }
    return false;
}

// Takes over the surface and frees it on success and failure alike.
bool X11Desktop::TakeClipboard(SDL_Surface* picture, std::string& why)
{
    State& s = *state;
    if (!picture) {
        why = "there is no picture";
        return false;
    }
    bool ok = false;
    // Encoded into a local first: if that fails, the picture already on offer stays intact.
    std::vector<uint8_t> png;
    if (!s.display) {
        why = "the clipboard needs an X11 display";
    } else if (!EncodePng(picture, 0, 0, picture->w, picture->h, png, &why)) {
        if (why.empty())
            why = "the picture cannot be encoded";
    } else {
        s.pngBytes = std::move(png);
        s.bmpBytes = EncodeBmp(picture);
        s.Lock();
        XSetSelectionOwner(s.display, s.clipboard, s.window, CurrentTime);
        // XSetSelectionOwner does not say whether it worked, so the owner is asked for. Both stay
        // under one lock.
        ok = XGetSelectionOwner(s.display, s.clipboard) == s.window;
        XFlush(s.display);
        s.Unlock();
        s.ownsClipboard = ok;
        if (!ok)
            why = "the X server did not give the clipboard to this window";
    }
    SDL_FreeSurface(picture);
    return ok;
}

namespace {

struct SelectionWait {
    Window window;
    Atom selection;
};

// Tells XCheckIfEvent which event to take out. Events that do not match stay queued for SDL, which
// is why the wait does not simply read the next one.
Bool IsSelectionNotify(::Display*, XEvent* event, XPointer arg)
{
    const auto* wait = reinterpret_cast<const SelectionWait*>(arg);
    return event->type == SelectionNotify && event->xselection.requestor == wait->window &&
           event->xselection.selection == wait->selection;
}

struct PropertyWait {
    Window window;
    Atom property;
};

Bool IsNewProperty(::Display*, XEvent* event, XPointer arg)
{
    const auto* wait = reinterpret_cast<const PropertyWait*>(arg);
    // The state matters: our own deletion of the property also raises a PropertyNotify, and must
    // not pass for a new piece.
    return event->type == PropertyNotify && event->xproperty.window == wait->window &&
           event->xproperty.atom == wait->property && event->xproperty.state == PropertyNewValue;
}

}  // namespace

// Blocks until the owner answers or the time is up. On false, error says why; on true, text holds
// at most limit bytes as received, and cut tells whether something is missing.
bool X11Desktop::ReadClipboardText(std::string& text, bool& cut, std::string& error, size_t limit,
                                   uint32_t timeoutMs)
{
    State& s = *state;
    text.clear();
    cut = false;
    if (!s.display) {
        error = "no clipboard to paste from";
        return false;
    }
    // Asking ourselves would only run into the deadline, because requests are answered by
    // HandleEvent and nothing calls it during this wait.
    if (s.ownsClipboard) {
        error = "the clipboard holds a picture, not text";
        return false;
    }
    // One deadline covers the whole exchange, the first answer and the pieces together. The steady
    // clock keeps it unaffected by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };

    s.Lock();
    const Atom utf8 = XInternAtom(s.display, "UTF8_STRING", False);
    const Atom property = XInternAtom(s.display, "OMBRIX_PASTE", False);
    // Property changes are needed for an incremental transfer; the window's
    // other events stay as SDL chose them.
    XWindowAttributes attributes;
    long mask = XGetWindowAttributes(s.display, s.window, &attributes) ? attributes.your_event_mask : 0;
    // Selected before the conversion is requested, so that no piece's notice can be missed.
    if (!(mask & PropertyChangeMask))
        XSelectInput(s.display, s.window, mask | PropertyChangeMask);
    // A value left from an earlier paste must not be taken for the new answer.
    XDeleteProperty(s.display, s.window, property);
    XConvertSelection(s.display, s.clipboard, utf8, property, s.window, CurrentTime);
    XFlush(s.display);
    s.Unlock();
    // Puts the event mask back on every way out of the function, the early returns included. If
    // property changes were already selected, nothing was altered and nothing is undone.
    struct RestoreMask {
        State& s;
        long mask;
        ~RestoreMask()
        {
            if (mask & PropertyChangeMask)
                return;
            s.Lock();
            XSelectInput(s.display, s.window, mask);
            s.Unlock();
        }
    } restore{s, mask};

    SelectionWait selectionWait{s.window, s.clipboard};
    XEvent event;
    bool answered = false;
    while (!answered && !late()) {
        s.Lock();
        answered = XCheckIfEvent(s.display, &event, IsSelectionNotify, reinterpret_cast<XPointer>(&selectionWait));
        s.Unlock();
        // The pause comes after the unlock, so the connection is not held while sleeping.
        if (!answered)
            pause();
    }
    if (!answered) {
        error = "the clipboard's owner did not answer";
        return false;
    }
    if (event.xselection.property == None) {
        error = "the clipboard holds no text";
        return false;
    }

    // Reads the property (deleting it) and appends up to the limit; false
    // when it could not be read. `type` is what it held.
    auto take = [&](Atom& type, unsigned long& bytes) {
        int format = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bytes = 0;
        s.Lock();
        // In units of four bytes, rounded so that more than limit bytes are asked for: a limit of
        // 1000 gives 251 units, or 1004 bytes. Text that is too long therefore shows up as bytes
        // beyond the room left.
        const long longs = static_cast<long>(limit / 4 + 1);
        // Deleting on reading also drives an incremental transfer: it is the owner's signal to
        // store the next piece.
        bool ok = XGetWindowProperty(s.display, s.window, property, 0, longs, True, AnyPropertyType, &type, &format,
                                     &bytes, &after, &data) == Success;
        s.Unlock();
        // An INCR value announces the transfer and holds no text itself, so it is not appended.
        if (ok && data && format == 8 && type != s.incr) {
            // text never grows past limit, so this subtraction cannot wrap.
            const size_t room = limit - text.size();
            if (bytes > room || after > 0)
                cut = true;
            text.append(reinterpret_cast<const char*>(data), std::min<size_t>(bytes, room));
        }
        if (data)
            XFree(data);
        return ok;
    };
    Atom type = None;
    unsigned long bytes = 0;
    if (!take(type, bytes)) {
        error = "the clipboard's text could not be read";
        return false;
    }
    if (type == s.incr) {
        // Piece by piece: each new value of the property is the next piece,
        // an empty one the end.
        PropertyWait propertyWait{s.window, property};
        for (;;) {
            bool arrived = false;
            while (!arrived && !late()) {
                s.Lock();
                arrived = XCheckIfEvent(s.display, &event, IsNewProperty, reinterpret_cast<XPointer>(&propertyWait));
                s.Unlock();
                if (!arrived)
                    pause();
            }
            if (!arrived) {
                cut = true;  // what came so far is kept
                break;
            }
            if (!take(type, bytes))
                break;
            // The notice of the INCR value itself comes too: no property yet
            // is no piece. An empty one ends the transfer.
            if (type == None)
                continue;
            if (bytes == 0)
                break;
            if (text.size() >= limit) {
                cut = true;
                break;  // the owner's remaining pieces are left unasked
            }
        }
    } else if (type == XA_STRING) {
        // Latin-1, from an owner that has no UTF-8.
        std::string utf;
        for (unsigned char c : text) {
            if (c < 0x80) {
                utf += static_cast<char>(c);
            } else {
                // Two bytes for 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 =
                // 0xA9.
                utf += static_cast<char>(0xC0 | c >> 6);
                utf += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        text = std::move(utf);
    } else if (type != utf8) {
        // take has already appended the bytes of the unknown type, so they are dropped again.
        text.clear();
        error = "the clipboard holds no text";
        return false;
    }
    return true;
}

namespace {

// The host part of a file: URI names this machine.
bool IsThisHost(const std::string& host)
{
    if (host.empty() || host == "localhost")
        return true;
    // Zeroed and one byte longer than the size passed, so the name is terminated even if it was
    // truncated.
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

}  // namespace

std::vector<std::string> X11Desktop::ParseUriList(const std::string& list, std::vector<std::string>* skipped)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        auto skip = [&] {
            if (skipped)
                skipped->push_back(line);
        };
        if (line.compare(0, 5, "file:") != 0) {
            skip();
            continue;
        }
        std::string rest = line.substr(5);
        // file:///path, file://localhost/path or file://THIS-HOST/path, or
        // file:/path. A file of another host is not ours to open.
        if (rest.compare(0, 2, "//") == 0) {
            // The search starts behind the two slashes, so the text up to the next one is the
            // host. Without a further slash there is no path at all.
            size_t slash = rest.find('/', 2);
            if (slash == std::string::npos || !IsThisHost(rest.substr(2, slash - 2))) {
                skip();
                continue;
            }
            rest = rest.substr(slash);
        }
        std::string path;
        bool bad = false;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '%') {
                // Both digits must lie inside the string; a % too near the end gives -1 and spoils
                // the line.
                int high = i + 2 < rest.size() ? HexDigitValue(rest[i + 1]) : -1;
                int low = i + 2 < rest.size() ? HexDigitValue(rest[i + 2]) : -1;
                // %00 is refused as well: a NUL inside the path would cut it short in C functions.
                if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                    bad = true;
                    break;
                }
                path += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                path += rest[i];
            }
        }
        if (!bad && !path.empty() && path[0] == '/')
            paths.push_back(path);
        else
            skip();
    }
    return paths;
}

// Builds a 24-bit BMP in memory: 54 bytes of headers, then the rows. The result is empty for a
// null surface, for one without three bytes a pixel, or if locking fails.
std::vector<uint8_t> X11Desktop::EncodeBmp(SDL_Surface* surface)
{
    std::vector<uint8_t> out;
    if (!surface || surface->format->BytesPerPixel != 3)
        return out;
    const int w = surface->w, h = surface->h;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * h, fileBytes = 54 + imageBytes;
    // The zero fill also supplies the row padding and the header fields not written below.
    out.assign(fileBytes, 0);
    // The format stores numbers low byte first; writing byte by byte gives that order on any
    // processor.
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, fileBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));  // positive: rows run bottom-up
    put16(26, 1);
    put16(28, 24);
    put32(34, imageBytes);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return {};
    for (int row = 0; row < h; ++row) {
        const uint8_t* src = static_cast<const uint8_t*>(surface->pixels) + (h - 1 - row) * surface->pitch;
        uint8_t* dst = &out[54 + static_cast<size_t>(row) * rowBytes];
        for (int x = 0; x < w; ++x) {
            Uint8 r, g, b;
            uint32_t pixel = src[3 * x] | src[3 * x + 1] << 8 | src[3 * x + 2] << 16;
            // The surface's format decides which byte is which colour, so either channel order
            // works; the file always gets blue, green, red.
            SDL_GetRGB(pixel, surface->format, &r, &g, &b);
            dst[3 * x] = b;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = r;
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    return out;
}
