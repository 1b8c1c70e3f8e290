// The module side of the host binding: what a block's source gives the entry adapter.
//
// A module defines `sfunctionMethods` with the methods it provides (null where it provides none);
// the adapter (sfunction_entry.cpp, compiled into the module with TRAVON_SFUNCTION_NAME) implements
// `mexFunction`, installs these methods into a structure, and supplies the error stubs for a
// missing zero-crossing method and for the next-variable-hit method.
#pragma once

#include "travon/simstruct.h"

// Defined by each module.
extern const SimStructMethods sfunctionMethods;
