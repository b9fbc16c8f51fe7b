// Documents of shapes and gradients from arbitrary bytes: every element
// either loads or is dropped, and drawing what loaded into a small frame
// ends without a fault, however hostile the numbers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xml/xml.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/gradient.h"
#include "model/shape.h"
#include "render/canvas.h"
#include "render/target.h"

using namespace tessel;

namespace {

// The caller owns the result. Null stands for a tag not handled here, and the caller then skips
// the element.
Element *makeElement(const char *tag) {
    if (!std::strcmp(tag, "rect")) return new RectElement();
    if (!std::strcmp(tag, "circle")) return new CircleElement();
    if (!std::strcmp(tag, "ellipse")) return new EllipseElement();
    if (!std::strcmp(tag, "line")) return new LineElement();
    if (!std::strcmp(tag, "polyline") || !std::strcmp(tag, "polygon")) return new PolyElement();
    if (!std::strcmp(tag, "path")) return new PathElement();
    if (!std::strcmp(tag, "linearGradient")) return new LinearGradientElement();
    if (!std::strcmp(tag, "radialGradient")) return new RadialGradientElement();
    return nullptr;
}

// Built on the first call and kept for the life of the process, so runs share one set. A null
// result is kept as well, and every run then returns at once.
SharedTables *tables() {
    static SharedTables *t = createSharedTables();
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14 || !tables()) return 0;
    std::string text = "<svg xmlns:xlink='http://www.w3.org/1999/xlink'>";
    text.append((const char *)data, size);
    text += "</svg>";

    Engine engine;
    engine.sharedTables = tables();
    // The same 32 by 32 extent as the bitmap below, in Fixed units.
    engine.area = {0, 0, intToFixed(32), intToFixed(32)};
    std::vector<Element *> shapes;
    {
        // The parser lives only in this block, so drawing later has to work from what load()
        // stored in the elements.
        XmlParser parser(attributeNames(&tables()->registry));
        if (parser.openMemory(text.data(), (int32_t)text.size()) && parser.nextElement() &&
            parser.enterChildren()) {
            if (parser.positioned() && parser.current() != 0) {
                do {
                    char tag[32];
                    // In a do-while loop, continue jumps to the condition, so a skipped element
                    // still advances the parser.
                    if (!parser.tagName(tag, sizeof tag)) continue;
                    Element *e = makeElement(tag);
                    if (!e) continue;
                    bool definition =
                        e->kind == kKindLinearGradient || e->kind == kKindRadialGradient;
                    // Taken before the append, because removeDefinition() is handed the entry that
                    // came before e.
                    Element *previous = engine.definitionsTail;
                    if (definition) appendDefinition(&engine, e);
                    bool ok;
                    if (definition) {
                        // The unit spans the load alone; it is destroyed before a failed element
                        // is unlinked and deleted.
                        DefinitionUnit unit(&engine, e);
                        ok = e->load(&parser, &engine.style, &engine);
                    } else {
                        ok = e->load(&parser, &engine.style, &engine);
                    }
                    if (!ok) {
                        // Unlink first, or the engine's list would keep a pointer to a deleted
                        // element.
                        if (definition) removeDefinition(&engine, e, previous);
                        delete e;
                        continue;
                    }
                    // Ownership splits here: shapes belong to the vector, while gradients stay in
                    // the engine's list until clearDefinitions(). The limit of 64 therefore counts
                    // shapes only.
                    if (!definition) shapes.push_back(e);
                } while (parser.nextElement() && shapes.size() < 64);
            }
            parser.leaveChildren();
        }
    }

    // 32 pixels of 3 bytes make the 96-byte stride; there are 32 rows.
    std::vector<uint8_t> pixels(32 * 96, 0xff);
    TargetBitmap bitmap = {0, 0, 32, 32, kPixelFormat24, 96, pixels.data()};
    Canvas *canvas = Canvas::create(bitmap);
    if (canvas) {
        engine.canvas = canvas;
        for (Element *e : shapes) {
            // Must precede the draw and the hit test, which is passed e->ctm. The tested point is
            // the middle of the area.
            e->updateTransform(nullptr);
            e->draw(nullptr, 0, &engine.style, &engine);
            e->hitTest(intToFixed(16), intToFixed(16), e->ctm, &engine);
        }
        // Cleared before the canvas is destroyed so that the engine holds no dangling pointer.
        engine.canvas = nullptr;
        Canvas::destroy(canvas);
    }
    // Shapes are deleted while the definitions still exist; the gradients go afterwards.
    for (Element *e : shapes) delete e;
    clearDefinitions(&engine);
    return 0;
}
