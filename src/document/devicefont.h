// Text in the device's own fonts (fontconfig + FreeType), drawn opaquely
// into a document's frame.
#pragma once

#include <cstdint>

#include "document/hostservices.h"

namespace tessel {

// The drawText host entry: user data is the Document. 1 drawn, 0 not.
int32_t drawSystemText(const SystemTextRequest *request, void *document);

}  // namespace tessel
