// Key to first changed pixels on screen: sends keys through XTest into a window and watches a
// region of the screen with XShmGetImage until a pixel differs, so that the whole path a real key
// takes (X server, toolkit, web view, paint, back to the screen) is timed, not just the page's part.
//
//   bench_key_pixels --window XID --rect X,Y,W,H --text TEXT [--interval MS] [--timeout MS]
//
// The rectangle is the text's area, relative to the window. The first keys find where a key
// changes pixels in it (the caret's line); the timed keys then watch a band of rows around that
// line, so that a full frame's copy is not taken at every poll. Each key waits for its own pixels
// before the next one goes, at most one every --interval ms (11 keys a second by default): a key
// slower than that delays the next instead of queueing behind it, so each figure is one key's own.
// Prints one JSON object: {"band": [x, y, w, h], "latencies": [ms...], "timeouts": n}; --trace 1
// also tells on stderr where each key's first changed pixels were.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A shared-memory image of one screen region, grabbed again at every poll.
class Grab {
 public:
  Grab(Display* display, Rect rect) : display_(display), rect_(rect) {
    int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                             nullptr, &info_, rect.w, rect.h);
    if (!image_) throw std::runtime_error("XShmCreateImage failed");
    info_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
    if (info_.shmid < 0) throw std::runtime_error("shmget failed");
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    XShmAttach(display, &info_);
    XSync(display, False);
    // Marked for removal now: it goes with the process, however that ends.
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  Grab(const Grab&) = delete;
  Grab& operator=(const Grab&) = delete;
  ~Grab() {
    XShmDetach(display_, &info_);
    XDestroyImage(image_);
    shmdt(info_.shmaddr);
  }

  std::vector<char> take() {
    fetch();
    return {image_->data, image_->data + size()};
  }
  void fetch() {
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, rect_.x, rect_.y, AllPlanes))
      throw std::runtime_error("XShmGetImage failed (is the region on the screen?)");
  }
  bool differs(const std::vector<char>& from) { return std::memcmp(image_->data, from.data(), size()) != 0; }

  // The rows and columns that differ from `from`, relative to the region; nullopt when none do.
  std::optional<Rect> changed(const std::vector<char>& from) {
    int top = -1, bottom = -1, left = rect_.w, right = -1;
    const int bpp = image_->bits_per_pixel / 8;
    for (int row = 0; row < rect_.h; ++row) {
      const char* a = image_->data + row * image_->bytes_per_line;
      const char* b = from.data() + row * image_->bytes_per_line;
      if (std::memcmp(a, b, rect_.w * bpp) == 0) continue;
      if (top < 0) top = row;
      bottom = row;
      for (int col = 0; col < rect_.w; ++col) {
        if (std::memcmp(a + col * bpp, b + col * bpp, bpp) != 0) {
          left = std::min(left, col);
          right = std::max(right, col);
        }
      }
    }
    if (top < 0) return std::nullopt;
    return Rect{left, top, right - left + 1, bottom - top + 1};
  }

 private:
  size_t size() const { return static_cast<size_t>(image_->bytes_per_line) * image_->height; }

  Display* display_;
  Rect rect_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
};

struct Options {
  Window window = 0;
  Rect rect;
  std::string text;
  double interval = 1000.0 / 11;
  double timeout = 3000;
  bool trace = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "bench_key_pixels: %s\nusage: bench_key_pixels --window XID --rect X,Y,W,H --text TEXT [--interval MS] [--timeout MS] [--trace 1]\n", why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (i + 1 >= argc) usage("every option needs a value");
    const char* value = argv[++i];
    if (name == "--trace") {
      o.trace = std::string_view(value) == "1";
    } else if (name == "--window") {
      o.window = std::strtoul(value, nullptr, 0);
    } else if (name == "--rect") {
      if (std::sscanf(value, "%d,%d,%d,%d", &o.rect.x, &o.rect.y, &o.rect.w, &o.rect.h) != 4) usage("--rect is X,Y,W,H");
    } else if (name == "--text") {
      o.text = value;
    } else if (name == "--interval") {
      o.interval = std::atof(value);
    } else if (name == "--timeout") {
      o.timeout = std::atof(value);
    } else {
      usage("unknown option");
    }
  }
  if (!o.window || o.rect.w <= 0 || o.rect.h <= 0 || o.text.size() < 4) usage("--window, --rect and a --text of at least 4 keys are needed");
  return o;
}

