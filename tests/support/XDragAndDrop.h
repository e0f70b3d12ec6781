#pragma once

// Another program's side of drag and drop on a private X server, spoken in
// the desktop's drag protocol (XDND version 5) over its own connection:
//
// - XDndSource drops data (MIME type to bytes) at a root point onto the
//   window there that takes drops, as a file manager or an editor would, or
//   a file that it writes only where the drop asks it to (the direct-save
//   protocol, as archive managers offer the files of an archive);
// - XDndTarget is a window that takes drops and keeps what it was given.
//
// The window that takes a drop at a point is found the way drag sources find
// it: the topmost mapped window whose input shape holds the point, down to
// the first one that announces XdndAware. Every wait is a deadline.

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class XDndConnection {
 public:
  explicit XDndConnection(const std::string &display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XDndConnection() { xcb_disconnect(c_); }
  XDndConnection(const XDndConnection &) = delete;
  XDndConnection &operator=(const XDndConnection &) = delete;

  xcb_atom_t Atom(const std::string &name) {
    auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atoms_[name] = atom;
  }
  std::string AtomName(xcb_atom_t atom) {
    xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
    std::string name = r ? std::string(xcb_get_atom_name_name(r), size_t(xcb_get_atom_name_name_length(r))) : "";
    free(r);
    return name;
  }

  // The window that takes drops at the root point, or none.
  xcb_window_t FindTarget(int x, int y) { return FindTargetBelow(root_, x, y); }

  void Send(xcb_window_t to, const char *type, std::vector<uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = to;
    event.type = Atom(type);
    data.resize(5);
    for (int i = 0; i < 5; ++i) event.data.data32[i] = data[size_t(i)];
    xcb_send_event(c_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c_);
  }

  // The next event before the deadline (owned by the caller), or nullptr.
  xcb_generic_event_t *Next(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (xcb_generic_event_t *event = xcb_poll_for_event(c_)) return event;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || xcb_connection_has_error(c_)) return nullptr;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, int(left.count()));
    }
  }

  xcb_connection_t *Connection() const { return c_; }
  xcb_window_t Root() const { return root_; }

 private:
  bool Aware(xcb_window_t w) {
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, Atom("XdndAware"), XCB_ATOM_ATOM, 0, 1), nullptr);
    const bool aware = r && r->type == XCB_ATOM_ATOM && xcb_get_property_value_length(r) > 0;
    free(r);
    return aware;
  }
  // Whether the window's input shape holds the point (window coordinates).
  bool InputHolds(xcb_window_t w, int x, int y) {
    xcb_shape_get_rectangles_reply_t *shape =
        xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, w, XCB_SHAPE_SK_INPUT), nullptr);
    if (!shape) return true;
    bool holds = false;
    const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(shape);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape) && !holds; ++i)
      holds = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height;
    free(shape);
    return holds;
  }
  xcb_window_t FindTargetBelow(xcb_window_t parent, int x, int y) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (!tree) return XCB_NONE;
    std::vector<xcb_window_t> children(xcb_query_tree_children(tree),
                                       xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
    free(tree);
    // Topmost first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      xcb_get_window_attributes_reply_t *attributes =
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, *it), nullptr);
      const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      free(attributes);
      if (!viewable) continue;
      xcb_translate_coordinates_reply_t *at =
          xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, root_, *it, int16_t(x), int16_t(y)), nullptr);
      xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, *it), nullptr);
      const bool inside = at && geometry && at->dst_x >= 0 && at->dst_y >= 0 && at->dst_x < geometry->width &&
                          at->dst_y < geometry->height && InputHolds(*it, at->dst_x, at->dst_y);
      free(at);
      free(geometry);
      if (!inside) continue;
      if (Aware(*it)) return *it;
      // A frame or a container without a taker at the point lets it through.
      if (xcb_window_t found = FindTargetBelow(*it, x, y)) return found;
    }
    return XCB_NONE;
  }

  xcb_connection_t *c_;
  xcb_window_t root_ = XCB_NONE;
  std::map<std::string, xcb_atom_t> atoms_;
};

