#include <AppKit/NSSound.h>
#include <AppKit/Testing/NSSoundTesting.h>

#include <CoreFoundation/CFLazyLibrary.h>
#include <Foundation/NSString.h>

#include <canberra.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

// The sound library and its decoders are loaded with the first sound: a
// program that never plays one does not map them at its start.
#define SOUND_FUNCTIONS(F) \
  F(ca_context_create) F(ca_context_set_driver) F(ca_context_change_props) F(ca_context_play) \
  F(ca_context_cancel) F(ca_context_playing)
struct SoundFunctions {
  SOUND_FUNCTIONS(CF_LAZY_FUNCTION)
};

const SoundFunctions *Sound() {
  static const SoundFunctions *functions = CFLazyLibrary::Load<SoundFunctions>(
      "libcanberra.so.0",
      [](SoundFunctions &functions, void *handle) { return SOUND_FUNCTIONS(CF_LAZY_RESOLVE) true; });
  return functions;
}

// One context for the process, made on the first sound so that a program that
// never plays one starts no sound-server connection.
ca_context *Context() {
  static ca_context *context = []() -> ca_context * {
    const SoundFunctions *sound = Sound();
    ca_context *c = nullptr;
    if (!sound || sound->ca_context_create(&c) != CA_SUCCESS) return nullptr;
    // The desktop's sound server (PulseAudio, or PipeWire speaking its
    // protocol); straight ALSA would fight it for the device, and without a
    // server the sound stays silent instead of printing device errors.
    sound->ca_context_set_driver(c, "pulse");
    sound->ca_context_change_props(c, CA_PROP_APPLICATION_NAME, program_invocation_short_name, nullptr);
    return c;
  }();
  return context;
}

std::atomic<uint32_t> gNextId{1};

// Names of the original platform's alert sounds and the theme events that say
// the same thing.
struct NameMapping {
  const char *name;
  const char *event;
};
const NameMapping kNames[] = {
    {"Basso", "dialog-error"},    {"Blow", "message"},        {"Bottle", "message"},
    {"Frog", "dialog-warning"},   {"Funk", "dialog-warning"}, {"Glass", "complete"},
    {"Hero", "complete"},         {"Morse", "message"},       {"Ping", "message-new-instant"},
    {"Pop", "button-pressed"},    {"Purr", "message"},        {"Sosumi", "dialog-warning"},
    {"Submarine", "message"},     {"Tink", "button-pressed"}, {"copy", "complete"},
    {"trash", "trash-empty"},
};

std::string VolumeDecibels(float volume) {
  if (volume <= 0.0f) return "-96";
  char text[32];
  snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(double(std::min(volume, 1.0f))));
  return text;
}

}  // namespace

NSSound::~NSSound() {
  stop();
  if (name_) name_->release();
  if (path_) path_->release();
}

NSString *NSSound::themeEventNameForName(NSString *name) {
  if (!name) return nullptr;
  for (const NameMapping &m : kNames)
    if (strcmp(m.name, name->UTF8String()) == 0) return NSString::stringWithUTF8String(m.event);
  return name;
}

NSSound *NSSound::soundNamed(NSString *name) {
  if (!name) return nullptr;
  auto *sound = new NSSound;
  sound->name_ = NSString::stringWithString(name)->retain();
  return static_cast<NSSound *>(sound->autorelease());
}

NSSound *NSSound::soundWithContentsOfFile(NSString *path) {
  struct stat st;
  if (!path || stat(path->UTF8String(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto *sound = new NSSound;
  sound->path_ = NSString::stringWithString(path)->retain();
  return sound;
}

void NSSound::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

bool NSSound::play() {
  ca_context *context = Context();
  if (!context) return false;
  stop();
  id_ = gNextId++;
  const std::string volume = VolumeDecibels(volume_);
  int result;
  if (path_)
    result = Sound()->ca_context_play(context, id_, CA_PROP_MEDIA_FILENAME, path_->UTF8String(), CA_PROP_CANBERRA_VOLUME,
                             volume.c_str(), nullptr);
  else
    result = Sound()->ca_context_play(context, id_, CA_PROP_EVENT_ID, themeEventNameForName(name_)->UTF8String(),
                             CA_PROP_CANBERRA_VOLUME, volume.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL, "permanent",
                             nullptr);
  if (result != CA_SUCCESS) id_ = 0;
  return result == CA_SUCCESS;
}

bool NSSound::stop() {
  if (!id_) return false;
  if (ca_context *context = Context()) Sound()->ca_context_cancel(context, id_);
  id_ = 0;
  return true;
}

bool NSSound::isPlaying() const {
  ca_context *context = Context();
  int playing = 0;
  return id_ && context && Sound()->ca_context_playing(context, id_, &playing) == CA_SUCCESS && playing;
}

namespace {
std::atomic<NSUInteger> gBeeps{0};
}  // namespace

NSUInteger NSBeepCount() { return gBeeps.load(); }

void NSBeep() {
  ++gBeeps;
  if (ca_context *context = Context())
    Sound()->ca_context_play(context, 0, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION, "Beep", nullptr);
}
