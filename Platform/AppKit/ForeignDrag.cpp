#include "Private/ForeignDrag.h"

#include "Private/DirectSave.h"
#include "Private/QtX11.h"
#include "Private/XAtoms.h"

#include <Foundation/Diagnostics.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSThread.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace appkit::foreigndrag {

namespace {

// How long the entry's reading may take in all; a drag keeps being refused
// until it came.
constexpr std::chrono::milliseconds kEntryDeadline{10000};
// At most this many types of a drag's list are looked at.
constexpr uint32_t kTypesLimit = 1024;
// What the entry reads at most.
constexpr size_t kStructureBytes = size_t(64) << 20;

// The workers running now, by their stop flags.
struct Workers {
  std::mutex lock;
  std::condition_variable ended;
  std::vector<StopFlag> running;
  bool ending = false;  // the program ends: no worker starts any more
  std::chrono::steady_clock::time_point deadline;
};

// Never destroyed: workers still running at the exit look at it.
Workers &TheWorkers() {
  static auto *workers = new Workers;
  return *workers;
}

// A worker ended; answers whether the program ends meanwhile.
bool WorkerEnded(const StopFlag &stop) {
  Workers &workers = TheWorkers();
  std::lock_guard guard(workers.lock);
  workers.running.erase(std::find(workers.running.begin(), workers.running.end(), stop));
  workers.ended.notify_all();
  return workers.ending;
}

// The programs end by a quick exit, after their main loop or from inside a
// modal one: their workers are stopped first.
void EndWorkersAtTheEnd() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::at_quick_exit([] { EndWorkers(kEndWait); });
}

// The types of the drag: those of its entry message, or the list on its
// source's window when it has more than three.
std::vector<std::string> OfferedTypes(xcb_connection_t *c, uint32_t source, bool listed,
                                      const std::vector<xcb_atom_t> &inMessage) {
  if (!listed) return AtomNames(c, inMessage);
  std::vector<xcb_atom_t> atoms;
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, source, InternAtom(c, "XdndTypeList"), XCB_ATOM_ATOM, 0, kTypesLimit), nullptr);
  if (reply && reply->format == 32) {
    const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
    atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return AtomNames(c, atoms);
}

// Whether the target shapes a drag's items: read at its entry.
bool ShapesItems(const SelectionTarget &target, bool hasList) {
  if (target.target == "text/x-moz-url") return !hasList;  // else only the link's title
  return !target.text && target.target.rfind("image/", 0) != 0;
}

class EntrySession : public Session {
 public:
  EntrySession(uint32_t source, uint32_t target, bool listed, std::vector<xcb_atom_t> inMessage)
      : source_(source), target_(target), listed_(listed), inMessage_(std::move(inMessage)) {}

  uint32_t Source() const override { return source_; }

  bool Ready(std::chrono::milliseconds wait) override {
    std::unique_lock guard(lock_);
    return ended_.wait_for(guard, wait, [this] { return ready_; });
  }

  const Offer &Offered() const override { return offer_; }

  // Its worker's stop: the drag left, or another one entered.
  const StopFlag &Stop() const { return stop_; }

  // The entry's reading, on a worker.
  void Read(const std::atomic<bool> &cancel) {
    Offer offer;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      offer.failure = "the display could not be reached";
    } else {
      const std::vector<std::string> types = OfferedTypes(c, source_, listed_, inMessage_);
      const bool promises = std::find(types.begin(), types.end(), directsave::kType) != types.end();
      if (promises) offer.promisedName = directsave::ProposedName(c, source_);
      const std::vector<SelectionTarget> chosen = ChooseSelectionTargets(types);
      const bool hasList = std::any_of(chosen.begin(), chosen.end(),
                                       [](const SelectionTarget &t) { return t.target == "text/uri-list"; });
      std::vector<SelectionTarget> structure;
      for (const SelectionTarget &target : chosen)
        (ShapesItems(target, hasList) ? structure : offer.payload).push_back(target);
      if (!structure.empty()) {
        const SelectionLimits limits{kStructureBytes, kEntryDeadline, kStructureBytes, kEntryDeadline};
        SelectionReader reader(c, "XdndSelection", 0, limits, cancel, target_);
        SelectionContent content = reader.Read(structure);
        if (content.outcome == SelectionOutcome::kDone)
          offer.structure = std::move(content.formats);
        else
          offer.failure = WhyNot(content.outcome, reader.Incremental(), kStructureBytes);
      }
    }
    xcb_disconnect(c);
    Settle(std::move(offer));
  }

  void Fail(std::string why) {
    Offer offer;
    offer.failure = std::move(why);
    Settle(std::move(offer));
  }

 private:
  void Settle(Offer offer) {
    std::lock_guard guard(lock_);
    offer_ = std::move(offer);
    ready_ = true;
    ended_.notify_all();
  }

  const uint32_t source_;
  const uint32_t target_;  // our window it entered
  const bool listed_;
  const std::vector<xcb_atom_t> inMessage_;
  const StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex lock_;
  std::condition_variable ended_;
  bool ready_ = false;
  Offer offer_;
};

