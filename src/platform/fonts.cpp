/*
 * Finds installed fonts through fontconfig, opens them with FreeType and HarfBuzz, and uses them
 * to choose a face per character, shape text and read glyph outlines. A request is normalised into
 * a key and looked up in gRequests; a miss goes through a fontconfig pattern to loadFace, which
 * shares faces by file and index. Libraries, faces, request cache and shaping buffer are globals
 * guarded by gMutex, and the first request sets the libraries up. Shaping and outlines work on a
 * face obtained earlier, and both answer in font units. The UTF-8 and family name readers at the
 * end touch no shared state.
 */
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace tessel {

// One opened font, held twice: `ft` answers character lookups and gives outlines, `hb` shapes. The
// struct and `file` come from std::malloc, so they are returned with std::free and not with
// release().
struct DeviceFace {
    char *file;
    int32_t index;
    FT_Face ft;
    hb_font_t *hb;
    DeviceFaceInfo info;
    DeviceFace *next;
};

namespace {

// Longest family list a request is keyed by; longer lists are cut (at a
// comma where there is one) before fontconfig sees them.
constexpr size_t kMaxFamilies = 255;
// Requests remembered. Faces are kept for the process's life (pointers to
// them stay valid), at most kMaxFaces of them: a request past that gets the
// faces already loaded, or none.
constexpr int kRequestCacheSize = 64;
constexpr int kMaxFaces = 64;

// Guards the globals below. It is not recursive: a thread that holds it must not call a function
// here that takes a DeviceFontLock.
std::mutex gMutex;
FT_Library gLibrary = nullptr;
// A configuration of our own: the process's default one may belong to
// another library of the host too, and finalising it under that one aborts.
FcConfig *gConfig = nullptr;
// Head of the list that owns the faces. Cache slots and callers only borrow pointers from it.
DeviceFace *gFaces = nullptr;
int gFaceCount = 0;
// Made by the first shaping call and reused by later ones, which is why shaping needs the lock
// even for different faces.
hb_buffer_t *gBuffer = nullptr;

// A request as normalised by requestLocked, with its answer. `families` keeps the list that was
// asked for even when `face` came from the sans-serif retry, so the fallback list is still sorted
// for the original names.
struct CachedRequest {
    char families[kMaxFamilies + 1];
    int32_t weight, slant, stretch;
    DeviceFace *face;  // null: an empty slot
    // fontconfig's fallback list for the request (every font sorted by how
    // well it answers, trimmed to those adding coverage), made when a
    // character first needs it.
    FcFontSet *fallbacks;
    // Set once the sort has been tried, whether or not it gave a list; null `fallbacks` with
    // `sorted` true means there is nothing to search.
    bool sorted;
};
CachedRequest gRequests[kRequestCacheSize];
// The slot the next miss overwrites. It goes round the array, so the oldest entry is replaced,
// however recently it was used.
int gNextRequest = 0;

// Empties a slot. The fallback list belongs to the slot and is destroyed; the face belongs to
// gFaces and stays loaded.
void forgetRequest(CachedRequest &r) {
    if (r.fallbacks) FcFontSetDestroy(r.fallbacks);
    r.fallbacks = nullptr;
    r.sorted = false;
    r.face = nullptr;
}

// Runs at process exit. Users go before what they use: faces before the FreeType library, which
// would otherwise close them itself, and fallback lists before the configuration they were sorted
// from. Face pointers still held elsewhere are dead afterwards.
void releaseAll() {
    std::lock_guard<std::mutex> guard(gMutex);
    for (DeviceFace *f = gFaces; f;) {
        DeviceFace *next = f->next;
        hb_font_destroy(f->hb);
        FT_Done_Face(f->ft);
        std::free(f->file);
        std::free(f);
        f = next;
    }
    gFaces = nullptr;
    gFaceCount = 0;
    for (CachedRequest &r : gRequests) forgetRequest(r);
    if (gBuffer) hb_buffer_destroy(gBuffer);
    gBuffer = nullptr;
    if (gLibrary) FT_Done_FreeType(gLibrary);
    gLibrary = nullptr;
    if (gConfig) FcConfigDestroy(gConfig);
    gConfig = nullptr;
}

// Called with the lock held, which also protects `registered`. The exit handler is registered
// once, before anything exists to release, and copes with parts that were never made. A library
// that failed to start is tried again at the next request.
bool ensureLibraries() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(releaseAll);
    }
    if (gLibrary == nullptr && FT_Init_FreeType(&gLibrary) != 0) {
        gLibrary = nullptr;
        return false;
    }
    if (gConfig == nullptr) gConfig = FcInitLoadConfigAndFonts();
    return gConfig != nullptr;
}

