#include "Private/SelectionReader.h"

#include "Private/PasteboardBridge.h"
#include "Private/XAtoms.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace appkit {

namespace {

using Clock = std::chrono::steady_clock;

// The most targets of a TARGETS answer looked at.
constexpr size_t kTargetsLimit = 1024;
// A property is read in pieces of this many 32-bit units (1 MiB).
constexpr uint32_t kPieceWords = 256 * 1024;
// How long one wait for the server sleeps before it looks at the deadline and
// the cancel flag again.
constexpr int kWaitSliceMilliseconds = 50;

}  // namespace

std::string Latin1ToUTF8(const std::string &latin1) {
  std::string utf8;
  utf8.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += char(0xC0 | (byte >> 6));
      utf8 += char(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

std::vector<SelectionTarget> ChooseSelectionTargets(const std::vector<std::string> &offered) {
  const std::set<std::string> names(offered.begin(), offered.end());
  auto has = [&](const std::string &name) { return names.count(name) > 0; };
  // Another copy of our programs offers its whole board in one format.
  if (has(kPasteboardPrivateFormat)) return {{kPasteboardPrivateFormat, kPasteboardPrivateFormat}};
  std::vector<SelectionTarget> wanted;
  for (const char *name : {"text/uri-list", "x-special/gnome-copied-files", "text/x-moz-url"})
    if (has(name)) wanted.push_back({name, name});
  const std::pair<const char *, const char *> texts[] = {{"text/plain;charset=utf-8", "text/plain;charset=utf-8"},
                                                         {"UTF8_STRING", "text/plain;charset=utf-8"},
                                                         {"text/plain", "text/plain"},
                                                         {"STRING", "text/plain"}};
  for (const auto &[target, format] : texts)
    if (has(target)) {
      wanted.push_back({target, format, true});
      break;
    }
  for (const char *name : {"text/rtf", "application/rtf"})
    if (has(name)) {
      wanted.push_back({name, name, true});
      break;
    }
  if (has("image/png")) {
    wanted.push_back({"image/png", "image/png"});
  } else {
    for (const std::string &name : offered)
      if (name.rfind("image/", 0) == 0) {
        wanted.push_back({name, name});
        break;
      }
  }
  return wanted;
}

SelectionReader::SelectionReader(xcb_connection_t *c, const char *selection, uint32_t time,
                                 const SelectionLimits &limits, const std::atomic<bool> &cancel, xcb_window_t parent)
    : c_(c), limits_(limits), cancel_(cancel), deadline_(Clock::now() + limits.whole), heard_(Clock::now()),
      time_(time) {
  selection_ = InternAtom(c_, selection);
  incr_ = InternAtom(c_, "INCR");
  property_ = InternAtom(c_, "VARNEL_SELECTION_READ");
  xcb_get_selection_owner_reply_t *owner =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
  owner_ = owner ? owner->owner : xcb_window_t(XCB_NONE);
  free(owner);
  if (owner_ == XCB_NONE) return;
  // The owner's window going away ends the read at once (an owner that dies
  // halfway through handing its data over).
  const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, &structure);
  // Increments are told by changes of the window's property.
  window_ = xcb_generate_id(c_);
  const uint32_t changes = XCB_EVENT_MASK_PROPERTY_CHANGE;
  if (parent == XCB_NONE) parent = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, parent, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &changes);
  xcb_flush(c_);
}

SelectionReader::~SelectionReader() {
  // An owner still handing pieces over is told so by the error of its next
  // write.
  if (window_ != XCB_NONE) xcb_destroy_window(c_, window_);
  xcb_flush(c_);
}

SelectionOutcome SelectionReader::Targets(std::vector<std::string> &names) {
  names.clear();
  std::string atoms;
  const SelectionOutcome outcome = Fetch("TARGETS", kTargetsLimit * 4, atoms);
  if (outcome != SelectionOutcome::kDone) return outcome;
  const size_t count = std::min(atoms.size() / 4, kTargetsLimit);
  std::vector<xcb_atom_t> listed(count);
  if (count) std::memcpy(listed.data(), atoms.data(), 4 * count);
  names = AtomNames(c_, listed);
  return outcome;
}

SelectionOutcome SelectionReader::Wait(const std::function<bool(const xcb_generic_event_t *)> &until) {
  for (;;) {
    if (cancel_) return SelectionOutcome::kCancelled;
    bool done = false;
    while (!done) {
      xcb_generic_event_t *event = xcb_poll_for_event(c_);
      if (!event) break;
      const uint8_t kind = event->response_type & 0x7F;
      if (kind == 0) {
        // Selecting the owner's events failed: its window was gone already.
        const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event);
        if (error->error_code == XCB_WINDOW && error->resource_id == owner_) ownerGone_ = true;
      } else if (kind == XCB_DESTROY_NOTIFY) {
        if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == owner_) ownerGone_ = true;
      } else {
        done = until(event);
      }
      free(event);
    }
    if (done) return SelectionOutcome::kDone;
    if (ownerGone_) return SelectionOutcome::kOwnerGone;
    if (xcb_connection_has_error(c_)) return SelectionOutcome::kFailed;
    const auto now = Clock::now();
    const bool quiet = heard_ + limits_.answer < deadline_;
    const auto until = quiet ? heard_ + limits_.answer : deadline_;
    if (now >= until) return quiet ? SelectionOutcome::kStalled : SelectionOutcome::kTimedOut;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd readable{xcb_get_file_descriptor(c_), POLLIN, 0};
    poll(&readable, 1, int(std::min<long long>(left, kWaitSliceMilliseconds)));
  }
}

