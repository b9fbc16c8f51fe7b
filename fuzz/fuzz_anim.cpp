// Arbitrary bytes as a document whose animations run: the tree is built
// with the running animations, then sampled and applied at a walk of
// document times (forward, back, far out, around the triggers of events);
// and the same bytes as timing and value attribute texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "anim/animations.h"
#include "anim/events.h"
#include "anim/matrix_values.h"
#include "anim/timing.h"
#include "anim/value.h"
#include "xml/xml.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/tree.h"
#include "platform/platform.h"

using namespace tessel;

namespace {

SharedTables *tables() {
    static SharedTables *t = createSharedTables();
    return t;
}

void timingTexts(const char *text) {
    Fixed t;
    parseClockValue(text, t);
    Timing timing;
    timing.setBegin(text);
    timing.setEnd(text);
    timing.setRestart(text);
    timing.setDur(text);
    timing.setRepeatCount(text);
    timing.setRepeatDur(text);
    timing.setMin(text);
    timing.setMax(text);
    for (Fixed time : {0, 16384, 1 << 20, -5, 0x7ffffffe}) {
        timing.runTo(time);
        timing.sampleAt(time);
        timing.addEventInstance(time & 1, time - 7, -1);
        timing.reevaluate(time);
    }
}

// The text as a values list and as from/to of every value kind.
void valueTexts(const char *text) {
    static const struct {
        ValueKind kind;
        AttributeId attribute;
    } kinds[] = {
        {kValueNumber, kAttrOpacity},
        {kValueLength, kAttrX},
        {kValuePaint, kAttrFill},
        {kValuePoints, kAttrPoints},
        {kValuePath, kAttrD},
        {kValueDashArray, kAttrStrokeDasharray},
        {kValueViewBox, kAttrViewBox},
        {kValueKeyword, kAttrVisibility},
        {kValueString, kAttrFontFamily},
    };
    for (const auto &k : kinds) {
        for (const char *mode : {"linear", "paced", "spline", "discrete"}) {
            AnimatedValue *v = newAnimatedValue(k.kind, k.attribute);
            if (!v) continue;
            ValueAttributes a;
            a.values = text;
            a.calcMode = mode;
            a.keySplines = text;
            a.keyTimes = text;
            v->parse(a, false);
            delete v;
        }
    }
}

// The text as every transform type's values, and as a motion path and
// rotate, each sampled into a matrix.
void matrixTexts(const char *text) {
    for (int type = kTransformTranslate; type <= kTransformSkewY + 1; ++type) {
        MotionSource source;
        source.path = text;
        source.rotate = type == kTransformSkewY + 1 ? text : "auto";
        AnimatedValue *v = type <= kTransformSkewY ? newTransformValue(type, &tables()->sine)
                                                   : newMotionValue(source, &tables()->sine);
        if (!v) continue;
        Matrix m = {kFixedOne, 0, 0, 0, kFixedOne, 0};
        ValueAttributes a;
        a.values = text;
        a.keyTimes = text;
        v->saveBase(&m);
        if (v->parse(a, false))
            for (Fixed f : {0, 1, 16384, 32767, 32768})
                v->applyAt(&m, f, f & 3, (f & 1) != 0, true);
        delete v;
    }
}

void walk(Engine &engine, Element *root, const uint8_t *data, size_t size) {
    static const int32_t kTimes[] = {0, 100, 32768, 16384, 65536 * 3, 0, 1 << 24, 0x7ffffff0, 50};
    for (int32_t t : kTimes) root->updateAnimations(t, &engine);
    // Times from the input's last bytes, and an event or a key per byte,
    // delivered at that time or at the next frame.
    for (size_t i = size > 16 ? size - 16 : 0; i < size; ++i) {
        const Fixed t = (Fixed)data[i] << 12;
        if (data[i] & 1)
            root->handleEvent(1 + data[i] % 9);
        else
            deliverEvent(&engine, root, 1 + data[i] % 9, t);
        deliverAccessKey(&engine, data[i], t);
        root->updateAnimations(t, &engine);
    }
    beginAnimation(&engine, "a", 1 << 15);
    bool indefinite = false;
    root->animationEnd(indefinite);
    root->attributeChanged(0, &engine.style, kChangedViewport, &engine);
    root->updateAnimations(1 << 16, &engine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 18)) return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    timingTexts(text.c_str());
    if (size < 4096) {
        valueTexts(text.c_str());
        matrixTexts(text.c_str());
    }

    Engine engine;
    engine.sharedTables = tables();
    engine.animationFactory = createTimedAnimation;
    XmlParser parser(attributeNames(&tables()->registry));
    if (!parser.openMemory(text.data(), (int32_t)text.size())) return 0;
    Element *root = buildTree(&parser, &engine);
    if (root) walk(engine, root, data, size);
    delete root;
    return 0;
}
