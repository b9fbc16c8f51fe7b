// Builds a document from text through the XML parser and the tree builder.
#pragma once

#include <cstring>
#include <string>

#include "xml/xml.h"
#include "model/attributes.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/tree.h"

namespace tessel {

// Owns everything one test needs to turn text into an element tree. The constructor stops at the
// first step that fails and leaves the later pointers null, so tests check `root` before using the
// tree.
struct BuiltTree {
    // `host`, when given, is the engine's host-service table.
    explicit BuiltTree(const std::string &text, SharedTables *shared = nullptr,
                       const HostServices *host = nullptr)
        : text(text), ownTables(shared == nullptr) {
        // Tables passed in stay the caller's; `ownTables` is set only when none were given.
        tables = shared ? shared : createSharedTables();
        engine = new Engine();  // null when an allocation test refuses it
        if (engine == nullptr) return;
        engine->sharedTables = tables;
        if (host) engine->host = *host;
        parser = new XmlParser(attributeNames(tables ? &tables->registry : nullptr));
        if (parser != nullptr) parser->watchElements("style");
        // Uses the member `text`, not the parameter of the same name, so the bytes live at least
        // as long as the parser.
        if (parser != nullptr && parser->openMemory(this->text.data(), (int32_t)this->text.size()))
            root = buildTree(parser, engine);
    }
    ~BuiltTree() {
        // The tables go last, because the engine points to them until it is deleted.
        delete root;
        delete parser;
        delete engine;
        if (ownTables) destroySharedTables(tables);
    }
    Element *find(const char *id) const { return findElement(engine, id, kFindAny); }
    ContainerElement *rootContainer() const { return static_cast<ContainerElement *>(root); }
    int definitionCount() const {
        int n = 0;
        for (Element *e = engine->definitions; e; e = e->next) ++n;
        return n;
    }

    std::string text;
    bool ownTables;
    SharedTables *tables = nullptr;
    Engine *engine = nullptr;
    XmlParser *parser = nullptr;
    Element *root = nullptr;
};

}  // namespace tessel
