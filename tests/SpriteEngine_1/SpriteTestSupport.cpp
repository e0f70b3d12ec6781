/*
 * Expands TOBJECT_IMPLEMENT once, so that several tests can include the header.
 */
#include "SpriteTestSupport.h"

namespace spritetest {
TOBJECT_IMPLEMENT(ColourSprite)
TOBJECT_IMPLEMENT(LogView)
}  // namespace spritetest
