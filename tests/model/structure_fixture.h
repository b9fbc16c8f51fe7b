// A document built from text through the parser and the tree builder, with
// the late references bound as after loading.
#pragma once

#include <string>

#include "xml/xml.h"
#include "model/attributes.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/structure.h"
#include "model/tree.h"
#include "model/use.h"

namespace tessel {

// Scales by 32768, so F(1.5) is 49152, and the cast drops whatever is left below one unit.
constexpr Fixed F(double v) { return (Fixed)(v * 32768.0); }

// The tree owns everything it creates. Tables come first because the engine points at them and the
// parser takes its attribute names from their registry. A null root means that opening or building
// failed.
struct LoadedTree {
    // With bind set to false the references stay unresolved, so a test can look at the tree first
    // and call bindReferences() itself.
    explicit LoadedTree(const std::string &body, Fixed areaWidth = F(240),
                        Fixed areaHeight = F(268), bool bind = true)
        : text(body) {
        tables = createSharedTables();
        engine = new Engine();
        engine->sharedTables = tables;
        engine->area = {0, 0, areaWidth, areaHeight};
        engine->clipRect = {0, 0, areaWidth, areaHeight};
        parser = new XmlParser(attributeNames(&tables->registry));
        if (parser->openMemory(text.data(), (int32_t)text.size())) root = buildTree(parser, engine);
        // bindReferences() dereferences root, so a failed load has to leave here.
        if (root == nullptr || !bind) return;
        bindReferences();
    }
    void bindReferences() {
        // Elements hang on two separate lists, and both are bound before the transforms are
        // updated from the root.
        for (Element *e = engine->first; e != nullptr; e = e->next)
            e->resolveReferences(&engine->style, engine, kFindAny);
        for (Element *e = engine->definitions; e != nullptr; e = e->next)
            e->resolveReferences(&engine->style, engine, kFindAny);
        root->updateTransform(nullptr);
    }
    // Teardown runs against creation, with the shared tables last because the engine still points
    // at them. Deleting a null root does nothing.
    ~LoadedTree() {
        delete root;
        delete parser;
        delete engine;
        destroySharedTables(tables);
    }
    // A copy would delete the same raw pointers a second time.
    LoadedTree(const LoadedTree &) = delete;
    LoadedTree &operator=(const LoadedTree &) = delete;

    Element *find(const char *id) const { return findElement(engine, id, kFindAny); }
    SvgElement *svg() const { return asSvg(root); }
    UseElement *use(const char *id) const { return asUse(find(id)); }

    std::string text;
    SharedTables *tables = nullptr;
    Engine *engine = nullptr;
    XmlParser *parser = nullptr;
    Element *root = nullptr;
};

// Both strings go in unescaped. The xlink prefix is declared here so that a body may use
// xlink:href.
inline std::string svgDocument(const std::string &attributes, const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
           attributes + ">" + body + "</svg>";
}

}  // namespace tessel
