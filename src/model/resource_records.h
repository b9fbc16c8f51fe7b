// The files a document refers to, as a tree of records in the engine: the
// document itself at the root, the files it references below it, in the
// order they are met. Packing a document rewrites the references they name.
#pragma once

#include <cstdint>

namespace tessel {

struct Engine;

// One file the document refers to (the document itself is kind 3), as
// packing rewrites them. The name is owned and of any length.
struct ResourceRecord {
    int32_t kind;
    char *name;          // UTF-8 path or reference
    int32_t start, end;  // byte offsets of the reference in the parent's text
    ResourceRecord *nextSibling;
    ResourceRecord *firstChild;
};

struct ResourceNode {
    ResourceRecord *record;
    ResourceNode *next;
    ResourceNode *firstChild;
    ResourceNode *lastChild;
};

// Adds a record as the last child of the engine's current node (the root of
// the tree when there is none yet); with `makeCurrent` it becomes the
// current node. Null when memory runs out.
ResourceRecord *addResource(Engine *engine, int32_t kind, const char *name, int32_t start,
                            int32_t end, bool makeCurrent);
// Fills nextSibling and firstChild of every record, depth first; once.
void linkResources(Engine *engine);
void freeResources(Engine *engine);

}  // namespace tessel
