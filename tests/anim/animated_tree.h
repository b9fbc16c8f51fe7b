// A document built from SVG text with running animations, sampled at exact
// document times.
#pragma once

#include <string>

#include "anim/animations.h"
#include "model/attributes.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/shape.h"
#include "model/tree.h"
#include "xml/xml.h"

namespace tessel {

// Builds a document from an SVG fragment and samples its animations at chosen times. ms converts
// milliseconds to steps of 1/32768 s and drops the remainder, so ms(100) is 3276. AnimatedTree
// wraps the body in an svg root, parses and builds it on construction, and releases what it made
// on destruction. A text that fails to index leaves root null, so callers check root before
// sampling with at.
inline constexpr Fixed ms(int64_t v) { return (Fixed)(v * 32768 / 1000); }

struct AnimatedTree {
    explicit AnimatedTree(const std::string &body)
        : text(
              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
              " width='240' height='320'>" +
              body + "</svg>") {
        tables = createSharedTables();
        engine = new Engine();
        engine->sharedTables = tables;
        engine->animationFactory = createTimedAnimation;
        parser = new XmlParser(attributeNames(&tables->registry));
        // The parser reads these bytes in place, so text must stay unchanged while the parser
        // lives.
        if (parser->openMemory(text.data(), (int32_t)text.size())) root = buildTree(parser, engine);
    }
    ~AnimatedTree() {
        delete root;
        delete parser;
        delete engine;
        destroySharedTables(tables);
    }
    AnimatedTree(const AnimatedTree &) = delete;
    AnimatedTree &operator=(const AnimatedTree &) = delete;

    int32_t at(int64_t milliseconds) { return root->updateAnimations(ms(milliseconds), engine); }
    Element *find(const char *id) const { return findElement(engine, id, kFindAny); }
    RectElement *rect(const char *id) const { return static_cast<RectElement *>(find(id)); }
    int animationCount(const char *id) const {
        int n = 0;
        for (AnimationElement *a = find(id)->animations; a; a = a->next) ++n;
        return n;
    }
    // The caller sets indefinite to false first, because it is passed on to the elements without
    // being reset here.
    Fixed latestEnd(bool &indefinite) const {
        Fixed end = 0;
        for (Element *e = engine->first; e; e = e->next) {
            Fixed t = e->animationEnd(indefinite);
            if (t > end) end = t;
        }
        return end;
    }

    std::string text;
    SharedTables *tables = nullptr;
    Engine *engine = nullptr;
    XmlParser *parser = nullptr;
    Element *root = nullptr;
};

}  // namespace tessel
