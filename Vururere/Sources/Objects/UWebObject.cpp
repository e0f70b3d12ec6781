/*
 * Defines the runtime class of TWebObject and registers it.
 */
#include "UWebObject.h"

TOBJECT_IMPLEMENT(TWebObject);
TOBJECT_REGISTER(TWebObject);