// Drops data onto whatever takes drops at a root point.
class XDndSource {
 public:
  explicit XDndSource(const std::string &display) : x_(display) {
    window_ = xcb_generate_id(x_.Connection());
    xcb_create_window(x_.Connection(), XCB_COPY_FROM_PARENT, window_, x_.Root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(x_.Connection());
  }

  // The window a drop at the point reaches.
  xcb_window_t TargetAt(int x, int y) { return x_.FindTarget(x, y); }

  // Drops the data (MIME type to bytes, offered in that order) at the root
  // point. Answers whether the target accepted and finished the drop.
  bool Drop(int x, int y, const std::vector<std::pair<std::string, std::string>> &data, int milliseconds = 10000) {
    return Run(x, y, data, milliseconds);
  }

  // Whether a direct-save drop lists "application/octet-stream" in its
  // types too, as a source does that hands its data to any target that asks
  // (a target is to ask for it only once told "F").
  void SetListDataOfDirectSave(bool listed) { listData_ = listed; }

  // The source's window goes, as a program's windows go when it dies (its
  // drag ends for the target with it); for a pacing that stops halfway.
  void Vanish() {
    xcb_destroy_window(x_.Connection(), window_);
    xcb_flush(x_.Connection());
  }

  // Runs before the source answers each request for its data with the type
  // asked for (a source slow to hand its data over, or one that watches
  // when it is asked); none when empty.
  void SetBeforeAnswer(std::function<void(const std::string &type)> before) { beforeAnswer_ = std::move(before); }

  // Whether a drop lets go at once, without waiting for the target's answer
  // to its moves (a source that drops where it was not told it may).
  void SetDropsAtOnce(bool atOnce) { dropsAtOnce_ = atOnce; }

  // Drags the data over the root point and gives up there, as a user who
  // presses Escape does: the target hears the drag leave without a drop.
  // Once the target has answered the drag resting over the point, and before
  // it leaves, `meanwhile` runs (a test looks at what the target shows).
  // Answers whether the target would have taken the drop.
  bool Cancel(int x, int y, const std::vector<std::pair<std::string, std::string>> &data,
              const std::function<void()> &meanwhile, int milliseconds = 10000) {
    return Run(x, y, data, milliseconds, nullptr, &meanwhile);
  }

  // What a source of the direct-save protocol does once the drop asks it
  // for its file: writes it where it was asked and says so ("S"); writes
  // half of it and says it failed ("E"); says it failed without writing;
  // or never answers. Or it leaves half of the file where it was asked and
  // says it could not write it ("F"), and then hands the content when asked
  // for "application/octet-stream": in one property up to a piece (64 KiB)
  // and in increments (INCR) beyond; in one property however large; not at
  // all; in increments that never end; in increments that stop halfway.
  enum class Save { Write, WriteHalfAndFail, Fail, Silent, Hand, HandWhole, HandNothing, HandEndless, HandHalf };
  static constexpr size_t kPiece = 64 * 1024;
  // Drops a file that is made only when the drop asks for it (the type
  // "XdndDirectSave0"): the source proposes the name, the target names the
  // file to write (a file URL) and asks through the drag selection. `asked`
  // receives the path the target named, empty when it never asked; `handed`
  // the bytes of content the source handed as data; `whenAsked`, if any,
  // runs once the target asked (`asked` holds the path by then) and before
  // the source does anything (a slow source, while the target waits).
  // `pacing`, if any, runs for each piece of content handed in increments
  // (numbered from 0), given the source's connection and what hands the
  // piece: a slow source waits before it, one that holds the X server while
  // the target reads holds it around it.
  // Answers whether the target accepted and finished the drop.
  using Pacing = std::function<void(int piece, xcb_connection_t *c, const std::function<void()> &hand)>;
  // Hands data of a plain drop larger than a piece in increments too, each
  // piece as the pacing lets it go; none: in one property.
  void SetDataPacing(Pacing pacing) { dataPacing_ = std::move(pacing); }
  bool DropDirectSave(int x, int y, const std::string &name, const std::string &content, Save save,
                      std::string *asked = nullptr, size_t *handed = nullptr, int milliseconds = 20000,
                      const std::function<void()> &whenAsked = nullptr, const Pacing &pacing = nullptr) {
    xcb_connection_t *c = x_.Connection();
    const xcb_atom_t property = x_.Atom("XdndDirectSave0");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, property, x_.Atom("text/plain"), 8, uint32_t(name.size()),
                        name.data());
    const bool hands = save >= Save::Hand;
    std::string path;
    Increments increments;
    increments.pacing = pacing;
    // The data is in the type list only when asked: a target asks for it
    // only once told "F".
    std::vector<std::pair<std::string, std::string>> types{{"XdndDirectSave0", ""}};
    if (listData_) types.emplace_back("application/octet-stream", "");
    const bool done = Run(x, y, types, milliseconds, [&](xcb_generic_event_t *event) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        increments.Next(c, reinterpret_cast<xcb_property_notify_event_t *>(event));
        return true;
      }
      auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
      if (request->target == x_.Atom("application/octet-stream") && hands) {
        Hand(request, content, save, &increments);
        return true;
      }
      if (request->target != property) return false;
      xcb_get_property_reply_t *r = xcb_get_property_reply(
          c, xcb_get_property(c, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
      const std::string url = r ? std::string(static_cast<const char *>(xcb_get_property_value(r)),
                                              size_t(xcb_get_property_value_length(r)))
                                : "";
      free(r);
      path = PathOfFileURL(url);
      if (asked) *asked = path;
      if (whenAsked) whenAsked();
      if (save == Save::Silent) return true;
      if (save != Save::Fail && !path.empty()) {
        const std::string bytes = save == Save::Write ? content : content.substr(0, content.size() / 2);
        if (FILE *file = fopen(path.c_str(), "wb")) {
          fwrite(bytes.data(), 1, bytes.size(), file);
          fclose(file);
        }
      }
      const char *answer = hands ? "F" : save == Save::Write && !path.empty() ? "S" : "E";
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, property, 8, 1, answer);
      Notify(request, request->property);
      return true;
    });
    if (asked) *asked = path;
    if (handed) *handed = increments.handed;
    // The drag is over: the proposal goes, as the protocol has it.
    xcb_delete_property(c, window_, property);
    xcb_flush(c);
    return done;
  }

 private:
  // The path of a file URL ("file://host/path", escaped), empty for anything else.
  static std::string PathOfFileURL(const std::string &url) {
    if (url.rfind("file://", 0) != 0) return {};
    const size_t slash = url.find('/', 7);
    if (slash == std::string::npos) return {};
    std::string path;
    for (size_t i = slash; i < url.size(); ++i) {
      if (url[i] == '%' && i + 2 < url.size()) {
        path += char(std::stoi(url.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        path += url[i];
      }
    }
    return path;
  }

  // Content handed in increments: a piece each time the requestor deleted
  // the last one, and an empty piece at the end.
  struct Increments {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_ATOM_NONE, type = XCB_ATOM_NONE;
    std::string content;
    size_t stop = 0;  // where the pieces stop; beyond the content, never
    size_t handed = 0;
    bool ended = false;
    Pacing pacing;
    int pieces = 0;

    void Next(xcb_connection_t *c, const xcb_property_notify_event_t *change) {
      if (change->window != requestor || change->atom != property || change->state != XCB_PROPERTY_DELETE || ended)
        return;
      if (pacing) return pacing(pieces++, c, [&] { Hand(c); });
      Hand(c);
    }

    void Hand(xcb_connection_t *c) {
      std::string piece;
      while (piece.size() < kPiece && handed < stop) {
        const size_t at = handed % content.size();
        const size_t length = std::min({kPiece - piece.size(), content.size() - at, stop - handed});
        piece.append(content, at, length);
        handed += length;
      }
      // All handed: the empty piece ends the data, unless the source stalls.
      ended = piece.empty();
      if (ended && stop < content.size()) return;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(piece.size()),
                          piece.data());
      xcb_flush(c);
    }
  };

  // Hands the content as data, as the mode says.
  void Hand(xcb_selection_request_event_t *request, const std::string &content, Save save, Increments *increments) {
    xcb_connection_t *c = x_.Connection();
    if (save == Save::HandNothing) return Notify(request, XCB_ATOM_NONE);
    if (save == Save::HandWhole || (save == Save::Hand && content.size() <= kPiece)) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, request->target, 8,
                          uint32_t(content.size()), content.data());
      increments->handed = content.size();
      return Notify(request, request->property);
    }
    StartIncrements(request, content,
                    save == Save::HandEndless ? SIZE_MAX : save == Save::HandHalf ? content.size() / 2 : content.size(),
                    increments);
  }

  // Announces the content in increments, handed up to `stop`.
  void StartIncrements(xcb_selection_request_event_t *request, const std::string &content, size_t stop,
                       Increments *increments) {
    xcb_connection_t *c = x_.Connection();
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
    // The size announced is the content's even for an endless stream.
    const uint32_t atLeast = uint32_t(content.size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, x_.Atom("INCR"), 32, 1,
                        &atLeast);
    increments->requestor = request->requestor;
    increments->property = request->property;
    increments->type = request->target;
    increments->content = content;
    increments->stop = stop;
    Notify(request, request->property);
  }

  // An event that the caller handles itself (true): a selection request it
  // answers, a property change. Requests it leaves are answered with the
  // data offered.
  using Request = std::function<bool(xcb_generic_event_t *)>;

  bool Run(int x, int y, const std::vector<std::pair<std::string, std::string>> &data, int milliseconds,
           const Request &request = nullptr, const std::function<void()> *giveUpAfter = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const xcb_window_t target = x_.FindTarget(x, y);
    if (target == XCB_NONE) return false;
    xcb_connection_t *c = x_.Connection();
    std::vector<xcb_atom_t> types;
    for (const auto &entry : data) types.push_back(x_.Atom(entry.first));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, x_.Atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                        uint32_t(types.size()), types.data());
    xcb_set_selection_owner(c, window_, x_.Atom("XdndSelection"), XCB_CURRENT_TIME);
    types.resize(std::max<size_t>(types.size(), 3));
    x_.Send(target, "XdndEnter", {window_, (5u << 24) | (data.size() > 3 ? 1u : 0u), types[0], types[1], types[2]});
    x_.Send(target, "XdndPosition", {window_, 0, (uint32_t(x) << 16) | uint32_t(y), XCB_CURRENT_TIME,
                                     x_.Atom("XdndActionCopy")});
    bool accepted = false, dropped = false, finished = false;
    if (dropsAtOnce_) {
      x_.Send(target, "XdndDrop", {window_, 0, XCB_CURRENT_TIME});
      accepted = dropped = true;
    }
    int statuses = 0;
    dataIncrements_ = Increments{};
    dataIncrements_.pacing = dataPacing_;
    while (!finished) {
      xcb_generic_event_t *event = x_.Next(deadline);
      if (!event) break;
      const uint8_t kind = event->response_type & 0x7f;
      if (kind == XCB_CLIENT_MESSAGE) {
        auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
        // As the pointer of a real drag would, it moves once more over the
        // target before letting go.
        if (message->type == x_.Atom("XdndStatus") && dropped) {
          // Too late to tell: it let go already.
        } else if (message->type == x_.Atom("XdndStatus") && ++statuses == 1) {
          x_.Send(target, "XdndPosition", {window_, 0, (uint32_t(x) << 16) | uint32_t(y), XCB_CURRENT_TIME,
                                           x_.Atom("XdndActionCopy")});
        } else if (message->type == x_.Atom("XdndStatus") && !dropped) {
          accepted = message->data.data32[1] & 1;
          if (giveUpAfter && *giveUpAfter) (*giveUpAfter)();
          if (accepted && !giveUpAfter) {
            x_.Send(target, "XdndDrop", {window_, 0, XCB_CURRENT_TIME});
          } else {
            x_.Send(target, "XdndLeave", {window_});
            finished = true;
          }
          dropped = true;
        } else if (message->type == x_.Atom("XdndFinished")) {
          finished = true;
          accepted = accepted && (message->data.data32[1] & 1);
        }
      } else if (kind == XCB_SELECTION_REQUEST) {
        if (!request || !request(event)) Answer(reinterpret_cast<xcb_selection_request_event_t *>(event), data);
      } else if (kind == XCB_PROPERTY_NOTIFY && request) {
        request(event);
      } else if (kind == XCB_PROPERTY_NOTIFY) {
        dataIncrements_.Next(c, reinterpret_cast<xcb_property_notify_event_t *>(event));
      }
      free(event);
    }
    return accepted && finished;
  }

  void Answer(xcb_selection_request_event_t *request, const std::vector<std::pair<std::string, std::string>> &data) {
    xcb_connection_t *c = x_.Connection();
    xcb_atom_t property = XCB_ATOM_NONE;
    const xcb_atom_t wanted = request->target;
    if (beforeAnswer_) beforeAnswer_(x_.AtomName(wanted));
    if (wanted == x_.Atom("TARGETS")) {
      std::vector<xcb_atom_t> types{x_.Atom("TARGETS")};
      for (const auto &entry : data) types.push_back(x_.Atom(entry.first));
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                          uint32_t(types.size()), types.data());
      property = request->property;
    } else {
      const std::string name = x_.AtomName(wanted);
      for (const auto &entry : data)
        if (entry.first == name && dataPacing_ && entry.second.size() > kPiece) {
          return StartIncrements(request, entry.second, entry.second.size(), &dataIncrements_);
        } else if (entry.first == name) {
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, wanted, 8,
                              uint32_t(entry.second.size()), entry.second.data());
          property = request->property;
        }
    }
    Notify(request, property);
  }

  void Notify(xcb_selection_request_event_t *request, xcb_atom_t property) {
    xcb_connection_t *c = x_.Connection();
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(c);
  }

  XDndConnection x_;
  xcb_window_t window_ = XCB_NONE;
  std::function<void(const std::string &)> beforeAnswer_;
  bool listData_ = false;
  bool dropsAtOnce_ = false;
  Pacing dataPacing_;
  Increments dataIncrements_;
};

