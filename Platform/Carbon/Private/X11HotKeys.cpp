/*
 * Turns grabbed key combinations on the X root window into calls of one delivery function. Shared
 * opens the connection on first use; Translate makes a Grab from Mac codes, and Acquire and
 * Release register it with the server and count its users. A socket notifier wakes ReadEvents,
 * which filters out auto-repeat, strips the lock modifiers and passes on a Grab equal to the one
 * Translate made. The grab counts and the set of pressed keys live with the connection and vanish
 * with it.
 */
#include "X11HotKeys.h"

#include <Carbon/CarbonEvents.h>
#include <Carbon/KeyCodes.h>

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace carbon {

namespace {

constexpr uint32_t kNumLockKeySym = 0xff7f;

std::unique_ptr<X11HotKeys> gShared;
// Remembers a failed attempt, so that Shared does not try to connect again on each call.
// UseDisplay clears it.
bool gTried = false;
std::string gDisplayName;
// Tells "no name given" from an empty name, which the string alone cannot: when false, Open gets a
// null pointer and falls back to $DISPLAY.
bool gDisplayNameSet = false;

}  // namespace

struct X11HotKeys::Private {
  xcb_connection_t *connection = nullptr;
  xcb_window_t root = 0;
  uint16_t numLockMask = 0;
  std::vector<uint32_t> keysyms;  // keysymsPerKeycode per key code from minKeycode on
  uint8_t keysymsPerKeycode = 0;
  uint8_t minKeycode = 0;
  uint8_t maxKeycode = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  std::map<std::pair<uint8_t, uint16_t>, int> held;  // grabs and how many hot keys use them
  std::set<uint8_t> down;  // keys pressed through a grab and not yet released
};

X11HotKeys *X11HotKeys::Shared() {
  if (!gShared && !gTried) {
    gTried = true;
    std::unique_ptr<X11HotKeys> keys(new X11HotKeys());
    if (keys->Open(gDisplayNameSet ? gDisplayName.c_str() : nullptr)) gShared = std::move(keys);
  }
  return gShared.get();
}

// The delivery function and the grabs belong to the old object and go with it, so both must be set
// up again on the next Shared().
void X11HotKeys::UseDisplay(const char *displayName) {
  gShared.reset();
  gTried = false;
  gDisplayNameSet = displayName != nullptr;
  gDisplayName = displayName ? displayName : "";
}

bool X11HotKeys::Open(const char *displayName) {
  if (!displayName && !std::getenv("DISPLAY")) return false;
  int screenNumber = 0;
  xcb_connection_t *connection = xcb_connect(displayName, &screenNumber);
  // xcb_connect reports failure through a connection object in an error state, and that object
  // must still be released with xcb_disconnect.
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return false;
  }
  d_ = new Private();
  d_->connection = connection;
  const xcb_setup_t *setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  d_->root = screens.data->root;
  d_->minKeycode = setup->min_keycode;
  d_->maxKeycode = setup->max_keycode;

  xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, d_->minKeycode, d_->maxKeycode - d_->minKeycode + 1),
      nullptr);
  if (mapping) {
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
    d_->keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping));
    d_->keysymsPerKeycode = mapping->keysyms_per_keycode;
    free(mapping);
  }
  // The modifier that Num Lock sets varies between servers.
  xcb_get_modifier_mapping_reply_t *modifiers =
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
  if (modifiers) {
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers);
    for (int modifier = 0; modifier < 8; ++modifier)
      for (int k = 0; k < modifiers->keycodes_per_modifier; ++k) {
        // The reply is a table of eight rows, one per modifier. With 4 key codes per modifier, row
        // 4 starts at index 16. Unused slots hold 0.
        const xcb_keycode_t code = codes[modifier * modifiers->keycodes_per_modifier + k];
        if (!code || code < d_->minKeycode || !d_->keysymsPerKeycode) continue;
        // The symbols of one key lie side by side: with minKeycode 8 and 7 symbols per key, key
        // code 77 starts at (77 - 8) * 7 = 483. Only its first symbol is compared. A match in row
        // 4 gives the mask 1 << 4, which is Mod2.
        const size_t at = size_t(code - d_->minKeycode) * d_->keysymsPerKeycode;
        if (at < d_->keysyms.size() && d_->keysyms[at] == kNumLockKeySym) d_->numLockMask = uint16_t(1 << modifier);
      }
    free(modifiers);
  }
  // Mod2 is the customary place of Num Lock; it serves when a mapping could not be read or no
  // modifier key carries the symbol.
  if (!d_->numLockMask) d_->numLockMask = XCB_MOD_MASK_2;

  d_->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
  QObject::connect(d_->notifier.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
  return true;
}

X11HotKeys::~X11HotKeys() {
  if (!d_) return;
  // The notifier watches the connection's descriptor, so it has to go before xcb_disconnect closes
  // that descriptor.
  d_->notifier.reset();
  xcb_disconnect(d_->connection);
  delete d_;
}