SelectionOutcome SelectionReader::Fetch(const std::string &target, size_t limit, std::string &bytes) {
  return Fetch(target, limit, [&bytes](const char *piece, size_t length) {
    bytes.append(piece, length);
    return true;
  });
}

SelectionOutcome SelectionReader::Fetch(const std::string &target, size_t limit, const Sink &sink,
                                        const char *property) {
  incremental_ = false;
  if (owner_ == XCB_NONE) return SelectionOutcome::kRefused;
  const xcb_atom_t wanted = InternAtom(c_, target.c_str());
  const xcb_atom_t into = property ? InternAtom(c_, property) : property_;
  xcb_convert_selection(c_, window_, selection_, wanted, into, time_);
  xcb_flush(c_);
  heard_ = Clock::now();
  xcb_atom_t answered = XCB_ATOM_NONE;
  SelectionOutcome outcome = Wait([&](const xcb_generic_event_t *event) {
    if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
    if (notify->requestor != window_ || notify->selection != selection_ || notify->target != wanted) return false;
    answered = notify->property;
    return true;
  });
  if (outcome != SelectionOutcome::kDone) return outcome;
  heard_ = Clock::now();
  if (answered == XCB_ATOM_NONE) return SelectionOutcome::kRefused;
  xcb_get_property_reply_t *head = xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window_, answered, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
  if (!head || head->type == XCB_ATOM_NONE) {
    free(head);
    return SelectionOutcome::kRefused;
  }
  incremental_ = head->type == incr_;
  const size_t headLength = size_t(xcb_get_property_value_length(head));
  // In increments the value announces a lower bound of the size; at once,
  // the size is what was read plus what is left.
  size_t size = headLength + head->bytes_after;
  if (incremental_) {
    uint32_t atLeast = 0;
    if (headLength >= 4) std::memcpy(&atLeast, xcb_get_property_value(head), 4);
    size = atLeast;
  }
  free(head);
  if (size > limit) {
    offered_ = size;
    xcb_delete_property(c_, window_, answered);
    xcb_flush(c_);
    return SelectionOutcome::kTooLarge;
  }
  size_t taken = 0;
  if (!incremental_) return Take(answered, limit, taken, sink);
  // Deleting the announcement asks for the first piece; an empty piece ends
  // the value.
  xcb_delete_property(c_, window_, answered);
  xcb_flush(c_);
  for (;;) {
    outcome = Wait([&](const xcb_generic_event_t *event) {
      if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
      const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
      return change->window == window_ && change->atom == answered && change->state == XCB_PROPERTY_NEW_VALUE;
    });
    if (outcome != SelectionOutcome::kDone) return outcome;
    heard_ = Clock::now();
    const size_t before = taken;
    outcome = Take(answered, limit, taken, sink);
    if (outcome != SelectionOutcome::kDone || taken == before) return outcome;
  }
}

SelectionOutcome SelectionReader::Take(xcb_atom_t property, size_t limit, size_t &taken, const Sink &sink) {
  for (uint32_t offset = 0;;) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kPieceWords), nullptr);
    if (!reply) return SelectionOutcome::kFailed;
    const size_t length = size_t(xcb_get_property_value_length(reply));
    const size_t after = reply->bytes_after;
    if (taken + length + after > limit) {
      offered_ = taken + length + after;
      free(reply);
      // Read to its end, the value is gone already; deleted again, a piece
      // of increments would ask its owner for one more.
      if (after > 0) {
        xcb_delete_property(c_, window_, property);
        xcb_flush(c_);
      }
      return SelectionOutcome::kTooLarge;
    }
    const bool kept = length == 0 || sink(static_cast<const char *>(xcb_get_property_value(reply)), length);
    free(reply);
    if (!kept) return SelectionOutcome::kUnwritable;
    taken += length;
    offset += uint32_t(length / 4);
    if (after == 0) return SelectionOutcome::kDone;
  }
}

SelectionContent SelectionReader::Read(const std::vector<SelectionTarget> &targets) {
  SelectionContent result;
  size_t taken = 0;
  std::vector<size_t> texts;  // of the formats read
  for (const SelectionTarget &wanted : targets) {
    if (wanted.text && result.textLeftOut) continue;
    std::string bytes;
    const size_t left = limits_.bytes - taken;
    const bool textBound = wanted.text && limits_.textBytes < left;
    const SelectionOutcome outcome = Fetch(wanted.target, textBound ? limits_.textBytes : left, bytes);
    if (outcome == SelectionOutcome::kRefused) continue;
    if (outcome == SelectionOutcome::kTooLarge && textBound) {
      // Too long a text for what takes it: the text goes in none of its
      // forms (a plain form alone would lose the rich one unsaid), and the
      // other content may still do. Its owner may hand one more piece where
      // it was asked to: the next form goes to another property.
      result.textLeftOut = offered_;
      for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
        taken -= result.formats[*text].second.size();
        result.formats.erase(result.formats.begin() + std::ptrdiff_t(*text));
      }
      property_ = InternAtom(c_, ("VARNEL_SELECTION_READ_" + std::to_string(++properties_)).c_str());
      continue;
    }
    if (outcome != SelectionOutcome::kDone) {
      result.formats.clear();
      result.outcome = outcome;
      result.offered = outcome == SelectionOutcome::kTooLarge ? offered_ + taken : 0;
      return result;
    }
    taken += bytes.size();
    if (wanted.text) texts.push_back(result.formats.size());
    result.formats.emplace_back(wanted.format, wanted.target == "STRING" ? Latin1ToUTF8(bytes) : std::move(bytes));
  }
  return result;
}

}  // namespace appkit
