#pragma once
// A front-end that reaches into the engine past its operations: check_layers.sh refuses it.
#include "engine/Engine.h"