bool X11HotKeys::Translate(UInt32 macKeyCode, UInt32 carbonModifiers, Grab &grab) {
  // Virtual key codes name physical keys, whatever the layout prints on them.
  const uint32_t code = macKeyCode <= 0xFFFF ? X11KeycodeForMacKeyCode(UInt16(macKeyCode)) : 0;
  // Code 0 means no key. A Mac code above 0xFFFF also ends here, because cutting it to 16 bits
  // would turn 0x10000 into the valid key 0.
  if (!code || code < d_->minKeycode || code > d_->maxKeycode) return false;
  grab = Grab();
  grab.keycode = uint8_t(code);
  // Command becomes Control, so the Mac Control key moves to Mod4 to stay distinct from it. Other
  // Carbon modifier bits are ignored.
  if (carbonModifiers & cmdKey) grab.modifiers |= XCB_MOD_MASK_CONTROL;
  if (carbonModifiers & optionKey) grab.modifiers |= XCB_MOD_MASK_1;
  if (carbonModifiers & controlKey) grab.modifiers |= XCB_MOD_MASK_4;
  if (carbonModifiers & shiftKey) grab.modifiers |= XCB_MOD_MASK_SHIFT;
  return true;
}

// A grab matches the modifier state exactly: Control+K alone would not fire while Caps Lock is on,
// hence four grabs for one hot key. All four requests go out before the first answer is awaited,
// which spares round trips. The timer at the end compares gShared with this, since UseDisplay may
// have destroyed the object before it fires.
OSStatus X11HotKeys::Acquire(const Grab &grab) {
  const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, d_->numLockMask, uint16_t(XCB_MOD_MASK_LOCK | d_->numLockMask)};
  std::vector<xcb_void_cookie_t> cookies;
  for (uint16_t lock : locks)
    cookies.push_back(xcb_grab_key_checked(d_->connection, 1, d_->root, grab.modifiers | lock, grab.keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool refused = false;
  for (xcb_void_cookie_t cookie : cookies) {
    if (xcb_generic_error_t *error = xcb_request_check(d_->connection, cookie)) {
      refused = true;
      free(error);
    }
  }
  if (refused) {
    // Another client holds the combination: give back what we got.
    for (uint16_t lock : locks) xcb_ungrab_key(d_->connection, grab.keycode, d_->root, grab.modifiers | lock);
    xcb_flush(d_->connection);
    return eventHotKeyExistsErr;
  }
  // The server lets a client repeat its own grab, so a second Acquire of the same combination
  // succeeds and raises the count to 2.
  ++d_->held[{grab.keycode, grab.modifiers}];
  // Replies may have brought events into the connection's queue.
  QTimer::singleShot(0, [this] { if (gShared.get() == this) ReadEvents(); });
  return noErr;
}

void X11HotKeys::Release(const Grab &grab) {
  auto it = d_->held.find({grab.keycode, grab.modifiers});
  // Unknown grabs are ignored. With two users the first Release takes the count from 2 to 1 and
  // leaves the grabs in place.
  if (it == d_->held.end() || --it->second > 0) return;
  d_->held.erase(it);
  const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, d_->numLockMask, uint16_t(XCB_MOD_MASK_LOCK | d_->numLockMask)};
  for (uint16_t lock : locks) xcb_ungrab_key(d_->connection, grab.keycode, d_->root, grab.modifiers | lock);
  // Nothing here waits for a reply, so without the flush the requests could stay in the output
  // buffer and the keys remain grabbed.
  xcb_flush(d_->connection);
}

// Empties the queue in one go: the notifier reacts to bytes on the socket, not to events that xcb
// has already buffered.
void X11HotKeys::ReadEvents() {
  const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
  xcb_generic_event_t *event = xcb_poll_for_event(d_->connection);
  while (event) {
    xcb_generic_event_t *next = nullptr;
    // The top bit marks events sent by another client and is no part of the type.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
      bool deliver = true;
      if (type == XCB_KEY_PRESS) {
        // A key held down repeats its press: a hot key fires once per press.
        deliver = d_->down.insert(key->detail).second;
      } else {
        // Looks one event ahead. A release and a press of the same key both stamped 5000 are
        // auto-repeat: both are dropped and the key stays in down. Any other event has already
        // left the queue, so it is kept in next and handled in the following round.
        next = xcb_poll_for_event(d_->connection);
        auto *again = reinterpret_cast<xcb_key_press_event_t *>(next);
        if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS && again->detail == key->detail &&
            again->time == key->time) {
          // Auto-repeat sends a release and a press at the same moment.
          free(next);
          next = nullptr;
          deliver = false;
        } else {
          d_->down.erase(key->detail);
        }
      }
      if (deliver && delivery_) {
        Grab grab;
        grab.keycode = key->detail;
        // Drops lock and button bits to match what Translate built: Control with Num Lock on Mod2
        // arrives as 0x14 and is delivered as 0x04. For a release, the modifiers are those held at
        // that moment.
        grab.modifiers = key->state & relevant & ~d_->numLockMask;
        delivery_(grab, type == XCB_KEY_PRESS);
      }
    }
    free(event);
    event = next ? next : xcb_poll_for_event(d_->connection);
  }
}

}  // namespace carbon
