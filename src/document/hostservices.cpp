#include "document/hostservices.h"

#include "xml/encoding.h"

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tessel {

// ---- Path resolution ---------------------------------------------------------

char16_t *resolvePath(const char16_t *reference, const char16_t *folder) {
    if (reference == nullptr) return nullptr;
    size_t refLen = wideLength(reference);
    for (size_t i = 0; i < refLen; ++i)
        if (reference[i] < 0x20 || reference[i] == 0x7f) return nullptr;
    auto isSep = [](char16_t c) { return c == u'/' || c == u'\\'; };
    bool absolute = refLen > 0 && isSep(reference[0]);
    size_t folderLen = absolute ? 0 : wideLength(folder);
    if (!absolute && folderLen == 0) return nullptr;
    if (refLen >= (size_t)kPathMax || folderLen >= (size_t)kPathMax) return nullptr;

    // The joined path, with '/' separators.
    size_t joinedLen = folderLen + 1 + refLen;
    char16_t *joined = static_cast<char16_t *>(allocate((joinedLen + 1) * sizeof(char16_t)));
    if (joined == nullptr) return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < folderLen; ++i) joined[n++] = isSep(folder[i]) ? u'/' : folder[i];
    if (n > 0 && joined[n - 1] != u'/') joined[n++] = u'/';
    for (size_t i = 0; i < refLen; ++i) joined[n++] = isSep(reference[i]) ? u'/' : reference[i];
    joined[n] = 0;

    // Normalise component by component into `out`; `floor` is where '..'
    // may not go below (just after the root '/', or after leading '..'
    // components of a relative path).
    char16_t *out = static_cast<char16_t *>(allocate((n + 2) * sizeof(char16_t)));
    if (out == nullptr) {
        release(joined);
        return nullptr;
    }
    bool rooted = joined[0] == u'/';
    size_t len = 0;
    if (rooted) out[len++] = u'/';
    size_t floor = len;
    size_t i = 0;
    while (i < n) {
        while (i < n && joined[i] == u'/') ++i;
        size_t start = i;
        while (i < n && joined[i] != u'/') ++i;
        size_t compLen = i - start;
        if (compLen == 0) break;
        const char16_t *comp = joined + start;
        if (compLen == 1 && comp[0] == u'.') continue;
        if (compLen == 2 && comp[0] == u'.' && comp[1] == u'.') {
            if (len > floor) {
                // Drop the last component and its separator.
                while (len > floor && out[len - 1] != u'/') --len;
                if (len > floor) --len;  // the separator before it
                if (len == 0 && rooted) len = 1;
                continue;
            }
            if (rooted) continue;  // above the root stays at the root
            // A relative path keeps its leading '..'.
            if (len > 0) out[len++] = u'/';
            out[len++] = u'.';
            out[len++] = u'.';
            floor = len;
            continue;
        }
        if (len > 0 && out[len - 1] != u'/') out[len++] = u'/';
        std::memcpy(out + len, comp, compLen * sizeof(char16_t));
        len += compLen;
    }
    // A reference naming a folder keeps its final separator.
    if (n > 0 && joined[n - 1] == u'/' && len > 0 && out[len - 1] != u'/') out[len++] = u'/';
    out[len] = 0;
    release(joined);
    if (len >= (size_t)kPathMax) {
        release(out);
        return nullptr;
    }
    return out;
}

namespace {

// The length of a URI scheme and its ':' at the start of `text`, or 0. One
// letter before ':' is a drive, not a scheme.
size_t schemeLength(const char *text) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0])) return 0;
    size_t n = 1;
    while (alpha(text[n]) || (text[n] >= '0' && text[n] <= '9') || text[n] == '+' ||
           text[n] == '-' || text[n] == '.')
        ++n;
    return text[n] == ':' && n >= 2 ? n + 1 : 0;
}

bool startsWithNoCase(const char *text, const char *prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a file: URL (its host empty or "localhost"), with its
// percent escapes decoded; an empty string when it names no local file.
std::string fileUrlPath(const char *url) {
    const char *p = url + 5;  // after "file:"
    if (p[0] == '/' && p[1] == '/') {
        p += 2;
        if (startsWithNoCase(p, "localhost")) p += 9;
        if (*p != '/') return std::string();  // another host's file
    }
    if (*p != '/') return std::string();
    std::string path;
    for (; *p != 0 && *p != '#'; ++p) {
        if (*p == '%') {
            const int hi = hexDigit(p[1]), lo = hi < 0 ? -1 : hexDigit(p[2]);
            if (lo < 0 || (hi == 0 && lo == 0)) return std::string();
            path += (char)(hi * 16 + lo);
            p += 2;
        } else {
            path += *p;
        }
    }
    path += p;  // the fragment as written
    return path;
}

}  // namespace

