// HTML from outside the program (a fetched page, a pasted fragment) made
// into what the layer shows, in one pass over the text and without loading
// anything it names: its title, its icon links, and the page reduced to a
// small, shallow piece of HTML that a text view lays out quickly. Internal
// to the layer; all text is UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace outsidehtml {

// What is taken of a page at most, before anything lays it out.
struct Limits {
  size_t textCharacters = 32000;  // of its text, references decoded
  size_t elements = 2000;          // elements kept
  int depth = 32;                   // elements inside one another
  int listDepth = 8;                // lists inside lists
  int quoteDepth = 8;               // quotations inside quotations
  int tableDepth = 4;               // tables inside tables
  size_t styleCharacters = 16384;   // of its own style sheets
  size_t attributeCharacters = 512;  // of one attribute's value
};

// The text with its character references decoded: "&amp;", "&eacute;",
// "&#233;", "&#xE9;". In an attribute's value a name without its ";" that
// runs on into letters, digits or "=" stays as it is, as browsers do.
std::string DecodeReferences(std::string_view text, bool inAttribute = false);

// The text of the page's first <title> as a browser shows it: what stands
// inside a title is text, never markup; references decoded; runs of white
// space one space, none at either end; at most maxCharacters characters.
// "" without a title.
std::string Title(std::string_view html, size_t maxCharacters);

// The href of each <link> whose rel names "icon", in the page's order,
// references decoded and white space trimmed; at most maxLinks of them.
std::vector<std::string> IconLinks(std::string_view html, size_t maxLinks);

// The page as HTML that names nothing and is cheap to lay out: its
// paragraphs, headings, lists, tables, emphasis, fonts, colours and its own
// style sheets, within the limits; no scripts, pictures, frames, forms,
// links to anything, or style sheet that reaches out ("url(", "@import").
// Deeper elements and those past the limit lose their markup and keep their
// text; text past the limit is left out.
std::string Reduced(std::string_view html, const Limits &limits = Limits());

}  // namespace outsidehtml
