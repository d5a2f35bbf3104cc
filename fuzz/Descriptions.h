// The small camera descriptions the adapter targets attach their inputs to.
#pragma once

#include <string>

#include "GenApi/GenApi.h"

namespace Dadad::Fuzz {

// Chunk ports (ids 0x10001, 0x2A, 0x617D18DB) with features of every register kind, the given byte
// order, at offsets inside and past each chunk's usual length.
std::string chunkDescription(bool littleEndian);
// Event ports (ids 0x9001, 0x9002, 0x9003) with features on the entry's fields and in its data.
std::string eventDescription();
// A new node map of the description, loaded once per process (the loading is most of an input's time
// otherwise); null only if the description were broken.
GenApi::INodeMap* chunkNodeMap(bool littleEndian);
GenApi::INodeMap* eventNodeMap();

}  // namespace Dadad::Fuzz