// Adds each family of a CSS list to the pattern, in order.
void addFamilies(FcPattern *pattern, const char *list) {
    // As large as a request's whole key, so no single name in the list can be cut here.
    char name[kMaxFamilies + 1];
    for (const char *p = list; (p = nextFamilyName(p, name, sizeof name)) != nullptr;)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name));
}

// Turns fontconfig's weight scale into CSS weights, for example 80 (regular) into 400 and 200
// (bold) into 700. A weight that has no counterpart counts as 400.
int32_t cssWeightOf(int fcWeight) {
    int w = FcWeightToOpenType(fcWeight);
    return w > 0 ? w : 400;
}

// Returns the face already open for this file and index, or opens it and adds it to gFaces.
// Different requests can therefore share one face, and pointer equality means the same font. The
// limit is tested after the search, so known faces are still found when the list is full. Needs
// gLibrary and the lock.
DeviceFace *loadFace(const char *file, int32_t index, FcPattern *match) {
    for (DeviceFace *f = gFaces; f; f = f->next)
        if (f->index == index && std::strcmp(f->file, file) == 0) return f;
    if (gFaceCount >= kMaxFaces) return nullptr;
    FT_Face ft = nullptr;
    if (FT_New_Face(gLibrary, file, index, &ft) != 0) return nullptr;
    // Bitmap-only fonts have no outlines, and an em of 0 would make the scale set below
    // meaningless.
    if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) {
        FT_Done_Face(ft);
        return nullptr;
    }
    hb_blob_t *blob = hb_blob_create_from_file_or_fail(file);
    hb_face_t *hbFace = blob ? hb_face_create(blob, (unsigned)index) : nullptr;
    // The HarfBuzz face holds its own reference to the blob, and the font one to the face.
    // Dropping ours at once leaves `hb` as the only thing to destroy later. These destroy calls
    // accept null, so the failure paths need no tests.
    hb_blob_destroy(blob);
    hb_font_t *hb = hbFace ? hb_font_create(hbFace) : nullptr;
    hb_face_destroy(hbFace);
    // Faces live as long as the process, outside the engine's allocations.
    DeviceFace *f = static_cast<DeviceFace *>(std::malloc(sizeof(DeviceFace)));
    size_t length = std::strlen(file);
    char *name = static_cast<char *>(std::malloc(length + 1));
    // The three results are checked together, so one branch undoes whatever part succeeded.
    // Nothing has been linked into gFaces yet.
    if (hb == nullptr || f == nullptr || name == nullptr) {
        hb_font_destroy(hb);
        FT_Done_Face(ft);
        std::free(f);
        std::free(name);
        return nullptr;
    }
    std::memcpy(name, file, length + 1);
    // Positions come out in font units.
    hb_font_set_scale(hb, ft->units_per_EM, ft->units_per_EM);
    f->file = name;
    f->index = index;
    f->ft = ft;
    f->hb = hb;
    DeviceFaceInfo &info = f->info;
    info.unitsPerEm = ft->units_per_EM;
    info.ascender = ft->ascender;
    info.descender = ft->descender;
    info.underlinePosition = ft->underline_position;
    // Fonts without a usable thickness get a fourteenth of the em: 146 units for an em of 2048.
    info.underlineThickness =
        ft->underline_thickness > 0 ? ft->underline_thickness : ft->units_per_EM / 14;
    info.strikeoutPosition = info.strikeoutThickness = 0;
    if (const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
        // FreeType marks a missing OS/2 table with version 0xffff. The strikeout values then stay
        // 0.
        if (os2->version != 0xffff && os2->yStrikeoutSize > 0) {
            info.strikeoutPosition = os2->yStrikeoutPosition;
            info.strikeoutThickness = os2->yStrikeoutSize;
        }
    }
    // Keeps this value when the pattern has no weight to read, which gives 400. The weight is
    // taken from the pattern that first loaded the face; later matches of the same face leave it
    // alone.
    int fcWeight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &fcWeight);
    info.weight = cssWeightOf(fcWeight);
    // The face's own style: a match's slant may be one fontconfig means to
    // synthesise (with a matrix we do not apply), which would leave the
    // text upright.
    info.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // Linked in only when complete, since `info` is read elsewhere without the lock.
    f->next = gFaces;
    gFaces = f;
    ++gFaceCount;
    return f;
}