class Keyboard {
 public:
  explicit Keyboard(Display* display) : display_(display) {}
  // Only keys typed without a modifier: lowercase letters, digits, space.
  KeyCode code(char c) {
    const char* name = c == ' ' ? "space" : nullptr;
    char letter[2] = {c, 0};
    KeySym sym = XStringToKeysym(name ? name : letter);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (!code || XkbKeycodeToKeysym(display_, code, 0, 0) != sym) {
      std::fprintf(stderr, "bench_key_pixels: '%c' is not a key typed without a modifier\n", c);
      std::exit(2);
    }
    return code;
  }
  void send(KeyCode code, bool down) {
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

// Until the region has stayed the same for `quiet` ms (a frame painted in steps is over), at most `limit` ms.
void settle(Grab& grab, double quiet, double limit) {
  auto start = Clock::now();
  auto last = grab.take();
  auto still = Clock::now();
  while (ms_since(start) < limit) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    grab.fetch();
    if (grab.differs(last)) {
      last = grab.take();
      still = Clock::now();
    } else if (ms_since(still) >= quiet) {
      return;
    }
  }
}

struct Press {
  std::optional<double> latency;
  std::optional<Rect> changed;
};

// One key: press, watch until a pixel differs, release (a real key is held for a moment, never
// long enough to repeat).
Press press(Display* display, Keyboard& keys, Grab& grab, KeyCode code, double timeout, bool locate) {
  const double hold = 30;
  auto before = grab.take();
  auto start = Clock::now();
  keys.send(code, true);
  bool released = false;
  Press out;
  while (true) {
    grab.fetch();
    double now = ms_since(start);
    if (grab.differs(before)) {
      out.latency = now;
      if (locate) out.changed = grab.changed(before);
      break;
    }
    if (!released && now >= hold) {
      keys.send(code, false);
      released = true;
    }
    if (now >= timeout) break;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  if (!released) {
    double left = hold - ms_since(start);
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
    keys.send(code, false);
  }
  XSync(display, False);
  return out;
}

Rect unite(Rect a, Rect b) {
  int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

}  // namespace

int main(int argc, char** argv) try {
  Options o = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) usage("no X display");
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) usage("the X server has no XTest");
  if (!XShmQueryExtension(display)) usage("the X server has no MIT-SHM");

  // The window's rectangle on the screen, clipped to the screen.
  Window child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(display, o.window, DefaultRootWindow(display), o.rect.x, o.rect.y, &rx, &ry, &child);
  const int sw = DisplayWidth(display, DefaultScreen(display)), sh = DisplayHeight(display, DefaultScreen(display));
  Rect area{std::max(0, rx), std::max(0, ry), 0, 0};
  area.w = std::min(sw, rx + o.rect.w) - area.x;
  area.h = std::min(sh, ry + o.rect.h) - area.y;
  if (area.w <= 0 || area.h <= 0) usage("the rectangle is off the screen");

  XRaiseWindow(display, o.window);
  XSetInputFocus(display, o.window, RevertToParent, CurrentTime);
  XSync(display, False);
  Keyboard keys(display);

  // The first keys find the line: the first may scroll the caret into view, the next two show
  // where a typed letter lands. The band is that line with room for a wrap or a scroll around it.
  std::optional<Rect> line;
  {
    Grab whole(display, area);
    settle(whole, 100, 2000);
    for (int i = 0; i < 3; ++i) {
      Press p = press(display, keys, whole, keys.code(o.text[i]), o.timeout, true);
      if (!p.changed) usage("a key changed no pixel in the rectangle: is the caret in it and the window focused?");
      settle(whole, 100, 2000);
      if (i > 0) line = line ? unite(*line, *p.changed) : *p.changed;
    }
  }
  const int lineHeight = std::max(line->h, 16);
  Rect band{area.x, area.y + std::max(0, line->y - 2 * lineHeight), area.w, 0};
  band.h = std::min(area.y + area.h, area.y + line->y + line->h + 4 * lineHeight) - band.y;

  std::vector<double> latencies;
  int timeouts = 0;
  {  // the grab goes before the display it was made on
    Grab grab(display, band);
    auto next = Clock::now();
    for (size_t i = 3; i < o.text.size(); ++i) {
      std::this_thread::sleep_until(next);
      next = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(o.interval));
      // A frame of the last key still being painted would count as this key's: the web view
      // sends a frame's tiles apart, tens of ms apart on a loaded machine.
      settle(grab, 60, 2000);
      Press p = press(display, keys, grab, keys.code(o.text[i]), o.timeout, o.trace);
      if (o.trace && p.changed)
        std::fprintf(stderr, "key %zu '%c': %.3f ms, changed %d,%d %dx%d in the band\n", i, o.text[i], *p.latency, p.changed->x, p.changed->y, p.changed->w, p.changed->h);
      if (p.latency) latencies.push_back(*p.latency);
      else ++timeouts;
    }
  }
  std::printf("{\"band\": [%d, %d, %d, %d], \"latencies\": [", band.x, band.y, band.w, band.h);
  for (size_t i = 0; i < latencies.size(); ++i) std::printf("%s%.3f", i ? ", " : "", latencies[i]);
  std::printf("], \"timeouts\": %d}\n", timeouts);
  XCloseDisplay(display);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_key_pixels: %s\n", e.what());
  return 1;
}
