// Conditional processing: which features, extensions and languages the
// engine answers yes to.
#pragma once

#include <cstdint>

namespace tessel {

enum ConditionKind : int32_t {
    kConditionFeatures = 0,
    kConditionExtensions = 1,
    kConditionLanguages = 2,
};
// The answers to requiredFeatures (0), requiredExtensions (1) and
// systemLanguage (2): 1 when the value passes, 0 when not. An empty value
// fails.
int32_t testConditional(int32_t kind, const char *text);

}  // namespace tessel