// The request as a fontconfig pattern, substitutions applied; null when out
// of memory.
FcPattern *requestPattern(const char *families, int32_t weight, int32_t slant, int32_t stretch) {
    FcPattern *pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    addFamilies(pattern, families);
    // The opposite conversion to cssWeightOf: 400 becomes 80.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT,
                        slant == kSlantItalic    ? FC_SLANT_ITALIC
                        : slant == kSlantOblique ? FC_SLANT_OBLIQUE
                                                 : FC_SLANT_ROMAN);
    // fontconfig's width scale is itself a percentage with 100 as normal, so the stretch, already
    // held within 50 to 200, goes in unchanged.
    FcPatternAddInteger(pattern, FC_WIDTH, stretch);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Configuration rules run first, and the defaults then fill in what is still unset. fontconfig
    // expects both before a match or a sort.
    FcConfigSubstitute(gConfig, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// The face a font pattern of fontconfig's names; null when it cannot be loaded.
DeviceFace *faceOfPattern(FcPattern *font) {
    // The string belongs to the pattern, so the pattern must outlive the loadFace call, which
    // makes its own copy.
    FcChar8 *file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return loadFace(reinterpret_cast<const char *>(file), index, font);
}

// Asks fontconfig for its single best font and loads it. fontconfig answers with the nearest font
// it has, so a face from here need not carry a requested family name.
DeviceFace *matchUncached(const char *families, int32_t weight, int32_t slant, int32_t stretch) {
    FcPattern *pattern = requestPattern(families, weight, slant, stretch);
    if (pattern == nullptr) return nullptr;
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(gConfig, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;
    // `match` is destroyed only after this, because the file name and weight are read out of it.
    DeviceFace *face = faceOfPattern(match);
    FcPatternDestroy(match);
    return face;
}

// Glyph 0 is the font's missing-glyph shape, so index 0 means the character is not there.
bool hasChar(DeviceFace *face, uint32_t c) { return FT_Get_Char_Index(face->ft, c) != 0; }

// Marks, joiners and variation selectors belong with the character before them.
bool clingsToPrevious(uint32_t c) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_FORMAT: return true;
        default: return false;
    }
}

// The first face of the request's fallback list that has `c`, or null.
DeviceFace *fallbackFace(CachedRequest &r, uint32_t c) {
    if (!r.sorted) {
        // Set before the attempt, so that a failed sort is not repeated for each character the
        // main face lacks.
        r.sorted = true;
        FcPattern *pattern = requestPattern(r.families, r.weight, r.slant, r.stretch);
        FcResult result = FcResultNoMatch;
        if (pattern) r.fallbacks = FcFontSort(gConfig, pattern, FcTrue, nullptr, &result);
        if (pattern) FcPatternDestroy(pattern);
    }
    if (r.fallbacks == nullptr) return nullptr;
    for (int i = 0; i < r.fallbacks->nfont; ++i) {
        FcPattern *font = r.fallbacks->fonts[i];
        // The pattern's character set answers without opening the font file, so only likely
        // candidates reach loadFace, where each new one uses up a place towards kMaxFaces.
        FcCharSet *set = nullptr;
        FcBool scalable = FcFalse;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &set) != FcResultMatch ||
            !FcCharSetHasChar(set, c))
            continue;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable)
            continue;
        DeviceFace *face = faceOfPattern(font);
        // Asks the opened font as well: the pattern only promised the character. A candidate that
        // fails to load or lacks it is passed over and the search goes on.
        if (face && hasChar(face, c)) return face;
    }
    return nullptr;
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Lets a caller hold gMutex across several steps, such as matchDeviceFaceLocked followed by work
// on the FreeType face.
DeviceFontLock::DeviceFontLock() { gMutex.lock(); }
DeviceFontLock::~DeviceFontLock() { gMutex.unlock(); }