// A window of another program that takes drops of one MIME type and keeps
// the data it was given.
class XDndTarget {
 public:
  XDndTarget(const std::string &display, int x, int y, int width, int height, const std::string &type)
      : x_(display), type_(type) {
    xcb_connection_t *c = x_.Connection();
    window_ = xcb_generate_id(c);
    const uint32_t values[] = {0x336699, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.Root(), int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const uint32_t version = 5;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, x_.Atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
    xcb_map_window(c, window_);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

  xcb_window_t Window() const { return window_; }
  bool Entered() const { return entered_; }
  // It has told the drag's source that it takes a drop there: a release
  // the source reads after that drops here. Read while Serve runs.
  bool Answered() const { return answered_; }
  const std::string &Received() const { return received_; }

  // Answers the drag protocol for a while: until the deadline or a finished drop.
  void Serve(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done_) {
      xcb_generic_event_t *event = x_.Next(deadline);
      if (!event) return;
      Handle(event);
      free(event);
    }
  }
  bool Done() const { return done_; }

 private:
  void Handle(xcb_generic_event_t *event) {
    xcb_connection_t *c = x_.Connection();
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_CLIENT_MESSAGE) {
      auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
      const xcb_window_t source = message->data.data32[0];
      if (message->type == x_.Atom("XdndEnter")) {
        entered_ = true;
      } else if (message->type == x_.Atom("XdndPosition")) {
        x_.Send(source, "XdndStatus", {window_, 1, 0, 0, x_.Atom("XdndActionCopy")});
        answered_ = true;
      } else if (message->type == x_.Atom("XdndDrop")) {
        source_ = source;
        xcb_convert_selection(c, window_, x_.Atom("XdndSelection"), x_.Atom(type_), x_.Atom("XDND_DATA"),
                              message->data.data32[2]);
        xcb_flush(c);
      }
    } else if (kind == XCB_SELECTION_NOTIFY) {
      auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
      if (notify->property != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window_, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
        if (r)
          received_.assign(static_cast<const char *>(xcb_get_property_value(r)),
                           size_t(xcb_get_property_value_length(r)));
        free(r);
      }
      x_.Send(source_, "XdndFinished", {window_, received_.empty() ? 0u : 1u, x_.Atom("XdndActionCopy")});
      done_ = true;
    }
  }

  XDndConnection x_;
  std::string type_;
  xcb_window_t window_ = XCB_NONE;
  xcb_window_t source_ = XCB_NONE;
  std::atomic<bool> entered_ = false, answered_ = false, done_ = false;
  std::string received_;
};

}  // namespace testsupport
