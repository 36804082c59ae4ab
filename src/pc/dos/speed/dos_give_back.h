// What the speed layer holds of the process's descriptors it gives back
// the moment the process runs out of them: the kept directory
// descriptors, the batches of the pool (which hold their directories
// open), the subdirectories listed ahead, the files opened ahead and
// those waiting to be closed. From then on, until the DOS starts anew,
// the layer keeps no descriptor of its own: the program's opens have
// every descriptor the process may open, and the answers stay the same,
// only slower.
#pragma once

// Gives back every descriptor the layer holds (on the thread that uses
// the DOS, between the layer's own steps: from an open that found the
// process out of descriptors).
void speed_layer_give_back();
// Whether the layer has given back and keeps no descriptor now.
bool speed_layer_scarce();
// A new start of the DOS: the layer may keep descriptors again.
void speed_layer_scarce_reset();
