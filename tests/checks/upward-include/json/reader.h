#pragma once
// json/ may include only base/: this include points up, and the check must refuse it.
#include "bridge/exchange.h"
