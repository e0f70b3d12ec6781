// Internal to the AppKit library: the X atoms the drag-and-drop readers ask
// for by name, and the names of atoms another program lists, over the
// calling thread's own connection.
#pragma once

#include <xcb/xcb.h>

#include <string>
#include <vector>

namespace appkit {

// The atom of the name; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t InternAtom(xcb_connection_t *c, const char *name);

// The names of the atoms, asked all at once (one round trip), in their order;
// an atom the server cannot name is left out.
std::vector<std::string> AtomNames(xcb_connection_t *c, const std::vector<xcb_atom_t> &atoms);

}  // namespace appkit