struct State {
  std::shared_ptr<EntrySession> current;
  bool held = false;
  // The drop the toolkit hears as a leave, until a view takes it.
  bool dropPending = false;
  Drop pending;
  // The drag's last move over us, kept from the toolkit until its entry was
  // read: the toolkit answers a move at once, and would refuse it.
  bool withholding = false;
  xcb_client_message_event_t withheld{};
};

State &TheState() {
  static State state;
  return state;
}

// The current drag is over for us: its entry's reading, if still running,
// is given up.
void EndCurrent() {
  State &state = TheState();
  if (state.current) *state.current->Stop() = true;
  state.current.reset();
  state.withholding = false;
}

// The entry of the drag was read: the move kept from the toolkit meanwhile
// goes to it now, as if the source sent it again, and is answered from what
// the drag carries.
void PassWithheldMove(const std::shared_ptr<EntrySession> &session) {
  State &state = TheState();
  xcb_connection_t *c = QtConnection();
  if (!session || state.current != session || !state.withholding || !c) return;
  state.withholding = false;
  xcb_send_event(c, 0, state.withheld.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&state.withheld));
  xcb_flush(c);
}

// Sees the drag-and-drop messages before Qt handles them.
class DragWatch : public QAbstractNativeEventFilter {
 public:
  explicit DragWatch(xcb_connection_t *c)
      : enter_(InternAtom(c, "XdndEnter")), position_(InternAtom(c, "XdndPosition")),
        leave_(InternAtom(c, "XdndLeave")), drop_(InternAtom(c, "XdndDrop")) {}

 protected:
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "xcb_generic_event_t") return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto *client = reinterpret_cast<xcb_client_message_event_t *>(event);
    if (client->format != 32) return false;
    State &state = TheState();
    if (client->type == enter_) {
      Enter(client);
    } else if (client->type == position_) {
      return Withhold(client);
    } else if (client->type == leave_) {
      EndCurrent();
    } else if (client->type == drop_ && state.current && client->data.data32[0] == state.current->Source()) {
      if (!state.held) {
        // Nothing of ours takes it. A drag whose moves the toolkit never
        // saw (it let go before its items were read) is refused here.
        const bool unseen = state.withholding;
        if (unseen) FinishDrop(Drop{state.current, client->data.data32[2], client->window}, false, 0);
        EndCurrent();
        return unseen;
      }
      // The drop is ours to perform: the toolkit hears the drag leave, and
      // the view that holds the drag takes the drop from its leaving. Its
      // entry's reading goes on for it.
      state.pending = Drop{state.current, client->data.data32[2], client->window};
      state.dropPending = true;
      state.current.reset();
      state.withholding = false;
      client->type = leave_;
      // A leave the toolkit does not pass on (it lost track of the drag)
      // still ends the drop for its source.
      QTimer::singleShot(0, [] {
        State &now = TheState();
        if (!now.dropPending) return;
        now.dropPending = false;
        FinishDrop(now.pending, false, 0);
      });
    }
    return false;
  }

 private:
  void Enter(const xcb_client_message_event_t *client) {
    EndCurrent();
    const uint32_t source = client->data.data32[0];
    std::vector<xcb_atom_t> inMessage;
    for (int i = 2; i < 5; ++i)
      if (client->data.data32[i]) inMessage.push_back(client->data.data32[i]);
    auto session =
        std::make_shared<EntrySession>(source, client->window, client->data.data32[1] & 1, std::move(inMessage));
    TheState().current = session;
    const std::weak_ptr<EntrySession> entered = session;
    if (!RunOnWorker([session](const std::atomic<bool> &cancel) { session->Read(cancel); },
                     [entered] { PassWithheldMove(entered.lock()); }, session->Stop()))
      session->Fail("no thread could read it");
  }

  // Whether the move of the current drag is kept from the toolkit until
  // the drag's entry was read (the latest one only).
  bool Withhold(const xcb_client_message_event_t *client) {
    State &state = TheState();
    if (!state.current || client->data.data32[0] != state.current->Source() ||
        state.current->Ready(std::chrono::milliseconds(0)))
      return false;
    state.withheld = *client;
    state.withholding = true;
    return true;
  }

  xcb_atom_t enter_, position_, leave_, drop_;
};

DragWatch *gWatch = nullptr;

}  // namespace

