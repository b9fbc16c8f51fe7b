// What the host entries of a document rest on: resolving references against
// the document's folder, and base64. The table itself is model/host.h.
#pragma once

#include <cstdint>

#include "model/host.h"

namespace tessel {

// Resolves a reference against a folder (both UTF-16, either separator;
// the folder ends with its separator). The result uses '/', has every '.'
// and '..' component normalised (a '..' above the root stays at the root),
// and is a new string freed with release(). Null when the folder is empty,
// the reference holds control characters, or the result would not fit
// kPathMax units.
char16_t *resolvePath(const char16_t *reference, const char16_t *folder);

// The path a link to another document hands the host: `reference` (UTF-8,
// as the document wrote it) decoded to UTF-16, its document part resolved
// against `folder` as by resolvePath, and its fragment ("#...") kept after
// it. Null, so that no one is told, for malformed UTF-8, control characters,
// an empty document part, or a path that does not fit the platform's path
// limit (kPathMax units, and as many bytes once encoded for the system).
char16_t *linkTargetPath(const char *reference, const char16_t *folder);

// True when `path` (resolved by resolvePath, so normalised) lies inside
// the folder tree of `folder` (which is normalised here too). This is what
// decides whether a referenced file may be embedded when packing.
bool isInsideFolder(const char16_t *path, const char16_t *folder);

// The base64 entry. Decoding skips characters outside the alphabet and
// reports the bytes actually decoded.
uint8_t *base64Codec(const uint8_t *bytes, int32_t *length, int32_t encode);
void base64Free(void *buffer);

}  // namespace tessel
