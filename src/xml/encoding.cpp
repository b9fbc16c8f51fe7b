/*
 * Recognises a document's encoding from its first four bytes and converts text between UTF-16,
 * UTF-8 and plain byte strings. The detected code tells bomLength how many bytes to skip and
 * convertUtf16 which byte order to read; convertUtf16 does not skip a mark itself. Both converters
 * to UTF-8 build their output with encodeUtf8. Only convertUtf16 grows its buffer, while the
 * others write into a fixed one.
 */
#include "xml/encoding.h"

#include <cstring>

#include "platform/platform.h"

namespace tessel {

// Input under four bytes is unknown even if it starts with a byte order mark.
int32_t detectEncoding(const uint8_t *b, int32_t length) {
    if (!b || length < 4) return kEncodingUnknown;
    if (b[0] == '<' && b[1] == '?' && b[2] == 'x' && b[3] == 'm') return kEncodingEightBit;
    // FF FE 00 00 and FE FF 00 00 look like UTF-32 and are not taken as UTF-16.
    if (b[0] == 0xFF && b[1] == 0xFE && (b[2] | b[3]) != 0) return kEncodingUtf16LEBom;
    if (b[0] == 0xFE && b[1] == 0xFF && (b[2] | b[3]) != 0) return kEncodingUtf16BEBom;
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kEncodingUtf8Bom;
    // Without a mark, UTF-16 shows by the zero bytes around '<' and a following '?' or 's': 00 3C
    // 00 3F is big-endian.
    if (b[0] == 0 && b[1] == '<' && b[2] == 0 && (b[3] == '?' || b[3] == 's'))
        return kEncodingUtf16BE;
    if (b[0] == '<' && b[1] == 0 && (b[2] == '?' || b[2] == 's') && b[3] == 0)
        return kEncodingUtf16LE;
    return kEncodingUnknown;
}

int32_t bomLength(int32_t code) {
    if (code == kEncodingUtf8Bom) return 3;
    if (code == kEncodingUtf16BEBom || code == kEncodingUtf16LEBom) return 2;
    return 0;
}

// Returns the bytes written, up to six, so d needs that much room. Zero and values above 31 bits
// write nothing and return 0.
int32_t encodeUtf8(uint8_t *d, uint32_t v) {
    if (v == 0 || v > 0x7FFFFFFFu) return 0;
    if (v < 0x80) {
        d[0] = (uint8_t)v;
        return 1;
    }
    int32_t n;
    uint8_t lead;
    if (v < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if (v < 0x10000) {
        n = 3;
        lead = 0xE0;
    } else if (v < 0x200000) {
        n = 4;
        lead = 0xF0;
    } else if (v < 0x4000000) {
        n = 5;
        lead = 0xF8;
    } else {
        n = 6;
        lead = 0xFC;
    }
    // Filled from the last byte back, six bits each: 0x20AC gives AC, then 82, and the remaining 2
    // joins the lead as E2.
    for (int32_t i = n - 1; i > 0; --i) {
        d[i] = (uint8_t)(0x80 | (v & 0x3F));
        v >>= 6;
    }
    d[0] = (uint8_t)(lead | v);
    return n;
}

// Makes room for `needed` bytes. Grows by half the capacity (at least 256
// bytes) so that converting a large document stays linear.
static bool growTo(uint8_t **buffer, int32_t *capacity, int64_t needed) {
    if (needed <= *capacity) return true;
    if (needed > INT32_MAX) return false;
    // Capacity 1000 grows to 1500, and 0 to 256.
    int64_t grown = (int64_t)*capacity + (*capacity / 2 > 256 ? *capacity / 2 : 256);
    if (grown < needed) grown = needed;
    if (grown > INT32_MAX) grown = INT32_MAX;
    void *block = reallocate(*buffer, (size_t)grown);
    if (!block) {
        // The second try asks for just what is needed. It passes the same block again, so it
        // relies on a failed reallocate leaving that block intact.
        grown = needed;
        block = reallocate(*buffer, (size_t)grown);
        if (!block) return false;
    }
    *buffer = (uint8_t *)block;
    *capacity = (int32_t)grown;
    return true;
}

// Appends at *destinationLength, so a document can be converted in pieces. Returns 1 when
// sourceLength is odd, telling the caller that the last byte is half a unit.
int32_t convertUtf16(const uint8_t *source, int32_t sourceLength, uint8_t **destination,
                     int32_t *destinationCapacity, int32_t *destinationLength, int32_t code) {
    if (!isUtf16(code) || !source || sourceLength < 0 || !destination || !destinationCapacity ||
        !destinationLength)
        return 0;
    const bool bigEndian = code == kEncodingUtf16BE || code == kEncodingUtf16BEBom;
    int32_t length = *destinationLength;
    int32_t i = 0;
    for (; i + 1 < sourceLength; i += 2) {
        uint32_t unit = bigEndian ? (uint32_t)source[i] << 8 | source[i + 1]
                                  : (uint32_t)source[i + 1] << 8 | source[i];
        // Room for the longest form of a unit (3 bytes) and the NUL.
        if ((int64_t)length + 4 > *destinationCapacity &&
            !growTo(destination, destinationCapacity, (int64_t)length + 4))
            break;
        // A zero unit encodes to no bytes, so it is dropped and cannot end the text early.
        length += encodeUtf8(*destination + length, unit);
    }
    // The NUL is not counted in the length; the next call overwrites it.
    if (*destination && length < *destinationCapacity) (*destination)[length] = 0;
    *destinationLength = length;
    return (sourceLength - i) & 1;
}

void widen(const char *bytes, char16_t *out, int32_t count) {
    if (!out || count <= 0) return;
    int32_t i = 0;
    // Going through uint8_t keeps byte 0xE9 as 0x00E9 where char is signed. Text too long is cut
    // to leave room for the NUL.
    if (bytes)
        for (; i < count - 1 && bytes[i]; ++i) out[i] = (char16_t)(uint8_t)bytes[i];
    out[i] = 0;
}

void narrow(const char16_t *wide, char *out, int32_t count) {
    if (!out || count <= 0) return;
    int32_t i = 0;
    // Only the low byte of a unit survives: 0x20AC becomes 0xAC.
    if (wide)
        for (; i < count - 1 && wide[i]; ++i) out[i] = (char)(wide[i] & 0xFF);
    out[i] = 0;
}

// Without a destination this only measures; the length excludes the NUL. A destination too small
// gives 0 and may hold an unterminated part.
int32_t wideToUtf8(const char16_t *wide, char *destination, int32_t capacity) {
    if (!wide) return 0;
    int64_t length = 0;
    uint8_t bytes[6];
    for (int32_t i = 0; wide[i]; ++i) {
        uint32_t v = wide[i];
        if (v >= 0xD800 && v < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is
            // encoded as it stands.
            v = 0x10000 + ((v - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
            ++i;
        }
        int32_t n = encodeUtf8(bytes, v);
        if (destination) {
            if (length + n + 1 > capacity) return 0;
            memcpy(destination + length, bytes, (size_t)n);
        }
        length += n;
        if (length > INT32_MAX - 8) return 0;
    }
    if (destination) {
        if (length + 1 > capacity) return 0;
        destination[length] = 0;
    }
    return (int32_t)length;
}

// Returns the units without the NUL, -1 for null or malformed input, and 0 when the destination is
// too small, as for an empty string. Without a destination it only measures.
int32_t utf8ToWide(const char *source, char16_t *destination, int32_t capacity) {
    if (!source) return -1;
    const uint8_t *s = (const uint8_t *)source;
    int64_t units = 0;
    while (*s) {
        uint32_t v;
        uint32_t lead = *s;
        int32_t more;
        uint32_t minimum;
        if (lead < 0x80) {
            v = lead;
            more = 0;
            minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            v = lead & 0x1F;
            more = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            v = lead & 0x0F;
            more = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            v = lead & 0x07;
            more = 3;
            minimum = 0x10000;
        } else {
            return -1;
        }
        ++s;
        for (int32_t k = 0; k < more; ++k, ++s) {
            // A NUL is not of the form 10xxxxxx, so this also stops at the end.
            if ((*s & 0xC0) != 0x80) return -1;
            v = v << 6 | (*s & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form
        // must reach.
        if (v < minimum || v > 0x10FFFF) return -1;
        int32_t n = v >= 0x10000 ? 2 : 1;
        if (destination) {
            if (units + n + 1 > capacity) return 0;
            if (n == 2) {
                // 0x10FFFF less 0x10000 is 0xFFFFF, which splits into DBFF and DFFF.
                destination[units] = (char16_t)(0xD800 + ((v - 0x10000) >> 10));
                destination[units + 1] = (char16_t)(0xDC00 + ((v - 0x10000) & 0x3FF));
            } else {
                destination[units] = (char16_t)v;
            }
        }
        units += n;
        if (units > INT32_MAX - 8) return -1;
    }
    if (destination) {
        if (units + 1 > capacity) return 0;
        destination[units] = 0;
    }
    return (int32_t)units;
}

}  // namespace tessel
