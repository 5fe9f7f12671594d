// A stand-in for a desktop panel's notification area on X11: it takes the system tray
// selection, announces itself to the clients, and records each icon that asks to be docked.
//
// Usage: fake_tray_host <record-file>
// The file gets "ready" once the selection is held, then one "dock <window>" line per request.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr long kRequestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK

// Written by the signal handler and polled by the main loop; a handler may safely write little
// more than this type.
volatile std::sig_atomic_t g_stop = 0;

void requestStop(int)
{
    g_stop = 1;
}

void record(std::FILE* file, const std::string& line)
{
    std::fprintf(file, "%s\n", line.c_str());
    // Another process polls the file while this one runs, so a line left in the buffer would keep
    // it waiting.
    std::fflush(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: fake_tray_host <record-file>\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("fake_tray_host: no display\n", stderr);
        return 1;
    }
    std::FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr) {
        return 1;
    }
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window tray = XCreateSimpleWindow(display, root, 0, 0, 100, 24, 0, 0, 0);
    // Each screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, selectionName.c_str(), False);
    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom manager = XInternAtom(display, "MANAGER", False);
    const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);

    // Xlib takes properties of format 32 as an array of long, even where long has 64 bits, so a
    // 32-bit integer would be wrong here. Zero means horizontal.
    const long horizontal = 0;
    XChangeProperty(display, tray, orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&horizontal), 1);
    // Taken only after the orientation is set, so a client that finds the tray can read it at
    // once. The call reports no result, hence the owner is asked for afterwards.
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    if (XGetSelectionOwner(display, selection) != tray) {
        std::fputs("fake_tray_host: the tray selection is taken\n", stderr);
        return 1;
    }
    // Clients that started before us learn about the new tray from this announcement.
    XEvent announce = {};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = manager;
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    // The announcement names the selection and then the window that owns it, so clients know where
    // to send their dock requests.
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(tray);
    XSendEvent(display, root, False, StructureNotifyMask, &announce);
    XFlush(display);
    // Comes after the selection is held and announced: a program started on seeing this line finds
    // the tray in place.
    record(file, "ready");

    const int connection = ConnectionNumber(display);
    while (g_stop == 0) {
        // Empties Xlib's own queue before waiting. Events already read from the connection would
        // not wake select().
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // In a tray message, l[1] holds the request and l[2] the icon's window; other requests
            // are ignored.
            if (event.type == ClientMessage && event.xclient.message_type == opcode &&
                event.xclient.data.l[1] == kRequestDock) {
                const auto icon = static_cast<Window>(event.xclient.data.l[2]);
                XReparentWindow(display, icon, tray, 0, 0);
                XMapWindow(display, icon);
                XFlush(display);
                record(file, "dock " + std::to_string(icon));
            }
        }
        // select() changes the set and may change the timeout, so both are built anew each round.
        // The limit of 50 ms bounds how long a stop request can go unnoticed.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(connection, &readable);
        timeval tick = {0, 50'000};
        select(connection + 1, &readable, nullptr, nullptr, &tick);
    }
    std::fclose(file);
    XCloseDisplay(display);
    return 0;
}
