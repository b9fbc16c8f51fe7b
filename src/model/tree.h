// Tree building: the element and animation factories, the load loops of
// containers and leaves, and the lookup of elements by id.
//
// Entry for document loading: buildTree(parser, engine) after the parser
// has opened the document. It creates the root svg, makes it engine->first
// and loads the whole tree into it (definitions go to engine->definitions).
// The caller then runs the post-load passes over engine->first and every
// definition (resolveReferences with filter 3, animationEnd, countVisible).
#pragma once

#include <cstdint>

#include "model/element.h"

namespace tessel {

struct Engine;
class XmlParser;
struct AttributeNode;
class AnimationElement;

// The root element of the parser's document when it is an svg element,
// loaded with engine->style as its parent. Null when there is no root, it
// is not svg, or its load fails; engine->first is then null. The root is
// owned by the caller (the view); the definitions by the engine.
Element *buildTree(XmlParser *parser, Engine *engine);

// New element for a tag, or null. `toDefinitions` is set for clipPath and
// mask, which live in the engine's definitions wherever they are written.
Element *createElement(const char *tag, bool &toDefinitions);

// How a content loop places elements of definition kinds.
enum ContentMode : int32_t {
    kContentNormal = 0,  // kinds 1, 6, 9, 17, 18 and clipPath, mask to definitions
    kContentDefs = 1,    // only clipPath and mask to definitions
};

// Builds the children of `container` (the parser is on the container).
bool loadChildren(ContainerElement *container, XmlParser *parser, PropertySet *parent,
                  Engine *engine, int32_t mode = kContentNormal);
// Builds one child (the parser is on it) into `container`: creates it,
// places it, loads it, and drops it again when its load fails. Animations
// are attached to their targets. Unknown tags are skipped.
void loadChild(ContainerElement *container, XmlParser *parser, PropertySet *parent, Engine *engine,
               int32_t mode);
// title, desc and animation children of a leaf element.
bool loadLeafChildren(Element *element, XmlParser *parser, Engine *engine);
// When the parser is on an animation element: creates it and attaches it to
// its target (`element` unless it names another). False for other tags.
bool attachChildAnimation(Element *element, XmlParser *parser, Engine *engine);
// The common tail of every leaf load.
void finishLeafLoad(Element *element, XmlParser *parser, PropertySet *parent, Engine *engine);
// Every attribute to parseCommonAttribute; false at the first failure.
bool parseCommonAttributes(Element *element, XmlParser *parser, Engine *engine);
// The standard load of a leaf whose class reads no attributes of its own.
bool standardLeafLoad(Element *element, XmlParser *parser, PropertySet *parent, Engine *engine);
// The standard container load (g).
bool standardContainerLoad(ContainerElement *container, XmlParser *parser, PropertySet *parent,
                           Engine *engine);

// Copies the value of an attribute into the engine's value buffer; null
// when it is empty or cannot be read.
char *attributeValue(XmlParser *parser, const AttributeNode *node, Engine *engine);

// The document root's findById, then every definition in order.
Element *findElement(Engine *engine, const char *id, int32_t filter);
// Every definition in order (paint servers, clip paths and masks).
Element *findDefinition(Engine *engine, const char *id, int32_t filter);

}  // namespace tessel