char16_t *linkTargetPath(const char *reference, const char16_t *folder) {
    if (reference == nullptr) return nullptr;
    // A URL names no file under the document's folder: file: URLs become their
    // path; any other scheme (http:, mailto:) reaches the host as written.
    std::string local;
    if (const size_t scheme = schemeLength(reference); scheme > 0) {
        if (!startsWithNoCase(reference, "file:")) {
            const int32_t units = utf8ToWide(reference, nullptr, 0);
            if (units <= 0 || units >= kPathMax) return nullptr;
            for (const char *c = reference; *c != 0; ++c)
                if ((unsigned char)*c < 0x20 || *c == 0x7f || *c == ' ') return nullptr;
            char16_t *url =
                static_cast<char16_t *>(allocate(((size_t)units + 1) * sizeof(char16_t)));
            if (url != nullptr) utf8ToWide(reference, url, units + 1);
            return url;
        }
        local = fileUrlPath(reference);
        if (local.empty()) return nullptr;
        reference = local.c_str();
    }
    const int32_t units = utf8ToWide(reference, nullptr, 0);
    if (units <= 0 || units >= kPathMax) return nullptr;  // malformed, empty or too long
    char16_t *wide = static_cast<char16_t *>(allocate(((size_t)units + 1) * sizeof(char16_t)));
    if (wide == nullptr) return nullptr;
    utf8ToWide(reference, wide, units + 1);
    size_t hash = 0;
    while (hash < (size_t)units && wide[hash] != u'#') ++hash;
    char16_t *result = nullptr;
    if (hash > 0) {
        const char16_t kept = wide[hash];
        wide[hash] = 0;
        char16_t *file = resolvePath(wide, folder);
        wide[hash] = kept;
        const size_t fileLength = wideLength(file), rest = (size_t)units - hash;
        for (size_t i = hash; i < (size_t)units && file != nullptr; ++i)
            if (wide[i] < 0x20 || wide[i] == 0x7f) {
                release(file);
                file = nullptr;
            }
        if (file != nullptr && fileLength + rest < (size_t)kPathMax) {
            result = static_cast<char16_t *>(allocate((fileLength + rest + 1) * sizeof(char16_t)));
            if (result != nullptr) {
                std::memcpy(result, file, fileLength * sizeof(char16_t));
                std::memcpy(result + fileLength, wide + hash, (rest + 1) * sizeof(char16_t));
            }
        }
        release(file);
    }
    release(wide);
    // The system takes paths as UTF-8 bytes, within the same limit.
    char native[kPathMax];
    if (result != nullptr && !nativePath(result, native, sizeof native)) {
        release(result);
        result = nullptr;
    }
    return result;
}

bool isInsideFolder(const char16_t *path, const char16_t *folder) {
    if (path == nullptr || folder == nullptr || folder[0] == 0) return false;
    char16_t *root = resolvePath(u"", folder);  // normalised, ending with '/'
    if (root == nullptr) return false;
    size_t n = wideLength(root);
    bool inside =
        n > 0 && root[n - 1] == u'/' && wideLength(path) > n && wideCompare(path, root, n) == 0;
    release(root);
    // A resolved path holds no "." or ".." component, so a prefix match
    // cannot climb back out of the folder; a symbolic link inside it can,
    // so where both exist their real paths must agree too.
    if (inside) {
        char16_t *realRoot = realFilePath(folder), *realFile = realFilePath(path);
        if (realRoot != nullptr && realFile != nullptr) {
            const size_t r = wideLength(realRoot);
            const bool slash = r > 0 && realRoot[r - 1] == u'/';
            inside = wideLength(realFile) > r && wideCompare(realFile, realRoot, r) == 0 &&
                     (slash || realFile[r] == u'/');
        }
        release(realRoot);
        release(realFile);
    }
    return inside;
}

// ---- Base64 ----------------------------------------------------------------

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

uint8_t *base64Codec(const uint8_t *bytes, int32_t *length, int32_t encode) {
    if (length == nullptr || *length < 0 || (bytes == nullptr && *length > 0)) return nullptr;
    int64_t inLen = *length;
    if (encode) {
        int64_t outLen = (4 * inLen + 2) / 3;
        if (outLen > INT32_MAX) return nullptr;
        uint8_t *out = static_cast<uint8_t *>(allocate((size_t)outLen + 1));
        if (out == nullptr) return nullptr;
        int64_t o = 0;
        uint32_t acc = 0;
        int bits = 0;
        for (int64_t i = 0; i < inLen; ++i) {
            acc = (acc << 8) | bytes[i];
            bits += 8;
            while (bits >= 6) {
                bits -= 6;
                out[o++] = (uint8_t)kAlphabet[(acc >> bits) & 63];
            }
        }
        if (bits > 0) out[o++] = (uint8_t)kAlphabet[(acc << (6 - bits)) & 63];
        out[o] = 0;
        *length = (int32_t)o;
        return out;
    }
    uint8_t *out = static_cast<uint8_t *>(allocate((size_t)(3 * inLen / 4) + 1));
    if (out == nullptr) return nullptr;
    int64_t o = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (int64_t i = 0; i < inLen; ++i) {
        int v = sextet(bytes[i]);
        if (v < 0) continue;
        acc = ((acc << 6) | (uint32_t)v) & 0xffffff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[o++] = (uint8_t)(acc >> bits);
        }
    }
    out[o] = 0;
    *length = (int32_t)o;
    return out;
}

void base64Free(void *buffer) { release(buffer); }

}  // namespace tessel
