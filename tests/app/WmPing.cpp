// wm-ping WINDOW TIMEOUT_MS: asks a window whether its program answers, as a window manager
// does (_NET_WM_PING), and waits for the answer. Exit status 0 when it came in time, 1 when not,
// 2 on a usage or connection error. Prints how long the answer took.

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

xcb_atom_t Intern(xcb_connection_t* Connection, const char* Name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(Connection, 0, std::uint16_t(std::strlen(Name)), Name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(Connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wm-ping WINDOW TIMEOUT_MS\n");
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const int timeoutMs = std::atoi(argv[2]);

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "wm-ping: cannot connect to the display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t protocols = Intern(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Intern(connection, "_NET_WM_PING");

    // The answer goes to the root window, for the clients that select structure events there
    // (Qt sends it to StructureNotify and SubstructureRedirect, other toolkits to
    // SubstructureNotify); any number of clients may select the two notify masks.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);

    // The timestamp comes back unchanged; one of our own tells our answer from the window
    // manager's pings.
    const auto stamp = std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] {
        return int(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    while (elapsedMs() < timeoutMs) {
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&descriptor, 1, 50);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[1] == stamp) {
                std::printf("answered in %d ms\n", elapsedMs());
                xcb_disconnect(connection);
                return 0;
            }
        }
        if (xcb_connection_has_error(connection))
            break;
    }
    std::printf("no answer in %d ms\n", elapsedMs());
    xcb_disconnect(connection);
    return 1;
}
