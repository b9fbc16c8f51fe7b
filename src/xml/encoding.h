// Character encodings: recognising a document's encoding from its first
// bytes, turning UTF-16 into UTF-8 while it streams in, and the small
// conversions between wide strings, 8-bit strings and UTF-8.
#pragma once

#include <cstdint>

namespace tessel {

// Results of detectEncoding.
enum Encoding : int32_t {
    kEncodingUnknown = -1,    // taken as 8-bit text
    kEncodingEightBit = 0,    // starts with "<?xm", no byte order mark
    kEncodingUtf8Bom = 1,     // EF BB BF
    kEncodingUtf16BE = 2,     // no byte order mark
    kEncodingUtf16BEBom = 3,  // FE FF
    kEncodingUtf16LE = 4,     // no byte order mark
    kEncodingUtf16LEBom = 5,  // FF FE
};

// Looks at the first four bytes; fewer than four give kEncodingUnknown.
int32_t detectEncoding(const uint8_t *bytes, int32_t length);

// Bytes of byte order mark to skip for an encoding code.
int32_t bomLength(int32_t code);

// True for the codes that need conversion from UTF-16.
inline bool isUtf16(int32_t code) {
    return code >= kEncodingUtf16BE && code <= kEncodingUtf16LEBom;
}

// Writes the UTF-8 form of `value` (1 to 6 bytes, values up to 0x7FFFFFFF)
// and returns the number of bytes written. 0 writes nothing, and so does a
// value above 0x7FFFFFFF. `destination` must have room for 6 bytes.
int32_t encodeUtf8(uint8_t *destination, uint32_t value);

// Appends the UTF-8 form of UTF-16 `source` (big-endian for codes 2 and 3,
// little-endian for 4 and 5) to a heap buffer, which is grown as needed and
// kept NUL-terminated. Each 16-bit unit is encoded by itself. Returns 1 when
// one odd byte is left over (the caller carries it into the next chunk),
// else 0. Other codes convert nothing. If the buffer cannot grow, the
// conversion stops with what was converted so far.
int32_t convertUtf16(const uint8_t *source, int32_t sourceLength, uint8_t **destination,
                     int32_t *destinationCapacity, int32_t *destinationLength, int32_t code);

// Bytes into 16-bit units one for one, at most count - 1 units, then a 0.
void widen(const char *bytes, char16_t *wideDestination, int32_t count);

// The low byte of each unit, at most count - 1 bytes, then a 0.
void narrow(const char16_t *wideSource, char *byteDestination, int32_t count);

// Wide string to UTF-8. A surrogate pair becomes one four-byte sequence; a
// lone surrogate is encoded by itself. Returns the byte length without the
// NUL; with a null destination only the length is computed. Returns 0 when
// the bytes and the NUL would not fit `capacity`.
int32_t wideToUtf8(const char16_t *wideSource, char *destination, int32_t capacity);

// UTF-8 to a wide string. Four-byte sequences become surrogate pairs.
// Returns the number of units without the terminator; -1 for malformed
// input (a bad lead byte, a missing or malformed continuation byte, an
// overlong form or a value beyond U+10FFFF); 0 when the units and the
// terminator would not fit `capacity` units. With a null destination only
// the count is computed.
int32_t utf8ToWide(const char *source, char16_t *wideDestination, int32_t capacity);

}  // namespace tessel
