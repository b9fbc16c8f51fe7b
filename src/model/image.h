// The image element: a PNG or JPEG, or another SVG document, from a file or
// a data: reference, placed into a rectangle of user space. Decoded images
// and placed documents live in the engine's image list, which owns them;
// elements naming the same raster file share one entry and hold only a
// reference to it.
#pragma once

#include <cstdint>

#include "model/element.h"
#include "model/shape.h"
#include "render/fixed.h"

namespace tessel {

struct Engine;
struct ImagePixels;

// Documents placed by images nest at most this deep below the root.
constexpr int32_t kMaxImageNesting = 5;
// The most bytes a placed document may take, read or inflated.
constexpr int32_t kMaxImageDocumentBytes = 64 << 20;

// One entry of the engine's image list: decoded pixels, or a placed SVG
// document with an engine of its own.
struct LoadedImage {
    TESSEL_PLATFORM_ALLOCATED
    LoadedImage *next = nullptr;
    char *reference = nullptr;  // a raster file's reference as opened; null otherwise
    ImagePixels *pixels = nullptr;
    Engine *document = nullptr;  // the placed document's engine (owned)
    Element *root = nullptr;     // its root svg (owned)
};

// Frees the engine's image list (the engine does, when it is destroyed).
void freeImages(Engine *engine);

// How an image reference is read: the kind of source its media type or
// file name names. Case does not matter (".JPG", "image/PNG"); the
// reference itself keeps its case when it is opened.
enum ImageSourceKind : int32_t {
    kImageSourceNone = 0,
    kImageSourceRaster = 1,  // PNG or JPEG (the bytes tell which)
    kImageSourceSvg = 2,
};
// A data: reference's media type (the text before its first comma);
// `base64` tells whether it is so encoded.
int32_t imageKindOfMediaType(const char *mediaType, size_t length, bool &base64);
// A file reference's extension.
int32_t imageKindOfFileName(const char *reference);

class ImageElement : public Element, public OutlineSource {
public:
    ImageElement() : Element(kKindImage) {}
    ~ImageElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void updateGeometry(Engine *engine) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    void emitOutline(OutlineBuilder &builder) override;
    bool ownFill(const PropertySet &set, PaintDescriptor *&fill) override;
    // The size a placed document is laid out in: the element's, or the
    // viewport's where it gives none.
    void layoutSize(Engine *engine, Fixed &width, Fixed &height) const;

    Length x = kZeroLength, y = kZeroLength, width = kZeroLength, height = kZeroLength;
    // 0 until the document gives width / height: the image's own size then.
    uint8_t widthSet = 0, heightSet = 0;
    // The reference of an SVG image, kept from the attributes until the
    // element's size is known (owned).
    char *svgReference = nullptr;
    uint8_t align = kAlignXMidYMid;
    uint8_t meetOrSlice = kMeet;
    LoadedImage *image = nullptr;  // the engine's (not owned)
    // Image space to user space; one unit of image space is 2^unitShift
    // pixels, which keeps the scale of a large image precise in Fixed.
    Matrix imageMatrix = kIdentityMatrix;
    int32_t unitShift = 0;
    // The part of user space the image covers: the fitted image cut to the
    // element's rectangle. Empty (x0 >= x1) when nothing is drawn.
    BoundingBox placement = {0, 0, 0, 0};
};

}  // namespace tessel
