/* Drops files on an X window as a file manager does, through the XDND
 * protocol: XdndEnter offering text/uri-list, XdndPosition, and once the
 * window accepts, XdndDrop; then it serves the list of file: URIs when the
 * window asks for the XdndSelection, and waits for XdndFinished.
 *
 *   x11_drop_files WINDOW-ID FILE...
 *
 * Exit status 0 when the window accepted the drop and finished it, 1 when
 * it refused or did not answer within five seconds.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

/* Plays the source side of one XDND drop, start to finish, in a single run of main. The file names
   become one URI list before anything is sent; the target's XdndAware property is then checked,
   the selection claimed, and the messages sent in protocol order. send_message and next_event
   share the connection and the two window ids set up in main, so neither works before that. After
   the drop, one loop both serves the list and watches for the end, since the target asks for the
   data before it reports that it has finished. */
static Display* display;
static Window source, target;
static Atom aware, enter, position, status, drop, finished, selection, uriList, actionCopy;

/* Slot 0 carries the source window in each message, which tells the target where to send its
   answers; the four arguments fill slots 1 to 4, whose meaning depends on the message type. */
static void send_message(Atom type, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* Waits up to `seconds` for the next event; 0 on time-out. */
static int next_event(XEvent* event, int seconds)
{
    int fd = ConnectionNumber(display);
    /* Xlib may already have read events into its own queue, where select cannot see them, so the
       queue is checked before each sleep on the socket. */
    while (!XPending(display)) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval wait = {seconds, 0};
        if (select(fd + 1, &set, NULL, NULL, &wait) <= 0)
            return 0;
    }
    XNextEvent(display, event);
    return 1;
}

/* "file://" + the path with bytes outside a safe set %-escaped. */
static void append_uri(char* list, size_t size, const char* path)
{
    char full[4096];
    if (path[0] != '/' && realpath(path, full))
        path = full;
    size_t n = strlen(list);
    n += snprintf(list + n, size - n, "file://");
    /* Bytes are taken as unsigned so that one above 0x7F prints as two hex digits: 0xC3 gives %C3,
       and a space gives %20. */
    for (const unsigned char* p = (const unsigned char*)path; *p && n + 4 < size; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("/._-", *p))
            list[n++] = (char)*p;
        else
            n += snprintf(list + n, size - n, "%%%02X", *p);
    }
    n += snprintf(list + n, size - n, "\r\n");
    list[n] = 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: x11_drop_files WINDOW-ID FILE...\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11_drop_files: cannot open the display\n");
        return 1;
    }
    static char list[1 << 18];
    for (int i = 2; i < argc; ++i)
        append_uri(list, sizeof list, argv[i]);
    /* Base 0 accepts the window id in decimal or, with a 0x prefix, in hex. */
    target = (Window)strtoul(argv[1], NULL, 0);
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    aware = XInternAtom(display, "XdndAware", False);
    enter = XInternAtom(display, "XdndEnter", False);
    position = XInternAtom(display, "XdndPosition", False);
    status = XInternAtom(display, "XdndStatus", False);
    drop = XInternAtom(display, "XdndDrop", False);
    finished = XInternAtom(display, "XdndFinished", False);
    selection = XInternAtom(display, "XdndSelection", False);
    uriList = XInternAtom(display, "text/uri-list", False);
    actionCopy = XInternAtom(display, "XdndActionCopy", False);

    /* The target must announce XDND. */
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, target, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) !=
            Success || !data || count != 1) {
        fprintf(stderr, "x11_drop_files: the window does not take drops\n");
        return 1;
    }
    /* Both sides must speak the same version, so the lower of the target's and 5 is used. Xlib
       hands back format-32 data as longs, hence the cast. A target announcing 3 gets 3 << 24, or
       0x03000000, in XdndEnter. */
    long version = *(long*)data < 5 ? *(long*)data : 5;
    XFree(data);

    /* Ownership comes before the first message, so that the source can answer a request for the
       data whenever the target makes one. */
    XSetSelectionOwner(display, selection, source, CurrentTime);
    send_message(enter, version << 24, (long)uriList, 0, 0);
    /* The pointer position packs x into the high 16 bits and y into the low 16, here 10,10 in root
       coordinates. */
    send_message(position, 0, (10 << 16) | 10, CurrentTime, (long)actionCopy);
    XEvent event;
    int accepted = -1;
    while (accepted < 0) {
        /* The five seconds apply to each event: an unrelated one is skipped and the wait starts
           afresh. */
        if (!next_event(&event, 5)) {
            fprintf(stderr, "x11_drop_files: no XdndStatus\n");
            return 1;
        }
        if (event.type == ClientMessage && event.xclient.message_type == status)
            accepted = event.xclient.data.l[1] & 1;
    }
    if (!accepted) {
        fprintf(stderr, "x11_drop_files: the window refused the drop\n");
        return 1;
    }
    send_message(drop, 0, CurrentTime, 0, 0);
    for (;;) {
        if (!next_event(&event, 5)) {
            fprintf(stderr, "x11_drop_files: no XdndFinished\n");
            return 1;
        }
        if (event.type == SelectionRequest) {
            XSelectionRequestEvent* r = &event.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r->requestor;
            reply.xselection.selection = r->selection;
            reply.xselection.target = r->target;
            reply.xselection.time = r->time;
            /* None tells the requestor that the conversion was refused; it stands unless the
               target asked for text/uri-list. */
            reply.xselection.property = None;
            if (r->target == uriList) {
                XChangeProperty(display, r->requestor, r->property, uriList, 8, PropModeReplace,
                                (unsigned char*)list, (int)strlen(list));
                reply.xselection.property = r->property;
            }
            XSendEvent(display, r->requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            int ok = event.xclient.data.l[1] & 1;
            XCloseDisplay(display);
            return ok ? 0 : 1;
        }
    }
}
