// A tiny X11 application for the desktop tests: one top-level window with a given title, kept open
// until the process is stopped. Tests copy it under a program's name ("firefox") to look like it.
//
//   tamberly_test_window --title TEXT [--legacy-title] [--no-pid] [--class CLASS]
//
//   --legacy-title  sets only WM_NAME, encoded as COMPOUND_TEXT (as xterm does), no _NET_WM_NAME
//   --no-pid        leaves out _NET_WM_PID
//   --class CLASS   WM_CLASS class name (default "TamberlyTestWindow")
//
// Prints the window id (decimal) on a line of its own once the window is mapped.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string title = "Tamberly test window";
  std::string class_name = "TamberlyTestWindow";
  bool legacy_title = false;
  bool with_pid = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--title" && i + 1 < argc) {
      title = argv[++i];
    } else if (arg == "--class" && i + 1 < argc) {
      class_name = argv[++i];
    } else if (arg == "--legacy-title") {
      legacy_title = true;
    } else if (arg == "--no-pid") {
      with_pid = false;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 320, 120, 1,
                                            BlackPixel(display, screen), WhitePixel(display, screen));

  if (legacy_title) {
    char* list[] = {title.data()};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &property) < Success) return 1;
    XSetTextProperty(display, window, &property, XA_WM_NAME);
    XFree(property.value);
  } else {
    XStoreName(display, window, "legacy name");  // _NET_WM_NAME must win over it
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  }
  if (with_pid) {
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  std::string instance = "tamberly-test-window";
  XClassHint hint{instance.data(), class_name.data()};
  XSetClassHint(display, window, &hint);

  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  std::printf("%lu\n", window);
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
