/*
 * Defines and registers a file object class that adds no behaviour.
 */
#include "UImageObject.h"

TOBJECT_IMPLEMENT(TImageObject);
TOBJECT_REGISTER(TImageObject);
