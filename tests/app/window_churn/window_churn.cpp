// Another client of the X server whose small windows come and go without pause, as a program's
// may while it starts or ends: a search of the window tree meets windows that went away between
// being listed and being read. Says "ready" on its output once its first windows have come and
// gone, then runs until it is ended.
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  const Window root = DefaultRootWindow(display);
  for (bool told = false;; told = true) {
    Window windows[8];
    for (Window& w : windows) {
      w = XCreateSimpleWindow(display, root, 0, 0, 4, 4, 0, 0, 0);
      XStoreName(display, w, "churn");
    }
    XSync(display, False);
    for (const Window w : windows) XDestroyWindow(display, w);
    XSync(display, False);
    if (!told) {
      std::puts("ready");
      std::fflush(stdout);
    }
  }
}