namespace {

// The cached request (matched now when it is not), or null when nothing
// matches.
CachedRequest *requestLocked(const char *families, int32_t weight, int32_t slant, int32_t stretch) {
    // The returned slot stays valid only while the lock is held, since a later miss may overwrite
    // it.
    if (!ensureLibraries()) return nullptr;
    char key[kMaxFamilies + 1];
    // A null or empty list is cached under sans-serif, the same key as asking for that name alone.
    const char *list = families && families[0] ? families : "sans-serif";
    size_t n = std::strlen(list);
    // With 300 bytes and the last comma before the limit at 240, the first 240 bytes are kept,
    // without the comma. A comma exactly at 255 keeps 255 bytes. With no comma to cut at, the
    // first 255 bytes are used as they are.
    if (n > kMaxFamilies) {
        n = kMaxFamilies;
        while (n > 0 && list[n] != ',') --n;  // whole names only
        if (n == 0) n = kMaxFamilies;
    }
    std::memcpy(key, list, n);
    key[n] = 0;
    // Clamped before the lookup, so weights 1000 and 1200 share one slot. FcWeightFromOpenType
    // also gets a value in its range this way.
    weight = clampInt(weight, 1, 1000);
    stretch = clampInt(stretch, 50, 200);
    for (CachedRequest &r : gRequests)
        if (r.face && r.weight == weight && r.slant == slant && r.stretch == stretch &&
            std::strcmp(r.families, key) == 0)
            return &r;
    DeviceFace *face = matchUncached(key, weight, slant, stretch);
    // Covers a best match that could not be loaded. If this fails too, nothing is cached and the
    // next identical request starts over.
    if (face == nullptr) face = matchUncached("sans-serif", weight, slant, stretch);
    if (face == nullptr) return nullptr;
    CachedRequest &slot = gRequests[gNextRequest];
    gNextRequest = (gNextRequest + 1) % kRequestCacheSize;
    // Must come before the slot is refilled, or the old request's fallback list would leak and
    // `sorted` would still describe it.
    forgetRequest(slot);
    std::memcpy(slot.families, key, n + 1);
    slot.weight = weight;
    slot.slant = slant;
    slot.stretch = stretch;
    slot.face = face;
    return &slot;
}

}  // namespace

// The caller must already hold a DeviceFontLock. The face outlives the lock, unlike the cache slot
// it is read from.
DeviceFace *matchDeviceFaceLocked(const char *families, int32_t weight, int32_t slant,
                                  int32_t stretch) {
    CachedRequest *r = requestLocked(families, weight, slant, stretch);
    return r ? r->face : nullptr;
}

// Fills faces[i] for each code point and returns the request's main face; on null, `faces` is
// untouched. If the main face lacks two ideographs in "A", ideograph, ideograph, "B", the first
// takes a face from the fallback list, the second keeps that face if it has the character, and "B"
// returns to the main face.
DeviceFace *matchDeviceFaces(const char *families, int32_t weight, int32_t slant, int32_t stretch,
                             const uint32_t *codePoints, int32_t count, DeviceFace **faces) {
    DeviceFontLock lock;
    CachedRequest *r = requestLocked(families, weight, slant, stretch);
    if (r == nullptr) return nullptr;
    DeviceFace *face = r->face;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = codePoints[i];
        // Reads the entry written one step earlier, so the loop has to run in order.
        DeviceFace *previous = i > 0 ? faces[i - 1] : face;
        DeviceFace *chosen = nullptr;
        // Comes before the main face's turn: a mark after a fallback character stays in that
        // character's face even when the main face has the mark, because shaping cannot combine
        // glyphs of two fonts.
        if (previous != face && clingsToPrevious(c) && hasChar(previous, c))
            chosen = previous;
        else if (hasChar(face, c))
            chosen = face;
        else if (previous != face && hasChar(previous, c))
            chosen = previous;  // keeps a fallback run together
        else
            chosen = fallbackFace(*r, c);
        // When no face has the character the main one is used, and its missing-glyph shape is what
        // gets drawn.
        faces[i] = chosen ? chosen : face;
    }
    return face;
}

DeviceFace *matchDeviceFace(const char *families, int32_t weight, int32_t slant, int32_t stretch) {
    DeviceFontLock lock;
    return matchDeviceFaceLocked(families, weight, slant, stretch);
}

// Takes no lock, because `info` does not change once loadFace has linked the face. A null face
// gets fixed metrics, so callers have numbers to lay text out with.
void deviceFaceInfo(const DeviceFace *face, DeviceFaceInfo &out) {
    out = face ? face->info : DeviceFaceInfo{1000, 800, -200, -100, 50, 0, 0, 400, false};
}

