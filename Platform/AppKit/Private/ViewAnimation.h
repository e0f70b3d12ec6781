#pragma once

class NSView;

namespace appkit {

inline constexpr const char *kFrameKey = "frame";
inline constexpr const char *kAlphaValueKey = "alphaValue";

// The view's own setter was called: a running animation of the key stops,
// unless the animator itself is stepping it.
void ViewValueSetDirectly(NSView *view, const char *key);

}  // namespace appkit
