/*
 * Implements and registers the clipping class, which adds no behaviour itself.
 */
#include "UClippingObject.h"

TOBJECT_IMPLEMENT(TClippingObject);
TOBJECT_REGISTER(TClippingObject);
