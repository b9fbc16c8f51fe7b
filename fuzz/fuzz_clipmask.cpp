// Documents of clip paths, masks, translucent groups and blend modes from
// arbitrary bytes (the content of a root svg): built, its references
// settled as a load settles them, then drawn through every layer they ask
// for into small frames of three formats, upright and turned, and hit
// tested. Cycles, chains and nesting past the layer stack must end without
// a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xml/xml.h"
#include "model/attributes.h"
#include "model/clipmask.h"
#include "model/engine.h"
#include "model/tree.h"
#include "render/canvas.h"
#include "render/pixel_format.h"
#include "render/target.h"

using namespace tessel;

namespace {

SharedTables *tables() {
    static SharedTables *t = createSharedTables();
    return t;
}

constexpr int32_t kSide = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14 || !tables()) return 0;
    std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "width='24' height='24'>";
    text.append(reinterpret_cast<const char *>(data), size);
    text += "</svg>";

    Engine *engine = new Engine();
    if (!engine) return 0;
    engine->sharedTables = tables();
    engine->area = {0, 0, intToFixed(kSide), intToFixed(kSide)};
    engine->deviceArea = engine->area;
    Element *root = nullptr;
    {
        XmlParser parser(attributeNames(&tables()->registry));
        if (parser.openMemory(text.data(), (int32_t)text.size())) root = buildTree(&parser, engine);
    }
    if (root) {
        for (Element *e = engine->first; e; e = e->next)
            e->resolveReferences(&engine->style, engine, kFindAny);
        for (Element *e = engine->definitions; e; e = e->next)
            e->resolveReferences(&engine->style, engine, kFindAny);
        root->updateTransform(nullptr);
        const int32_t formats[] = {kPixelFormat24, kPixelFormat32, -kPixelFormat16};
        // A quarter turn about the frame's centre.
        const Matrix turned = {0, -kFixedOne, intToFixed(kSide), kFixedOne, 0, 0};
        for (int32_t format : formats) {
            const int32_t stride = (int32_t)rowStrideOf(format, kSide);
            std::vector<uint8_t> pixels((size_t)stride * kSide, 0x80);
            const TargetBitmap bitmap = {0, 0, kSide, kSide, format, stride, pixels.data()};
            Canvas *canvas = Canvas::create(bitmap);
            if (!canvas) continue;
            engine->canvas = canvas;
            for (const Matrix *m : {&kIdentityMatrix, &turned}) {
                canvas->beginFrame();
                root->updateTransform(m);
                drawElement(root, m, 0, &engine->style, engine);
            }
            root->hitTest(intToFixed(12), intToFixed(12), root->ctm, engine);
            engine->canvas = nullptr;
            Canvas::destroy(canvas);
        }
    }
    engine->first = nullptr;
    delete root;
    delete engine;
    return 0;
}
