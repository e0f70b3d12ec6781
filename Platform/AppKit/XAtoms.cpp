/*
 * Looks up X atoms by name and names by atom over the caller's connection, blocking until the
 * server answers. Replies are allocated by xcb and freed here.
 */
#include "Private/XAtoms.h"

#include <cstdlib>
#include <cstring>

namespace appkit {

xcb_atom_t InternAtom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

std::vector<std::string> AtomNames(xcb_connection_t *c, const std::vector<xcb_atom_t> &atoms) {
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(atoms.size());
  // Sending the whole batch before reading a reply costs roughly one round trip instead of one per
  // atom.
  for (xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(c, atom));
  std::vector<std::string> names;
  for (const xcb_get_atom_name_cookie_t &cookie : cookies) {
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, cookie, nullptr);
    // A failed lookup adds nothing, so names can be shorter than atoms.
    if (reply) names.emplace_back(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
    free(reply);
  }
  return names;
}

}  // namespace appkit