// The handle is an FT_Face, shared with deviceGlyphOutline, which replaces the contents of its
// glyph slot. Hold a DeviceFontLock while using it.
void *deviceFaceFreeType(DeviceFace *face) { return face ? face->ft : nullptr; }

namespace {

hb_script_t scriptOf(uint32_t c) { return hb_unicode_script(hb_unicode_funcs_get_default(), c); }

// Spaces, punctuation and combining marks have no script of their own and join the piece around
// them.
bool commonScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Shapes [start, start + count) of `text` in one script into `out`, after
// the `written` glyphs already there.
int32_t shapePiece(DeviceFace *face, const uint32_t *text, int32_t length, int32_t start,
                   int32_t count, hb_script_t script, bool rightToLeft, ShapedGlyph *out,
                   int32_t written, int32_t capacity) {
    // Drops the previous piece's text along with its direction and script.
    hb_buffer_clear_contents(gBuffer);
    // The whole text is passed with a window into it: HarfBuzz sees the neighbouring characters as
    // context, so joining letters take the right form at a piece's edge. Cluster values are
    // indices into `text`, not into the piece.
    hb_buffer_add_codepoints(gBuffer, text, length, (unsigned)start, count);
    hb_buffer_set_direction(gBuffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (!commonScript(script)) hb_buffer_set_script(gBuffer, script);
    // Fills in only what is unset, so it has to follow the two setters. A piece with no real
    // script is left to HarfBuzz's guess.
    hb_buffer_guess_segment_properties(gBuffer);
    hb_shape(face->hb, gBuffer, nullptr, 0);
    if (!hb_buffer_allocation_successful(gBuffer)) return -1;
    unsigned n = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(gBuffer, &n);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(gBuffer, nullptr);
    // Glyphs beyond the capacity are dropped without an error, so a result equal to `capacity` may
    // mean the text was cut short.
    for (unsigned i = 0; i < n && written < capacity; ++i, ++written) {
        ShapedGlyph &g = out[written];
        g.glyph = info[i].codepoint;
        g.cluster = info[i].cluster;
        g.xAdvance = pos[i].x_advance;
        g.yAdvance = pos[i].y_advance;
        g.xOffset = pos[i].x_offset;
        g.yOffset = pos[i].y_offset;
    }
    return written;
}

}  // namespace

// Returns the number of glyphs written, or -1 for bad arguments or lack of memory. Glyphs come out
// in visual order, left to right, for both directions.
int32_t shapeDeviceText(DeviceFace *face, const uint32_t *text, int32_t length, int32_t start,
                        int32_t count, bool rightToLeft, ShapedGlyph *out, int32_t capacity) {
    // Written as `length - start` so that no sum can overflow; `start > length` is tested first
    // and keeps the difference from being negative.
    if (face == nullptr || text == nullptr || start < 0 || count < 0 || start > length ||
        count > length - start || out == nullptr || capacity < 0)
        return -1;
    if (count == 0) return 0;
    DeviceFontLock lock;
    if (gBuffer == nullptr) {
        gBuffer = hb_buffer_create();
        // On failure HarfBuzz returns an inert buffer, not null. It is dropped here so that the
        // next call tries again.
        if (!hb_buffer_allocation_successful(gBuffer)) {
            hb_buffer_destroy(gBuffer);
            gBuffer = nullptr;
            return -1;
        }
    }
    // The script pieces, in logical order; right-to-left runs take them
    // last first.
    const int32_t end = start + count;
    // Returns the end of the piece starting at `from`, and its script. Two Latin letters, a space
    // and a Greek letter give [0, 3) Latin and [3, 4) Greek: the space goes with what precedes it,
    // while leading spaces join the first real script after them. A piece has at least one code
    // point, so the loops below advance.
    auto pieceAt = [&](int32_t from, hb_script_t &script) {
        script = HB_SCRIPT_COMMON;
        int32_t to = from;
        for (; to < end; ++to) {
            hb_script_t s = scriptOf(text[to]);
            if (commonScript(s)) continue;
            if (commonScript(script))
                script = s;
            else if (s != script)
                break;
        }
        return to;
    };
    int32_t written = 0;
    if (!rightToLeft) {
        for (int32_t from = start; from < end && written >= 0;) {
            hb_script_t script;
            int32_t to = pieceAt(from, script);
            written = shapePiece(face, text, length, from, to - from, script, false, out, written,
                                 capacity);
            from = to;
        }
        return written;
    }
    // Right to left: the pieces' starts first, then the pieces last first.
    int32_t *starts = static_cast<int32_t *>(allocate(sizeof(int32_t) * ((size_t)count + 1)));
    if (starts == nullptr) return -1;
    int32_t pieces = 0;
    for (int32_t from = start; from < end; ++pieces) {
        starts[pieces] = from;
        hb_script_t script;
        from = pieceAt(from, script);
    }
    starts[pieces] = end;
    // HarfBuzz already returns the glyphs of a right-to-left piece in visual order, so taking the
    // pieces from last to first puts the whole run in that order. A failed piece ends the loop,
    // and `starts` is still released below.
    for (int32_t k = pieces - 1; k >= 0 && written >= 0; --k) {
        hb_script_t script;
        pieceAt(starts[k], script);
        written = shapePiece(face, text, length, starts[k], starts[k + 1] - starts[k], script, true,
                             out, written, capacity);
    }
    release(starts);
    return written;
}

namespace {

// Collects a FreeType outline as commands and points.
struct OutlineCollector {
    // The arrays grow inside `out` and remain there after a failure, for deviceGlyphOutline to
    // release.
    GlyphOutline *out;
    int32_t commandCapacity, pointCapacity;
    bool failed;
    bool open;

