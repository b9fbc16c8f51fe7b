// Arbitrary bytes as the content of a document with an SVG font: text and
// tspans with every position list, white space, anchors, decorations and
// styles laid out in that font and in device fonts, then drawn into a small
// frame upright and turned, and hit tested.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xml/xml.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/tree.h"
#include "render/canvas.h"
#include "render/target.h"

using namespace tessel;

namespace {

SharedTables *tables() {
    static SharedTables *t = createSharedTables();
    return t;
}

// A font for the inputs to name (family F), with forms, kerning and a
// missing glyph; inputs may bring fonts of their own.
const char kFont[] =
    "<defs><font horiz-adv-x='500'><font-face font-family='F' units-per-em='1000'/>"
    "<missing-glyph d='M0 0h400v700h-400z'/><glyph unicode='a' glyph-name='a' "
    "d='M0 0h400v400h-400z'/><glyph unicode='ff' d='M0 0L300 700L600 0z'/>"
    "<glyph unicode='\xd8\xa8' arabic-form='initial' horiz-adv-x='200'/>"
    "<glyph unicode='\xd8\xa8' arabic-form='terminal' d='M0 0h200v100z'/>"
    "<hkern u1='a' g2='a' k='50'/></font></defs>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14 || !tables()) return 0;
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>";
    text += kFont;
    text.append(reinterpret_cast<const char *>(data), size);
    text += "</svg>";

    Engine engine;
    engine.sharedTables = tables();
    engine.area = {0, 0, intToFixed(40), intToFixed(40)};
    Element *root = nullptr;
    {
        XmlParser parser(attributeNames(&tables()->registry));
        if (parser.openMemory(text.data(), (int32_t)text.size()))
            root = buildTree(&parser, &engine);
    }
    if (root) {
        root->resolveReferences(&engine.style, &engine, kFindAny);
        for (Element *d = engine.definitions; d; d = d->next)
            d->resolveReferences(&engine.style, &engine, kFindAny);
        std::vector<uint8_t> pixels(40 * 120, 0xff);
        TargetBitmap bitmap = {0, 0, 40, 40, kPixelFormat24, 120, pixels.data()};
        Canvas *canvas = Canvas::create(bitmap);
        if (canvas) {
            engine.canvas = canvas;
            const Matrix turns[] = {kIdentityMatrix,
                                    {0, -kFixedOne, intToFixed(40), kFixedOne, 0, 0}};
            for (const Matrix &m : turns) {
                root->updateTransform(&m);
                root->draw(&m, 0, &engine.style, &engine);
            }
            root->hitTest(intToFixed(20), intToFixed(20), root->ctm, &engine);
            engine.canvas = nullptr;
            Canvas::destroy(canvas);
        }
        engine.first = nullptr;
        delete root;
    }
    clearDefinitions(&engine);
    return 0;
}
