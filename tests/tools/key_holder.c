// Another program on the X server that holds key combinations: it grabs each combination named on
// the command line ("ctrl+alt+q", "ctrl+shift+a"; modifiers ctrl, shift, alt, then one key name as
// X spells it) on the root window, prints "held" once the server has them all, and lets them go when
// its standard input closes. Exits 2 on a bad name and 1 when a grab is refused.
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static int refused = 0;

static int note_refusal(Display* display, XErrorEvent* error) {
  (void)display;
  if (error->error_code == BadAccess) refused = 1;
  return 0;
}

// Splits "ctrl+shift+a" into its modifier mask and key code; 0 when a part is unknown.
static int parse_combination(Display* display, char* text, unsigned* modifiers, KeyCode* key) {
  *modifiers = 0;
  *key = 0;
  for (char* part = strtok(text, "+"); part != NULL; part = strtok(NULL, "+")) {
    if (strcmp(part, "ctrl") == 0) {
      *modifiers |= ControlMask;
    } else if (strcmp(part, "shift") == 0) {
      *modifiers |= ShiftMask;
    } else if (strcmp(part, "alt") == 0) {
      *modifiers |= Mod1Mask;
    } else {
      const KeySym keysym = XStringToKeysym(part);
      if (keysym == NoSymbol || *key != 0) return 0;
      *key = XKeysymToKeycode(display, keysym);
      if (*key == 0) return 0;
    }
  }
  return *key != 0;
}

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "key_holder: no X display\n");
    return 2;
  }
  XSetErrorHandler(note_refusal);
  for (int i = 1; i < argc; ++i) {
    unsigned modifiers = 0;
    KeyCode key = 0;
    if (!parse_combination(display, argv[i], &modifiers, &key)) {
      fprintf(stderr, "key_holder: cannot read a combination in \"%s\"\n", argv[i]);
      return 2;
    }
    XGrabKey(display, key, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  if (refused) {
    fprintf(stderr, "key_holder: a combination is held already\n");
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  // Held until the test lets go (or ends): closing the display releases the grabs.
  char buffer[64];
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