    // Makes room in both arrays before writing to either, so commands and points stay in step. One
    // doubling is enough, as at most 3 points arrive at a time and the first block holds 128.
    // `failed` is sticky: later calls do nothing.
    bool add(uint8_t command, const FT_Vector *const *points, int32_t count) {
        if (failed) return false;
        if (out->commandCount + 1 > commandCapacity) {
            int32_t grown = commandCapacity ? commandCapacity * 2 : 64;
            void *p = reallocate(out->commands, (size_t)grown);
            if (!p) return !(failed = true);
            out->commands = static_cast<uint8_t *>(p);
            commandCapacity = grown;
        }
        if (out->pointCount + count > pointCapacity) {
            int32_t grown = pointCapacity ? pointCapacity * 2 : 128;
            void *p = reallocate(out->coords, sizeof(int32_t) * 2 * (size_t)grown);
            if (!p) return !(failed = true);
            out->coords = static_cast<int32_t *>(p);
            pointCapacity = grown;
        }
        out->commands[out->commandCount++] = command;
        for (int32_t i = 0; i < count; ++i) {
            out->coords[2 * out->pointCount] = (int32_t)points[i]->x;
            out->coords[2 * out->pointCount + 1] = (int32_t)points[i]->y;
            ++out->pointCount;
        }
        return true;
    }
};

// FreeType reports no end of contour, so a new one first closes the one before it. The result of
// that close is not needed here: if it fails, the next add() returns false as well, and a nonzero
// return stops the decomposition.
int moveTo(const FT_Vector *to, void *user) {
    auto *c = static_cast<OutlineCollector *>(user);
    if (c->open) c->add(kGlyphClose, nullptr, 0);
    c->open = true;
    return c->add(kGlyphMove, &to, 1) ? 0 : 1;
}
int lineTo(const FT_Vector *to, void *user) {
    return static_cast<OutlineCollector *>(user)->add(kGlyphLine, &to, 1) ? 0 : 1;
}
int conicTo(const FT_Vector *control, const FT_Vector *to, void *user) {
    const FT_Vector *p[2] = {control, to};
    return static_cast<OutlineCollector *>(user)->add(kGlyphQuad, p, 2) ? 0 : 1;
}
int cubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
    const FT_Vector *p[3] = {c1, c2, to};
    return static_cast<OutlineCollector *>(user)->add(kGlyphCubic, p, 3) ? 0 : 1;
}

}  // namespace

