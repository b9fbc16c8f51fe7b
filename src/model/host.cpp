/*
 * Stores a caller's untyped function pointer in the table entry its id selects, cast to that
 * entry's type, so the function must already have the matching signature.
 */
#include "model/host.h"

namespace tessel {

void setHostService(HostServices &s, int32_t id, void *function, void *userData) {
    // Installing an id again replaces its function and, where that case stores user data, that
    // too. A null function empties the entry.
    switch (id) {
        case kServiceOpen:
            s.open = reinterpret_cast<OpenResourceFn>(function);
            s.resourceUserData = userData;
            break;
        case kServiceClose: s.close = reinterpret_cast<CloseResourceFn>(function); break;
        case kServiceRead: s.read = reinterpret_cast<ReadResourceFn>(function); break;
        case kServiceDrawText:
            s.drawText = reinterpret_cast<DrawTextFn>(function);
            s.drawTextUserData = userData;
            break;
        case kServiceDrawText2:
            s.drawText2 = function;
            s.drawText2UserData = userData;
            break;
        case kServiceBase64: s.base64 = reinterpret_cast<Base64Fn>(function); break;
        case kServiceFree: s.free = reinterpret_cast<FreeFn>(function); break;
        case kServiceBackground:
            s.background = reinterpret_cast<BackgroundFn>(function);
            s.backgroundUserData = userData;
            break;
        default: break;
    }
}

}  // namespace tessel
