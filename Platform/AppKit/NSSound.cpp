#include <AppKit/NSSound.h>

#include <Foundation/NSString.h>

#include <canberra.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

// The sound library, loaded on the first sound: a program that never plays
// one maps neither it nor its decoders, and starts no sound-server
// connection. Without the library every sound stays silent.
struct SoundLibrary {
  decltype(&ca_context_create) create = nullptr;
  decltype(&ca_context_set_driver) setDriver = nullptr;
  decltype(&ca_context_change_props) changeProps = nullptr;
  decltype(&ca_context_play) play = nullptr;
  decltype(&ca_context_cancel) cancel = nullptr;
  decltype(&ca_context_playing) playing = nullptr;
  ca_context *context = nullptr;
};

template <class Function>
bool Resolve(void *library, const char *name, Function &function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// One context for the process, made with the library.
const SoundLibrary *Sound() {
  static const SoundLibrary *sound = []() -> const SoundLibrary * {
    void *library = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto *s = new SoundLibrary;
    if (!Resolve(library, "ca_context_create", s->create) || !Resolve(library, "ca_context_set_driver", s->setDriver) ||
        !Resolve(library, "ca_context_change_props", s->changeProps) ||
        !Resolve(library, "ca_context_play", s->play) || !Resolve(library, "ca_context_cancel", s->cancel) ||
        !Resolve(library, "ca_context_playing", s->playing) || s->create(&s->context) != CA_SUCCESS) {
      delete s;
      return nullptr;
    }
    // The desktop's sound server (PulseAudio, or PipeWire speaking its
    // protocol); straight ALSA would fight it for the device, and without a
    // server the sound stays silent instead of printing device errors.
    s->setDriver(s->context, "pulse");
    s->changeProps(s->context, CA_PROP_APPLICATION_NAME, program_invocation_short_name, nullptr);
    return s;
  }();
  return sound;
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
  const SoundLibrary *sound = Sound();
  if (!sound) return false;
  stop();
  id_ = gNextId++;
  const std::string volume = VolumeDecibels(volume_);
  int result;
  if (path_)
    result = sound->play(sound->context, id_, CA_PROP_MEDIA_FILENAME, path_->UTF8String(), CA_PROP_CANBERRA_VOLUME,
                         volume.c_str(), nullptr);
  else
    result = sound->play(sound->context, id_, CA_PROP_EVENT_ID, themeEventNameForName(name_)->UTF8String(),
                         CA_PROP_CANBERRA_VOLUME, volume.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
  if (result != CA_SUCCESS) id_ = 0;
  return result == CA_SUCCESS;
}

bool NSSound::stop() {
  if (!id_) return false;
  if (const SoundLibrary *sound = Sound()) sound->cancel(sound->context, id_);
  id_ = 0;
  return true;
}

bool NSSound::isPlaying() const {
  const SoundLibrary *sound = Sound();
  int playing = 0;
  return id_ && sound && sound->playing(sound->context, id_, &playing) == CA_SUCCESS && playing;
}

void NSBeep() {
  if (const SoundLibrary *sound = Sound())
    sound->play(sound->context, 0, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION, "Beep", nullptr);
}
