// Internal to the AppKit library: font names through fontconfig.
#pragma once

#include <string>

namespace appkit {

struct FontNames {
  std::string postScript;  // "DejaVuSans-Bold"
  std::string full;        // "DejaVu Sans Bold"
};

// The names of the installed font that a Pango font description resolves to
// (empty when none).
FontNames NamesOfResolvedFont(const std::string &description);

// A Pango font description of the installed font with that PostScript name;
// empty when no installed font has it.
std::string DescriptionForPostScriptName(const std::string &postScriptName);

}  // namespace appkit
