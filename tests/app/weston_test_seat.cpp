// A weston module that gives the headless backend, which has no input devices, a seat with a
// keyboard and a pointer, driven by lines written to the FIFO named in VELMORA_TEST_SEAT:
//   key CODE         press and release the evdev key CODE
//   press CODE, release CODE   the one or the other, for a key held meanwhile
//   move X Y         move the pointer to X,Y of the output
//   click [BUTTON]   press and release BUTTON (an evdev code; the left button if none)
//   selection MIME PATH   write the seat's selection (the clipboard) as MIME into PATH, which
//                    appears whole once its owner has sent it all; empty where no selection
//                    offers MIME
// Clients then get real Wayland input events, with serials, from the compositor, and Xwayland
// passes them on to X clients. Load with weston --modules=/path/to/weston_test_seat.so
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libweston/libweston.h>
#include <linux/input-event-codes.h>
#include <string>
#include <unistd.h>
#include <wayland-server-core.h>

// Exported by libweston for its backends, declared in a header it does not install.
extern "C" {
void weston_seat_init(weston_seat* seat, weston_compositor* ec, const char* name);
int weston_seat_init_keyboard(weston_seat* seat, xkb_keymap* keymap);
int weston_seat_init_pointer(weston_seat* seat);
void notify_key(weston_seat* seat, const timespec* time, uint32_t key, wl_keyboard_key_state state,
                weston_key_state_update update_state);
void notify_motion_absolute(weston_seat* seat, const timespec* time, double x, double y);
void notify_button(weston_seat* seat, const timespec* time, int32_t button,
                   wl_pointer_button_state state);
void notify_pointer_frame(weston_seat* seat);
}

namespace {

struct TestSeat {
    weston_seat seat{};
    int fd = -1;
    std::string pending;
};

// One reading of the selection, from the pipe its owner writes into.
struct Transfer {
    std::string path;
    std::string bytes;
    wl_event_source* source = nullptr;
};

void finish(Transfer* transfer, int fd) {
    const std::string part = transfer->path + ".part";
    if (FILE* out = std::fopen(part.c_str(), "wb")) {
        std::fwrite(transfer->bytes.data(), 1, transfer->bytes.size(), out);
        if (std::fclose(out) == 0)
            std::rename(part.c_str(), transfer->path.c_str());
    }
    if (transfer->source != nullptr)
        wl_event_source_remove(transfer->source);
    if (fd >= 0)
        close(fd);
    delete transfer;
}

int transferReadable(int fd, uint32_t mask, void* data) {
    auto* transfer = static_cast<Transfer*>(data);
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        transfer->bytes.append(chunk, static_cast<std::size_t>(got));
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) ||
        (got < 0 && (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR))))
        finish(transfer, fd);
    return 0;
}

bool offers(const weston_data_source* source, const std::string& mime) {
    const auto* types = static_cast<char* const*>(source->mime_types.data);
    for (std::size_t k = 0; k < source->mime_types.size / sizeof(char*); ++k)
        if (mime == types[k])
            return true;
    return false;
}

void readSelection(TestSeat& ts, const std::string& mime, const std::string& path) {
    auto* transfer = new Transfer{path, {}, nullptr};
    weston_data_source* source = ts.seat.selection_data_source;
    int ends[2];
    if (source == nullptr || !offers(source, mime) || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        finish(transfer, -1);
        return;
    }
    transfer->source =
        wl_event_loop_add_fd(wl_display_get_event_loop(ts.seat.compositor->wl_display), ends[0],
                             WL_EVENT_READABLE, transferReadable, transfer);
    source->send(source, mime.c_str(), ends[1]); // takes the end it writes into
}

timespec now() {
    timespec time{};
    weston_compositor_get_time(&time);
    return time;
}

void key(TestSeat& ts, uint32_t code, wl_keyboard_key_state state) {
    const timespec time = now();
    notify_key(&ts.seat, &time, code, state, STATE_UPDATE_AUTOMATIC);
}

void button(TestSeat& ts, int32_t code, wl_pointer_button_state state) {
    const timespec time = now();
    notify_button(&ts.seat, &time, code, state);
    notify_pointer_frame(&ts.seat);
}

void command(TestSeat& ts, const std::string& line) {
    unsigned code = 0;
    double x = 0, y = 0;
    if (std::sscanf(line.c_str(), "key %u", &code) == 1) {
        key(ts, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        key(ts, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (std::sscanf(line.c_str(), "press %u", &code) == 1) {
        key(ts, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    } else if (std::sscanf(line.c_str(), "release %u", &code) == 1) {
        key(ts, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (std::sscanf(line.c_str(), "move %lf %lf", &x, &y) == 2) {
        const timespec time = now();
        notify_motion_absolute(&ts.seat, &time, x, y);
        notify_pointer_frame(&ts.seat);
    } else if (char mime[256], path[4096];
               std::sscanf(line.c_str(), "selection %255s %4095s", mime, path) == 2) {
        readSelection(ts, mime, path);
    } else if (line.rfind("click", 0) == 0) {
        if (std::sscanf(line.c_str(), "click %u", &code) != 1)
            code = BTN_LEFT;
        button(ts, static_cast<int32_t>(code), WL_POINTER_BUTTON_STATE_PRESSED);
        button(ts, static_cast<int32_t>(code), WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
        weston_log("test seat: unknown command '%s'\n", line.c_str());
    }
}

int readable(int fd, uint32_t, void* data) {
    auto& ts = *static_cast<TestSeat*>(data);
    char chunk[256];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        ts.pending.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = ts.pending.find('\n')) != std::string::npos;
             ts.pending.erase(0, end + 1))
            command(ts, ts.pending.substr(0, end));
    }
    return 0;
}

} // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char*[]) {
    const char* path = std::getenv("VELMORA_TEST_SEAT");
    if (path == nullptr) {
        weston_log("test seat: VELMORA_TEST_SEAT names no FIFO\n");
        return -1;
    }
    // Read and write, so that the FIFO never reports end of file between writers.
    const int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        weston_log("test seat: %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    // Never freed: the compositor keeps the seat in its list until the process ends.
    auto* ts = new TestSeat;
    ts->fd = fd;
    weston_seat_init(&ts->seat, compositor, "test-seat");
    if (weston_seat_init_keyboard(&ts->seat, nullptr) < 0 ||
        weston_seat_init_pointer(&ts->seat) < 0)
        return -1;
    wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), fd, WL_EVENT_READABLE,
                         readable, ts);
    weston_log("test seat: reading %s\n", path);
    return 0;
}