// `out` is overwritten without being released, so an outline it already holds must be released
// first. False also covers glyphs with nothing to draw, such as a space, and leaves `out` empty.
bool deviceGlyphOutline(DeviceFace *face, uint32_t glyph, int32_t embolden, GlyphOutline &out) {
    out = GlyphOutline();
    if (face == nullptr) return false;
    DeviceFontLock lock;
    FT_Face ft = face->ft;
    // Unscaled loading gives coordinates in font units, the same units as the advances from
    // shapeDeviceText.
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || ft->glyph->outline.n_points == 0)
        return false;
    FT_Outline &outline = ft->glyph->outline;
    // Changes the outline inside the face's shared glyph slot. Each call loads the glyph afresh,
    // so the effect does not build up, and the lock is held until the points have been copied out.
    if (embolden > 0) FT_Outline_Embolden(&outline, (FT_Pos)embolden * 2);
    FT_Outline_Funcs funcs = {moveTo, lineTo, conicTo, cubicTo, 0, 0};
    OutlineCollector c = {&out, 0, 0, false, false};
    // The last contour has no following moveTo to close it, so it is closed here, once
    // decomposition has succeeded.
    if (FT_Outline_Decompose(&outline, &funcs, &c) != 0 || c.failed ||
        (c.open && !c.add(kGlyphClose, nullptr, 0))) {
        releaseGlyphOutline(out);
        return false;
    }
    return true;
}

void releaseGlyphOutline(GlyphOutline &outline) {
    release(outline.commands);
    release(outline.coords);
    outline = GlyphOutline();
}

// Narrower than clingsToPrevious: spacing marks and format characters such as joiners do not
// count.
bool isNonspacingMark(uint32_t c) {
    hb_unicode_general_category_t g =
        hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Copies the next name into `name` and returns where to continue, or null at the end of the list.
// For `"My Font" x, serif` the first call gives My Font and stops at the comma, the second gives
// serif, the third null. Names too long for `capacity` are cut, yet still skipped in full.
const char *nextFamilyName(const char *p, char *name, size_t capacity) {
    if (p == nullptr || capacity == 0) return nullptr;
    for (;;) {
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (space(*p) || *p == ',') ++p;
        if (!*p) return nullptr;
        size_t n = 0;
        char quote = (*p == '"' || *p == '\'') ? *p++ : 0;
        // Inside quotes a comma is part of the name; only the matching quote ends it. A missing
        // closing quote lets the name run to the end of the list.
        for (; *p && (quote ? *p != quote : *p != ','); ++p)
            if (n + 1 < capacity) name[n++] = *p;
        if (quote && *p == quote) ++p;
        while (*p && *p != ',') ++p;
        while (n > 0 && space(name[n - 1])) --n;
        name[n] = 0;
        // Names that are empty after trimming, such as a pair of quotes with nothing inside, are
        // passed over.
        if (n > 0) return p;
    }
}

// Decodes one character and sets `length` to the bytes used, at least 1 so that callers always
// advance. Malformed input gives U+FFFD.
uint32_t decodeUtf8One(const char *s, size_t left, int32_t *length) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    *length = 1;
    if (left == 0) return 0xfffd;
    uint32_t c = p[0];
    // The lead byte's top bits give the number of bytes that follow. Stray continuation bytes and
    // leads from 0xf8 up give -1 and are consumed singly.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) return 0xfffd;
    if (extra == 0) return c;
    // Keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. E2 82 AC starts with
    // 2, becomes 0x82, then 0x20AC.
    uint32_t v = c & (0x3fu >> extra);
    int i = 1;
    for (; i <= extra; ++i) {
        if ((size_t)i >= left || (p[i] & 0xc0) != 0x80) break;
        v = (v << 6) | (p[i] & 0x3f);
    }
    // Only the bytes that fitted are consumed: E2 82 41 gives one U+FFFD for two bytes, and 41 is
    // then read as its own character.
    if (i <= extra) {
        *length = i;
        return 0xfffd;
    }
    *length = extra + 1;
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 gives 0, below the 0x80 minimum), values past U+10FFFF and
    // surrogates. The whole sequence counts as one replacement.
    if (v < kMin[extra] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0xfffd;
    return v;
}

// Stops at the end of the text or when `out` is full. `consumed` then tells where to resume, and
// falls between characters. A zero byte is decoded like any other, since `length` alone ends the
// text.
int32_t decodeUtf8(const char *text, size_t length, uint32_t *out, int32_t capacity,
                   size_t *consumed) {
    size_t at = 0;
    int32_t n = 0;
    while (at < length && n < capacity) {
        int32_t used = 1;
        out[n++] = decodeUtf8One(text + at, length - at, &used);
        at += (size_t)used;
    }
    if (consumed) *consumed = at;
    return n;
}

}  // namespace tessel
