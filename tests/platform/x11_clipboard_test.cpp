// The X11 clipboard against other programs on the test desktop: GTK programs read what it serves and
// serve what it copies.
// gtest comes before the X11 headers, whose macros (None, Bool…) clash with its names.
#include <gtest/gtest.h>

#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <random>

#include "desktop_tools.h"
#include "log_capture.h"
#include "platform/x11_connection.h"
#include "test_env.h"

namespace tamberly::platform {
namespace {

using testing::ClipboardOwner;
using testing::LogCapture;
using testing::read_clipboard;
using testing::TextWindow;
using testing::XSelection;

// Its characters lie outside Latin-1, so the STRING form cannot carry it, while "café" later in
// the tests can.
const std::string kJapanese = "こんにちは、abc 123";

// Seeded mt19937, so the same seed always gives the same bytes; each byte is the low 8 bits of one
// draw. Tests pass different seeds (1, 2, 3) so that images from different owners differ.
std::string random_bytes(std::size_t size, unsigned seed = 42) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// On failure this records a non-fatal failure carrying the error text and returns nullptr instead
// of a clipboard.
std::unique_ptr<X11Clipboard> make_clipboard() {
  auto clipboard = X11Clipboard::create();
  EXPECT_TRUE(clipboard.has_value()) << clipboard.error();
  return clipboard ? std::move(*clipboard) : nullptr;
}

// A second X connection of the test's own, used to act as another client: it clears the owner,
// sends raw events and fakes keys.
std::unique_ptr<X11Connection> connect() {
  auto connection = X11Connection::open();
  EXPECT_NE(connection, nullptr);
  return connection;
}

// After write_text, another program asks for the content in each target, one request per form.
TEST(X11Clipboard, ServesTheTextInEveryTextForm) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  auto clipboard = make_clipboard();
  ASSERT_TRUE(clipboard->write_text(kJapanese, Selection::Clipboard));
  EXPECT_EQ(read_clipboard("UTF8_STRING"), kJapanese);
  EXPECT_EQ(read_clipboard("text/plain;charset=utf-8"), kJapanese);
  EXPECT_EQ(read_clipboard("TEXT"), kJapanese);
  EXPECT_EQ(read_clipboard("STRING"), std::nullopt);  // not expressible in Latin-1
  // The protocol targets TARGETS, TIMESTAMP and MULTIPLE must be listed beside the text forms;
  // STRING is not among the required ones.
  const auto targets = testing::clipboard_targets();
  for (const char* target : {"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "TEXT"})
    EXPECT_NE(std::ranges::find(targets, target), targets.end()) << target;

  // "é" is two bytes in UTF-8 but fits Latin-1, so STRING serves it as the single byte 0xE9, while
  // UTF8_STRING keeps the UTF-8 bytes.
  ASSERT_TRUE(clipboard->write_text("café", Selection::Clipboard));
  EXPECT_EQ(read_clipboard("STRING"), "caf\xe9");
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "café");
}

TEST(X11Clipboard, CopiesAndPutsBackEveryFormOfAnotherProgramsClipboard) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  // Larger than one request can carry: both directions go incrementally.
  const std::string image = random_bytes(3 * 1024 * 1024);
  // Another program owns CLIPBOARD with text and a 3 MiB image; ready() must hold before the
  // clipboard asks it for anything.
  ClipboardOwner other("earlier text", {{"image/png", image}});
  ASSERT_TRUE(other.ready());
  auto clipboard = make_clipboard();

  // The snapshot stores each form the owner serves; TARGETS only lists the others, and no entry
  // for it is kept.
  const ClipboardSnapshot snapshot = clipboard->snapshot(Selection::Clipboard);
  ASSERT_NE(snapshot.find("UTF8_STRING"), nullptr);
  EXPECT_EQ(snapshot.find("UTF8_STRING")->data, "earlier text");
  ASSERT_NE(snapshot.find("image/png"), nullptr);
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes of bytes.
  EXPECT_TRUE(snapshot.find("image/png")->data == image);
  EXPECT_EQ(snapshot.find("TARGETS"), nullptr);

  // Writing takes the selection from the other program, which then no longer serves it.
  ASSERT_TRUE(clipboard->write_text("dictated", Selection::Clipboard));
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "dictated");

