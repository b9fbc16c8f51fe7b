// Text in the device's own fonts (fontconfig + FreeType), drawn opaquely
// into the frame it is handed.
#pragma once

#include <cstdint>

#include "document/framefill.h"
#include "model/host.h"

namespace tessel {

// The frame device text draws into. When the canvas is smaller than the
// target (a host buffer larger than the document), drawing stops at the
// canvas; 0 leaves that side to the target alone.
struct DeviceTextTarget {
    FrameTarget target;
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
};

// The drawText host entry: user data is the DeviceTextTarget. 1 drawn, 0 not.
int32_t drawSystemText(const SystemTextRequest *request, void *target);

}  // namespace tessel
