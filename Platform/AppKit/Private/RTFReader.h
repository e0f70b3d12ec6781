// Internal to the AppKit library: the text of an RTF document.
#pragma once

#include <string>

namespace appkit {

// The document's text as UTF-8: paragraphs and line breaks as line feeds,
// tabs as tabs, \uN and \'hh characters decoded (\'hh as Windows Latin 1,
// or Mac Roman for \mac and \ansicpg10000; other code pages are read as
// Latin 1, and writers give \uN for text beyond it),
// font and colour tables, style sheets, information, pictures, fields'
// instructions and every "\*" destination left out. False when the bytes do
// not begin with "{\rtf".
bool ReadRTFText(const std::string &rtf, std::string &text);

}