  // restore makes this program the owner again, serving every stored form; text/plain also answers
  // with the stored text.
  ASSERT_TRUE(clipboard->restore(snapshot, Selection::Clipboard));
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "earlier text");
  EXPECT_EQ(read_clipboard("text/plain"), "earlier text");
  const auto restored_image = read_clipboard("image/png");
  ASSERT_TRUE(restored_image.has_value());
  EXPECT_TRUE(*restored_image == image);

  // The next dictation copies what this program now serves itself.
  EXPECT_TRUE(clipboard->snapshot(Selection::Clipboard) == snapshot);
}

// Logged by the watch once a kept copy has been read.
constexpr const char* kCopyRead = "クリップボードを先読みしました";

// A copy kept for a paste is read while the user speaks; a paste that finds it current takes it
// without asking the owner for anything again.
TEST(X11Clipboard, AKeptCopyThatIsStillCurrentIsTakenWithoutReadingAgain) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  // The watch logs kCopyRead when its background read ends; the capture lets the test wait for
  // that moment.
  LogCapture logs;
  const std::string image = random_bytes(3 * 1024 * 1024);
  ClipboardOwner other("earlier text", {{"image/png", image}});
  ASSERT_TRUE(other.ready());
  auto clipboard = make_clipboard();

  // keep_copy starts reading every form in the background while the caller goes on.
  const auto copy = clipboard->keep_copy(Selection::Clipboard);
  ASSERT_TRUE(testing::eventually([&] { return logs.contains(kCopyRead); }));
  // served() lists the targets the owner has answered so far; the background read must have
  // fetched the image.
  const auto served_by_the_read = other.served();
  EXPECT_NE(std::ranges::find(served_by_the_read, "image/png"), served_by_the_read.end());

  const ClipboardSnapshot taken = copy->take();
  // An unchanged served() list shows that take() sent the owner no request.
  EXPECT_EQ(other.served(), served_by_the_read);
  ASSERT_NE(taken.find("image/png"), nullptr);
  EXPECT_TRUE(taken.find("image/png")->data == image);
  ASSERT_NE(taken.find("UTF8_STRING"), nullptr);
  EXPECT_EQ(taken.find("UTF8_STRING")->data, "earlier text");
  // Every form, exactly as a read at the paste would have found them.
  EXPECT_TRUE(taken == clipboard->snapshot(Selection::Clipboard));
}

// Runs each case once for CLIPBOARD and once for PRIMARY.
class KeptCopyDesktop : public ::testing::TestWithParam<Selection> {};

// A program that takes the selection over after the copy was read (the user copies something while
// speaking) is what the paste must put back.
TEST_P(KeptCopyDesktop, ASelectionTakenOverAfterTheReadGivesTheNewContent) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  LogCapture logs;
  // The helper's own enum is mapped so that the owner holds the same selection the copy watches.
  const XSelection which = GetParam() == Selection::Primary ? XSelection::Primary : XSelection::Clipboard;
  ClipboardOwner first("first", {{"image/png", random_bytes(1024 * 1024, 1)}}, which);
  ASSERT_TRUE(first.ready());
  auto clipboard = make_clipboard();
  const auto copy = clipboard->keep_copy(GetParam());
  ASSERT_TRUE(testing::eventually([&] { return logs.contains(kCopyRead); }));

  const std::string newer_image = random_bytes(2 * 1024 * 1024, 2);
  // The second owner takes the selection after the read, with new text and only a BMP image.
  ClipboardOwner second("second", {{"image/bmp", newer_image}}, which);
  ASSERT_TRUE(second.ready());
  const ClipboardSnapshot taken = copy->take();
  ASSERT_NE(taken.find("UTF8_STRING"), nullptr);
  EXPECT_EQ(taken.find("UTF8_STRING")->data, "second");
  ASSERT_NE(taken.find("image/bmp"), nullptr);
  EXPECT_TRUE(taken.find("image/bmp")->data == newer_image);
  // Nothing from the first owner may be mixed into the result.
  EXPECT_EQ(taken.find("image/png"), nullptr);
}

// Gives the instances readable names, "Clipboard" and "Primary".
INSTANTIATE_TEST_SUITE_P(Selections, KeptCopyDesktop, ::testing::Values(Selection::Clipboard, Selection::Primary),
                         [](const auto& info) { return info.param == Selection::Primary ? "Primary" : "Clipboard"; });

