// Sounds: named sounds of the desktop's freedesktop sound theme, and sound
// files, played through the desktop's sound service. Where no sound service
// or theme is installed, playing is silent and answers false.
#pragma once

#include <Foundation/NSObject.h>

class NSString;

class NSSound : public NSObject {
public:
  // A sound of the sound theme, by the original platform's names where they
  // have a counterpart in the theme ("Funk", "Glass", ...), otherwise by the
  // theme's own event names ("trash-empty", "complete"). Autoreleased; never
  // nullptr, since whether the theme has it only shows when it plays.
  static NSSound *soundNamed(NSString *name);
  // A sound file (WAV, OGG); nullptr when the file does not exist. Owned.
  static NSSound *soundWithContentsOfFile(NSString *path);

  NSString *name() const { return name_; }
  // Starts playing without waiting for the end; false when it could not start.
  bool play();
  bool stop();
  bool isPlaying() const;
  // 0 to 1.
  float volume() const { return volume_; }
  void setVolume(float volume);

  // The theme's event name that soundNamed plays for a name.
  static NSString *themeEventNameForName(NSString *name);

protected:
  NSSound() = default;
  ~NSSound() override;

private:
  NSString *name_ = nullptr;
  NSString *path_ = nullptr;
  float volume_ = 1.0f;
  uint32_t id_ = 0;
};

// The system beep: the sound theme's bell.
void NSBeep();
