// Whether the speed layer has given back what it held of the process's
// descriptors (the process ran out of them): from then on, until the DOS
// starts anew, it keeps none of its own, so that the program's opens have
// every descriptor the process may open; the answers stay the same, only
// slower.
#pragma once

bool speed_layer_scarce();
void speed_layer_mark_scarce();
// A new start of the DOS: the layer may keep descriptors again.
void speed_layer_scarce_reset();
