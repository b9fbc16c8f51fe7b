#include "document/loader.h"

#include <cstring>

#include "api/player.h"
#include "document/resources.h"
#include "document/view.h"
#include "platform/platform.h"

namespace tessel {

char *utf16ToUtf8(const char16_t *s, size_t n) {
    char *out = static_cast<char *>(allocate(n * 3 + 1));
    if (out == nullptr) return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = 0xfffd;
        }
        if (c < 0x80) {
            out[o++] = (char)c;
        } else if (c < 0x800) {
            out[o++] = (char)(0xc0 | (c >> 6));
            out[o++] = (char)(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out[o++] = (char)(0xe0 | (c >> 12));
            out[o++] = (char)(0x80 | ((c >> 6) & 0x3f));
            out[o++] = (char)(0x80 | (c & 0x3f));
        } else {
            out[o++] = (char)(0xf0 | (c >> 18));
            out[o++] = (char)(0x80 | ((c >> 12) & 0x3f));
            out[o++] = (char)(0x80 | ((c >> 6) & 0x3f));
            out[o++] = (char)(0x80 | (c & 0x3f));
        }
    }
    out[o] = 0;
    return out;
}

bool loadDocument(Document *document, const char16_t *path) {
    if (document == nullptr || path == nullptr) return false;
    size_t len = wideLength(path);
    if (len == 0 || len >= (size_t)kPathMax) return false;
    // Our own copy with '/' separators; the host's string stays as it is.
    char16_t *file = wideDuplicate(path);
    if (file == nullptr) return false;
    for (size_t i = 0; i < len; ++i)
        if (file[i] == u'\\') file[i] = u'/';

    char *fragment = nullptr;
    size_t fileLen = len;
    for (size_t i = len; i-- > 0;) {
        if (file[i] == u'/') break;
        if (file[i] == u'#') {
            if (i + 1 < len) {
                fragment = utf16ToUtf8(file + i + 1, len - i - 1);
                if (fragment == nullptr) {
                    release(file);
                    return false;
                }
            }
            file[i] = 0;
            fileLen = i;
            break;
        }
    }

    bool ok = false;
    size_t slash = fileLen;
    for (size_t i = fileLen; i-- > 0;)
        if (file[i] == u'/') {
            slash = i;
            break;
        }
    FileHandle *probe = nullptr;
    if (fileLen > 0 && slash < fileLen && (probe = openFile(file, kFileRead)) != nullptr) {
        closeFile(probe);
        release(document->folder);
        document->folder = static_cast<char16_t *>(allocate((slash + 2) * sizeof(char16_t)));
        if (document->folder != nullptr) {
            std::memcpy(document->folder, file, (slash + 1) * sizeof(char16_t));
            document->folder[slash + 1] = 0;
            document->tables = document->player ? document->player->sharedTables : nullptr;
            if (document->tables != nullptr) {
                View *view = createView(document->tables, fragment);
                if (view != nullptr) {
                    document->view = view;
                    installResourceServices(document);
                    if (viewLoad(view, file)) {
                        document->zoomLevel = 0;
                        ok = true;
                    }
                }
            }
        }
    }
    release(fragment);
    release(file);
    return ok;
}

// ---- Conditional processing -------------------------------------------------------

namespace {
const char *const kFeatures11[] = {
    "CoreAttribute", "BasicStructure", "BasicPaintAttribute", "BasicGraphicsAttribute",
    "Hyperlinking", "XlinkAttribute", "ConditionalProcessing", "Shape", "Image", "BasicText",
    "BasicFont", "Animation", "Extensibility", "base", "all",
};
const char kPrefix11[] = "http://www.w3.org/TR/SVG11/feature#";
const char kPrefix10[] = "org.w3c.svg.";

bool sameToken(const char *token, size_t length, const char *word) {
    return std::strlen(word) == length && std::memcmp(token, word, length) == 0;
}

bool featureSupported(const char *t, size_t n) {
    size_t p11 = sizeof(kPrefix11) - 1, p10 = sizeof(kPrefix10) - 1;
    if (n > p11 && std::memcmp(t, kPrefix11, p11) == 0) {
        for (const char *name : kFeatures11)
            if (sameToken(t + p11, n - p11, name)) return true;
        return false;
    }
    if (n > p10 && std::memcmp(t, kPrefix10, p10) == 0)
        return sameToken(t + p10, n - p10, "static") || sameToken(t + p10, n - p10, "animation");
    return false;
}

// "en" itself, or a tag that starts with "en-".
bool languageSupported(const char *t, size_t n) {
    return n >= 2 && t[0] == 'e' && t[1] == 'n' && (n == 2 || t[2] == '-');
}
}  // namespace

int32_t testConditional(int32_t kind, const char *text) {
    if (text == nullptr || kind < kConditionFeatures || kind > kConditionLanguages) return 0;
    auto separator = [kind](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
               (kind == kConditionLanguages && c == ',');
    };
    bool any = false;
    for (const char *p = text;;) {
        while (*p && separator(*p)) ++p;
        if (*p == 0) break;
        const char *start = p;
        while (*p && !separator(*p)) ++p;
        size_t n = (size_t)(p - start);
        any = true;
        switch (kind) {
            case kConditionFeatures:
                if (!featureSupported(start, n)) return 0;
                break;
            case kConditionExtensions:
                if (!sameToken(start, n, "none")) return 0;
                break;
            default:
                if (languageSupported(start, n)) return 1;
                break;
        }
    }
    return any && kind != kConditionLanguages ? 1 : 0;
}

}  // namespace tessel