std::string WhyNot(SelectionOutcome outcome, bool incremental, size_t limit) {
  switch (outcome) {
    case SelectionOutcome::kDone: return {};
    case SelectionOutcome::kRefused: return "it handed no data";
    case SelectionOutcome::kTooLarge:
      return "its data is larger than " + (limit % (size_t(1) << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                                          : std::to_string(limit) + " bytes");
    case SelectionOutcome::kTimedOut: return incremental ? "its data did not all come in time" : "its data did not come in time";
    case SelectionOutcome::kStalled: return incremental ? "its data stopped coming" : "its data did not come in time";
    case SelectionOutcome::kOwnerGone: return "its program went away before it handed its data";
    case SelectionOutcome::kCancelled: return "the program quit before it came";
    case SelectionOutcome::kUnwritable: return "its data could not be written";
    case SelectionOutcome::kFailed: return "the display could not be reached";
  }
  return {};
}

bool RunOnWorker(std::function<void(const std::atomic<bool> &cancel)> work, std::function<void()> done,
                 StopFlag stop) {
  EndWorkersAtTheEnd();
  if (!stop) stop = std::make_shared<std::atomic<bool>>(false);
  Workers &workers = TheWorkers();
  {
    std::lock_guard guard(workers.lock);
    if (workers.ending) return false;
    workers.running.push_back(stop);
  }
  try {
    std::thread([work = std::move(work), done = std::move(done), stop] {
      {
        NSAutoreleasePool pool;
        work(*stop);
      }
      if (!WorkerEnded(stop) && done) NSPerformOnMainThread(done, false);
    }).detach();
  } catch (const std::system_error &error) {
    WorkerEnded(stop);
    diagnostics::WarningFormat("no thread for another program's drag (%s)", error.what());
    return false;
  }
  return true;
}

bool EndWorkers(std::chrono::milliseconds wait) {
  Workers &workers = TheWorkers();
  std::unique_lock guard(workers.lock);
  if (!workers.ending) {
    workers.ending = true;
    workers.deadline = std::chrono::steady_clock::now() + wait;
  }
  for (const StopFlag &stop : workers.running) *stop = true;
  return workers.ended.wait_until(guard, workers.deadline, [&workers] { return workers.running.empty(); });
}

void Watch() {
  xcb_connection_t *c = QtConnection();
  if (gWatch || !c) return;
  gWatch = new DragWatch(c);
  QCoreApplication::instance()->installNativeEventFilter(gWatch);
  // What receipts cut short by a killed program left.
  directsave::RemoveLeftReceiptsLater();
}

std::shared_ptr<Session> Current() { return TheState().current; }

void SetHeld(bool held) { TheState().held = held; }

bool TakeDrop(Drop &drop) {
  State &state = TheState();
  if (!state.dropPending) return false;
  state.dropPending = false;
  drop = std::move(state.pending);
  state.pending = Drop{};
  return true;
}

void ReadDropData(const Drop &drop, const DropLimits &limits, std::function<void(DropData)> done) {
  auto data = std::make_shared<DropData>();
  const std::shared_ptr<Session> session = drop.session;
  const uint32_t time = drop.time, target = drop.target;
  const bool started = RunOnWorker(
      [data, session, time, target, limits](const std::atomic<bool> &cancel) {
        // A drop may come before its entry was read (a source that drops
        // where it was refused): it waits for that here.
        if (!session->Ready(kEntryDeadline + limits.quiet)) {
          data->failure = "what it carries did not come in time";
          return;
        }
        const Offer &offer = session->Offered();
        data->formats = offer.structure;
        if (offer.payload.empty()) return;
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
          data->failure = "the display could not be reached";
        } else {
          const SelectionLimits bounds{limits.bytes, limits.quiet, limits.bytes, limits.quiet * limits.quietTimes};
          SelectionReader reader(c, "XdndSelection", time, bounds, cancel, target);
          SelectionContent content = reader.Read(offer.payload);
          if (content.outcome == SelectionOutcome::kDone)
            for (auto &format : content.formats) data->formats.push_back(std::move(format));
          else
            data->failure = WhyNot(content.outcome, reader.Incremental(), limits.bytes);
        }
        xcb_disconnect(c);
      },
      [data, done] { done(std::move(*data)); });
  if (!started) {
    data->failure = "no thread could read it";
    NSPerformOnMainThread([data, done] { done(std::move(*data)); }, false);
  }
}

void FinishDrop(const Drop &drop, bool accepted, int action) {
  xcb_connection_t *c = QtConnection();
  if (!c || !drop.session) return;
  const char *actionName = !accepted       ? nullptr
                           : action & 2    ? "XdndActionMove"
                           : action & 4    ? "XdndActionLink"
                                           : "XdndActionCopy";
  xcb_client_message_event_t finished{};
  finished.response_type = XCB_CLIENT_MESSAGE;
  finished.format = 32;
  finished.window = drop.session->Source();
  finished.type = InternAtom(c, "XdndFinished");
  finished.data.data32[0] = drop.target;
  finished.data.data32[1] = accepted ? 1 : 0;
  finished.data.data32[2] = actionName ? InternAtom(c, actionName) : xcb_atom_t(XCB_ATOM_NONE);
  xcb_send_event(c, 0, drop.session->Source(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&finished));
  xcb_flush(c);
}

}  // namespace appkit::foreigndrag
