// The element factory: tag name to element class.
#include <new>

#include "model/animation.h"
#include "model/elements.h"
#include "model/font.h"
#include "model/gradient.h"
#include "model/marker.h"
#include "model/pattern.h"
#include "model/image.h"
#include "model/shape.h"
#include "model/structure.h"
#include "model/text.h"
#include "model/tree.h"
#include "model/use.h"
#include "model/values.h"

namespace tessel {

namespace {

// A row ties a tag to the function that makes its element. createElement hands toDefinitions out
// along with the new element; the clipPath and mask rows are the two that set it.
struct FactoryRow {
    const char *tag;
    Element *(*create)();
    bool toDefinitions;
};

// Gives each constructor the plain function type that FactoryRow::create needs, so that kRows can
// hold its address. The new element is handed to the caller of createElement, which has to take
// charge of it.
template <typename T>
Element *make() {
    return new T();
}
template <int32_t Kind>
Element *leaf() {
    return new GenericLeafElement(Kind);
}
template <int32_t Kind, int32_t Mode>
Element *container() {
    return new GenericContainerElement(Kind, Mode);
}

// Rows are tried in order among those whose tag starts with the tag's first
// letter; the comparison is keywordEquals.
const FactoryRow kRows[] = {
    {"a", make<AnchorElement>, false},
    {"circle", make<CircleElement>, false},
    {"clipPath", make<ClipPathElement>, true},
    {"defs", make<DefsElement>, false},
    {"ellipse", make<EllipseElement>, false},
    {"font", make<FontElement>, false},
    {"foreignObject", make<ForeignObjectElement>, false},
    {"g", make<GElement>, false},
    {"image", make<ImageElement>, false},
    {"line", make<LineElement>, false},
    {"linearGradient", make<LinearGradientElement>, false},
    {"mask", make<MaskElement>, true},
    {"marker", make<MarkerElement>, false},
    {"polygon", make<PolyElement>, false},
    {"polyline", make<PolyElement>, false},
    {"path", make<PathElement>, false},
    {"pattern", make<PatternElement>, false},
    {"rect", make<RectElement>, false},
    {"radialGradient", make<RadialGradientElement>, false},
    {"switch", make<SwitchElement>, false},
    {"svg", make<SvgElement>, false},
    {"symbol", make<SymbolElement>, false},
    {"text", make<TextElement>, false},
    {"use", make<UseElement>, false},
    {"view", make<ViewElement>, false},
};

}  // namespace

Element *createElement(const char *tag, bool &toDefinitions) {
    toDefinitions = false;
    // The rows begin with letters from a (circle's c among them) to v (view), so any other first
    // byte ends the search here. An empty tag ends here too, since its first byte is 0.
    if (!tag || tag[0] < 'a' || tag[0] > 'v') return nullptr;
    for (const FactoryRow &row : kRows) {
        // The first letters are compared before the whole words, so radialGradient costs two calls
        // of keywordEquals: one against rect, one against its own row.
        if (row.tag[0] != tag[0] || !keywordEquals(tag, row.tag)) continue;
        toDefinitions = row.toDefinitions;
        return row.create();
    }
    return nullptr;
}


}  // namespace tessel
