// Arbitrary bytes as a document through the parser and the tree builder,
// then through every tree operation the player drives after loading; and the
// same bytes as the text of every value parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "xml/xml.h"
#include "model/animation.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"

using namespace tessel;

namespace {

// The tables are built on the first call and kept for the life of the process, so every input
// shares one set.
SharedTables *tables() {
    static SharedTables *t = createSharedTables();
    return t;
}

// Gives the same null-terminated text to one value parser after another; the results are dropped,
// since only the parsing matters here.
void values(const char *text) {
    Fixed f;
    const char *p = text;
    // Ends at the first failed scan, so each success must move p forward or the loop would never
    // finish.
    while (scanNumber(p, f)) {
    }
    Length l;
    parseLength(text, l);
    p = text;
    parseLengthValue(p, 0);
    Color c;
    parseColor(text, c);
    Rgb rgb;
    uint8_t state;
    parseColorProperty(text, rgb, state);
    int32_t n;
    // The list parsers hand back memory that the caller owns, hence the release around each.
    release(parseColorList(text, n));
    release(parseNumberList(text, n));
    release(parsePointList(text, n));
    release(parseUnitPairList(text, n));
    release(parseLengthList(text, n));
    Fixed array[6];
    parseNumberArray(text, array, 6);
    parseTimeOffset(text);
    Matrix m = kIdentityMatrix;
    parseTransformList(text, tables(), m);
    Fixed box[4];
    // box is uninitialised until the parse succeeds, so everything that reads it stays inside this
    // branch.
    if (parseViewBox(text, box)) {
        ViewBoxSpec spec = {box[0], box[1], box[2], box[3], 0, 1};
        uint8_t align, mos;
        parsePreserveAspectRatio(text, align, mos);
        spec.align = align;
        spec.meetOrSlice = mos;
        viewBoxTransform(spec, box[2], box[3]);
    }
    int32_t clip[4];
    parseClipRect(text, clip);
    release(extractUrlId(text));
    parseFontWeight(text);
    parseTextDecoration(text);
    parseVisibility(text);
    parsePointerEvents(text);
    PropertySet set;
    parseStyleAttribute(set, nullptr, text);
}

void drive(Engine &engine, Element *root) {
    // Visits root, then the definitions list: with definitions A and B the order is root, A, B.
    // The root's own next is not followed.
    for (Element *e = root; e; e = e == root ? engine.definitions : e->next) {
        // References are resolved first, before the element is animated, drawn or hit tested.
        e->resolveReferences(&engine.style, &engine, kFindAny);
        bool indefinite = false;
        e->animationEnd(indefinite);
        e->countVisible(&engine);
        e->registerEventSource(&engine);
        e->updateAnimations(1000, &engine);
        e->updateTransform(nullptr);
        e->bindClipAndMask(e->ctm);
        e->invalidate(nullptr, &engine, true);
        e->attributeChanged(0, &engine.style, kChangedViewport, &engine);
        e->attributeChanged(0, &engine.style, kAttrFill, &engine);
        e->handleEvent(1);
        e->draw(nullptr, 0, &engine.style, &engine);
        e->hitTest(intToFixed(5), intToFixed(5), e->ctm, &engine);
        e->findById("a", kFindDeep);
        e->findById("a", kFindAnimation);
        e->setFrameMark(0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    // The input has no terminator, so it is copied. The value parsers stop at an embedded zero
    // byte, while openMemory below receives the full size.
    std::string text(reinterpret_cast<const char *>(data), size);
    values(text.c_str());

    Engine engine;
    engine.sharedTables = tables();
    XmlParser parser(attributeNames(&tables()->registry));
    if (!parser.openMemory(text.data(), (int32_t)text.size())) return 0;
    Element *root = buildTree(&parser, &engine);
    if (root) drive(engine, root);
    // Runs while engine and parser still exist; a null root is harmless.
    delete root;
    return 0;
}
