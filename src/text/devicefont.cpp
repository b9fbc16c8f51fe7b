/*
 * Ignores the request and document, draws nothing and returns 0.
 */
#include "text/devicefont.h"

namespace tessel {

int32_t drawSystemText(const SystemTextRequest *request, void *document) {
    (void)request;
    (void)document;
    return 0;
}

}  // namespace tessel
