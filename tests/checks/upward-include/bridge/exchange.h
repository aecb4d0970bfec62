#pragma once
// The layer above json/ in this tree.
