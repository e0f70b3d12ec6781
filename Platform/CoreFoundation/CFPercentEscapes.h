// Percent escapes over bytes, for the URLs and file URIs that the layer and
// the programs write themselves. Bytes, not characters: a path need not be
// UTF-8, and each byte outside the safe set becomes "%XX" (upper-case hex).
#pragma once

#include <string>
#include <string_view>

// Which bytes stand as they are. Every set holds the unreserved bytes of a URI
// (A-Z a-z 0-9 - . _ ~); none holds "%" or a control byte.
enum class CFPercentSafeSet {
  // The unreserved bytes alone: a value in a query, one component of a path.
  kUnreserved,
  // The unreserved bytes and "/": a whole path in a file URI (the trash's
  // records, a file offered by a drag).
  kFileURIPath,
  // The unreserved bytes, "!$&'()*+,;=:@" and "/": a URL's path with only
  // what the path's own syntax needs escaped (a volume's address).
  kURLPath,
  // As kURLPath but with ";" escaped too: the path of a URL object, where ";"
  // once opened the path's parameters.
  kURLObjectPath,
};

std::string CFPercentEncode(std::string_view bytes, CFPercentSafeSet safe);

// The value of a hex digit of either case; -1 for any other character.
int CFPercentHexValue(char c);

// The bytes behind the escapes (either case of hex); false for a "%" without
// two hex digits after it.
bool CFPercentDecode(std::string_view text, std::string &bytes);