// Taken at once (a very short dictation): the paste waits for the read under way, or reads itself.
TEST(X11Clipboard, ACopyTakenRightAwayStillHoldsTheWholeContent) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  const std::string image = random_bytes(3 * 1024 * 1024, 3);
  ClipboardOwner other("text", {{"image/png", image}});
  ASSERT_TRUE(other.ready());
  auto clipboard = make_clipboard();
  // take() runs at once, before the background read can be expected to have ended.
  const ClipboardSnapshot taken = clipboard->keep_copy(Selection::Clipboard)->take();
  ASSERT_NE(taken.find("image/png"), nullptr);
  EXPECT_TRUE(taken.find("image/png")->data == image);
}

TEST(X11Clipboard, AnEmptyClipboardGivesAnEmptySnapshot) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  auto x = connect();
  // No owner for CLIPBOARD; sync makes sure the server has handled it before the snapshot asks.
  XSetSelectionOwner(x->display(), x->atom("CLIPBOARD"), None, CurrentTime);
  x->sync();
  EXPECT_TRUE(make_clipboard()->snapshot(Selection::Clipboard).items.empty());
}

TEST(X11Clipboard, APasteCountsOnlyWhenTheFocusedProgramFetchesIt) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TextWindow window;
  ASSERT_TRUE(window.ready());
  auto clipboard = make_clipboard();
  ASSERT_TRUE(clipboard->write_text(kJapanese, Selection::Clipboard));

  // Arms the paste count; a fetch by a program without the focus does not count, so the 300 ms
  // wait ends false.
  clipboard->expect_paste();
  EXPECT_EQ(read_clipboard("UTF8_STRING"), kJapanese);  // a program without the focus
  EXPECT_FALSE(clipboard->wait_for_paste(std::chrono::milliseconds(300)));

  clipboard->expect_paste();
  auto x = connect();
  Display* display = x->display();
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode v = XKeysymToKeycode(display, XK_v);
  // Ctrl+V is pressed and released through XTest, so the focused TextWindow fetches the clipboard
  // itself.
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, v, True, CurrentTime);
  XTestFakeKeyEvent(display, v, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  // Flushes the fake key events to the server before waiting.
  x->sync();
  EXPECT_TRUE(clipboard->wait_for_paste(std::chrono::seconds(5)));
  EXPECT_TRUE(window.wait_for_text(kJapanese));
}

TEST(X11Clipboard, ARequestFromAVanishedWindowNeitherEndsTheProcessNorTheServing) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  auto clipboard = make_clipboard();
  ASSERT_TRUE(clipboard->write_text("still here", Selection::Clipboard));

  auto x = connect();
  Display* display = x->display();
  // Created and destroyed at once, so the id names no window when the request arrives.
  const Window gone = XCreateSimpleWindow(display, x->root(), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  XEvent request{};
  request.xselectionrequest.type = SelectionRequest;
  request.xselectionrequest.owner = XGetSelectionOwner(display, x->atom("CLIPBOARD"));
  request.xselectionrequest.requestor = gone;
  request.xselectionrequest.selection = x->atom("CLIPBOARD");
  request.xselectionrequest.target = x->atom("UTF8_STRING");
  request.xselectionrequest.property = x->atom("TAMBERLY_TEST");
  request.xselectionrequest.time = CurrentTime;
  // The forged request goes straight to the owner's window; any reply to the vanished requestor
  // fails at the server.
  XSendEvent(display, request.xselectionrequest.owner, False, NoEventMask, &request);
  x->sync();

  // Serving goes on, and a new write still takes effect.
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "still here");
  EXPECT_TRUE(clipboard->write_text("and writable", Selection::Clipboard));
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "and writable");
}

// Needs no test desktop: creation returns the error text instead of ending the process.
TEST(X11Clipboard, AnUnreachableDisplayIsReportedNotFatal) {
  X11ClipboardConfig config;
  config.display_name = ":4242";
  const auto clipboard = X11Clipboard::create(config);
  ASSERT_FALSE(clipboard.has_value());
  EXPECT_EQ(clipboard.error(), "cannot open the X display \":4242\"");
}

}  // namespace
}  // namespace tamberly::platform
