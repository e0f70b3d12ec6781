/*
 * Registers the four abstract classes with the object system and resolves the two shared objects,
 * the screen by casting the shared canvas and the workspace through one weak handle.
 */
#include "Docks/UDockProtocols.h"

TOBJECT_IMPLEMENT_ABSTRACT(TDockProtocol)
TOBJECT_IMPLEMENT_ABSTRACT(TDockItemProtocol)
TOBJECT_IMPLEMENT_ABSTRACT(TScreenProtocol)
TOBJECT_IMPLEMENT_ABSTRACT(TWorkspaceProtocol)

namespace {
// Built on first use, so no other unit's static initialization can reach it too early.
TWeak<TWorkspaceProtocol> &SharedWorkspaceHandle() {
  static TWeak<TWorkspaceProtocol> handle;
  return handle;
}
}  // namespace

TScreenProtocol *TScreenProtocol::SharedScreen() { return dynamic_cast<TScreenProtocol *>(TSpriteCanvas::SharedCanvas()); }

TWorkspaceProtocol *TWorkspaceProtocol::SharedWorkspace() { return SharedWorkspaceHandle().Get(); }

void TWorkspaceProtocol::SetSharedWorkspace(TWorkspaceProtocol *workspace) { SharedWorkspaceHandle() = workspace; }
