/*
 * Builds the element tree from the parser's document and finds elements in it by id. buildTree
 * creates the root and calls its load; container loads go through loadChildren to loadChild, which
 * creates, places and loads one child, so the recursion follows the nesting of the document. An
 * element ends up in its container or in the engine's definitions list, while an animation goes to
 * its target. Tag names, text and attribute values share engine->valueBuffer, so a pointer into it
 * lasts only until the next read. Forward references and transforms are settled at the end of
 * buildTree.
 */
#include "model/tree.h"

#include <cstring>

#include "xml/xml.h"
#include "model/animation.h"
#include "model/elements.h"
#include "model/engine.h"
#include "model/idindex.h"
#include "model/references.h"
#include "model/stylesheet.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Clip paths and masks are not tested here, because createElement reports them through
// toDefinitions.
bool isDefinitionKind(int32_t kind) {
    return kind == kKindFont || kind == kKindDefs || kind == kKindView ||
           kind == kKindLinearGradient || kind == kKindRadialGradient;
}

// Parses an animation child of `parent` and attaches it to its target.
void attachAnimation(AnimationElement *animation, Element *parent, XmlParser *parser,
                     Engine *engine) {
    Element *target = animation->parse(parent, parser, engine);
    // Ownership passes to the target, or to the waiting list when awaitTarget accepts the
    // animation; only when neither takes it is it deleted here.
    if (target)
        target->appendAnimation(animation);
    else if (!awaitTarget(engine, animation))
        delete animation;
}

// Replaces *field with the current element's text.
void takeText(char *&field, XmlParser *parser, Engine *engine) {
    // Text that cannot be read counts as empty. The copy is made before the old text is released,
    // so a failed copy leaves the field as it was, and a second title or desc replaces the first.
    const char *text = parser->text(engine->valueBuffer, false) ? engine->valueBuffer.c_str() : "";
    char *copy = copyText(text, strlen(text));
    if (!copy) return;
    release(field);
    field = copy;
}

}  // namespace

// The result points into engine->valueBuffer, so the caller must use or copy it before anything
// else is read through that buffer.
char *attributeValue(XmlParser *parser, const AttributeNode *node, Engine *engine) {
    if (!parser || !node || !engine) return nullptr;
    if (!parser->copyValue(node->valueStart, node->valueEnd, engine->valueBuffer)) return nullptr;
    return engine->valueBuffer.data();
}

namespace {

// Filters whose answers depend on ids alone, so that an id the index does
// not know cannot be found by the walk either.
bool idOnlyFilter(int32_t filter) { return filter != kKindFont && filter != kFindAnimation; }

bool isPaintServer(const Element *e) {
    return e->kind == kKindLinearGradient || e->kind == kKindRadialGradient;
}

}  // namespace

// Asks the id index first and walks the definitions only when the index cannot settle the answer.
// The shortcuts must return the same element as the walk, hence their conditions on position and
// filter.
Element *findDefinition(Engine *engine, const char *id, int32_t filter) {
    if (!engine || !id) return nullptr;
    if (engine->ids && idOnlyFilter(filter)) {
        const IdIndex &ids = *engine->ids;
        const IdEntry *first = ids.firstDefinition(id);
        // Only a complete index proves that an id is missing; an incomplete one falls through to
        // the walk.
        if (!first && ids.complete()) return nullptr;
        // A definition whose own id matches is tested before anything after
        // it (containers test themselves for these filters only).
        if (first && first->head && ids.complete() &&
            (!first->element->isContainer() || filter == kFindAny || filter == kKindClipPath ||
             filter == kKindMask))
            return first->element;
        // A paint server kept among a defs' children (no other definition
        // keeps one as a child): the defs meets it before anything after it.
        if (first && first->direct && ids.complete() && isPaintServer(first->element) &&
            (filter == kFindResources || filter == first->element->kind))
            return first->element;
    }
    // Reached without an index, with an incomplete one, for font and animation filters, and where
    // the first entry may not be the walk's answer, as for a container other than a paint server
    // under kFindResources.
    for (Element *e = engine->definitions; e; e = e->next) {
        Element *found = e->findById(id, filter);
        if (found) return found;
    }
    return nullptr;
}

Element *findElement(Engine *engine, const char *id, int32_t filter) {
    if (!engine || !id) return nullptr;
    if (engine->ids && idOnlyFilter(filter)) {
        const IdIndex &ids = *engine->ids;
        // An absent id is in neither the tree nor the definitions, so both walks are spared.
        if (ids.absent(id)) return nullptr;
        // Any element: the first in document order in the tree, else the
        // first met in the definitions.
        if (filter == kFindAny && ids.complete()) {
            const IdEntry *first = ids.first(id);
            if (first) return first->element;
        }
    }
    if (engine->first) {
        // The tree is searched before the definitions, so on a duplicate id the element in the
        // tree wins.
        Element *found = engine->first->findById(id, filter);
        if (found) return found;
    }
    return findDefinition(engine, id, filter);
}

void loadChild(ContainerElement *container, XmlParser *parser, PropertySet *parent, Engine *engine,
               int32_t mode) {
    if (!parser->tagName(engine->valueBuffer)) return;
    // The tag lies in the shared buffer, which the load below overwrites, so it is used for the
    // element, style and animation factories before then.
    const char *tag = engine->valueBuffer.c_str();
    bool toDefinitions = false;
    Element *e = createElement(tag, toDefinitions);
    // Every element counts for the sheet's sibling and child selectors.
    StyleScope style(engine, parser, tag, e);
    if (!e) {
        AnimationElement *a = createAnimation(tag, engine);
        if (a) attachAnimation(a, container, parser, engine);
        return;
    }
    e->viewport = engine->buildingSvg;
    // Inside defs only clipPath and mask move out: a linearGradient there stays a child of the
    // defs, while the same gradient in a g goes to the engine's definitions.
    bool definition =
        mode == kContentDefs ? toDefinitions : (toDefinitions || isDefinitionKind(e->kind));
    if (definition) {
        // Taken before the append, because removeDefinition needs the element that came before e,
        // and e's own load may append further definitions behind it.
        Element *previous = engine->definitionsTail;
        appendDefinition(engine, e);
        bool ok;
        {
            // The inner block ends the unit before e can be removed and deleted.
            DefinitionUnit unit(engine, e);
            ok = e->load(parser, parent, engine);
        }
        if (!ok) {
            removeDefinition(engine, e, previous);
            delete e;
        }
        return;
    }
    // Remembered so that removeLastChild can make it the last child again if e is dropped.
    Element *previous = container->lastChild;
    container->appendChild(e);
    // unitChild names the direct child of the unit's head being loaded. Deeper containers are not
    // the head and leave it alone, so it still names that child while its descendants load; the
    // old value is put back afterwards.
    Element *child = engine->unitChild;
    if (container == engine->unitHead) engine->unitChild = e;
    bool ok = e->load(parser, parent, engine);
    engine->unitChild = child;
    // An element whose conditions fail is not part of the document.
    if (!ok || !e->conditionsPass) {
        container->removeLastChild(e, previous);
        delete e;
    }
}

bool loadChildren(ContainerElement *container, XmlParser *parser, PropertySet *parent,
                  Engine *engine, int32_t mode) {
    if (!container || !parser || !engine) return false;
    // Once enterChildren succeeds, leaveChildren must run to bring the parser back to the
    // container, also when a refusal ends the loop. A refusal still returns true, so callers learn
    // of it from engine->refusal.
    if (!parser->enterChildren()) return false;
    // A refused document stops building at once rather than reading on.
    for (bool more = parser->positioned(); more && engine->refusal == nullptr;
         more = parser->nextElement())
        loadChild(container, parser, parent, engine, mode);
    parser->leaveChildren();
    return true;
}

bool attachChildAnimation(Element *element, XmlParser *parser, Engine *engine) {
    if (!element || !parser || !engine || !parser->tagName(engine->valueBuffer)) return false;
    const char *tag = engine->valueBuffer.c_str();
    // A cheap substring test that lets through animate, animateTransform and set. True means only
    // that the tag looked like an animation, even if createAnimation made nothing of it.
    if (!strstr(tag, "animate") && !strstr(tag, "set")) return false;
    AnimationElement *a = createAnimation(tag, engine);
    if (a) attachAnimation(a, element, parser, engine);
    if (element->animations) element->animating = 1;
    return true;
}

bool loadLeafChildren(Element *element, XmlParser *parser, Engine *engine) {
    if (!element || !parser || !engine) return false;
    if (parser->hasChildElements() && parser->enterChildren()) {
        for (bool more = parser->positioned(); more; more = parser->nextElement()) {
            if (!parser->tagName(engine->valueBuffer)) continue;
            const char *tag = engine->valueBuffer.c_str();
            // The first letter picks the few tags worth comparing. takeText and
            // attachChildAnimation refill the buffer behind tag, so tag must not be read after
            // either.
            switch (tag[0]) {
                case 'd':
                    if (keywordEquals(tag, "desc")) takeText(element->desc, parser, engine);
                    break;
                case 't':
                    if (keywordEquals(tag, "title")) takeText(element->title, parser, engine);
                    break;
                case 'a':
                case 's': attachChildAnimation(element, parser, engine); break;
                default: break;
            }
        }
        parser->leaveChildren();
    }
    // Looks at the whole list, so animations attached before this loop count too.
    if (element->animations) element->animating = 1;
    return true;
}

// Expects the attributes to be parsed already. The order matters: properties are inherited before
// relative lengths are resolved, child animations are attached before they are prepared, and
// geometry comes last because it uses the resulting lengths.
void finishLeafLoad(Element *element, XmlParser *parser, PropertySet *parent, Engine *engine) {
    element->inheritProperties(parent, 0);
    element->resolveRelativeLengths(parent, engine);
    loadLeafChildren(element, parser, engine);
    for (AnimationElement *a = element->animations; a; a = a->next)
        a->prepare(element, kChangedLoading, engine);
    element->resolveViewportLengths(engine, kChangedLoading);
    element->updateGeometry(engine);
}

bool parseCommonAttributes(Element *element, XmlParser *parser, Engine *engine) {
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *n = list; n && ok; n = n->next)
        ok = parseCommonAttribute(element, parser, n, engine);
    // The list is released on failure as well, so no node may be kept past this call.
    XmlParser::releaseAttributes(list);
    return ok;
}

bool standardLeafLoad(Element *element, XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (!element || !parser || !engine) return false;
    if (!parseCommonAttributes(element, parser, engine)) return false;
    finishLeafLoad(element, parser, parent, engine);
    return true;
}

namespace {

bool containerLoad(ContainerElement *c, XmlParser *parser, PropertySet *parent, Engine *engine,
                   int32_t mode, bool clipContent) {
    if (!c || !parser || !engine) return false;
    c->viewport = engine->buildingSvg;
    if (!parseCommonAttributes(c, parser, engine)) return false;
    c->inheritProperties(parent, 0);
    c->resolveRelativeLengths(parent, engine);
    // Set after inheriting and before the children load, since they receive c->properties as their
    // parent set.
    if (clipContent) c->properties.inClipContent = 1;
    if (!loadChildren(c, parser, &c->properties, engine, mode)) return false;
    // Runs after the children are built, so that the container's geometry can take them into
    // account.
    c->updateGeometry(engine);
    return true;
}

}  // namespace

bool standardContainerLoad(ContainerElement *container, XmlParser *parser, PropertySet *parent,
                           Engine *engine) {
    return containerLoad(container, parser, parent, engine, kContentNormal, false);
}

bool loadClipContent(ClipMaskElement *element, XmlParser *parser, PropertySet *parent,
                     Engine *engine) {
    return containerLoad(element, parser, parent, engine, kContentNormal, true);
}

bool GenericLeafElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    return standardLeafLoad(this, parser, parent, engine);
}

bool GenericContainerElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    // The element's own mode decides whether definition kinds among its children stay in it or
    // move to the engine's definitions.
    return containerLoad(this, parser, parent, engine, mode, false);
}

bool GenericSvgElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (!engine) return false;
    ViewportElement *outer = engine->buildingSvg;
    viewport = outer;
    // Until the svg reads its own size, it spans its parent viewport.
    Fixed w, h;
    viewportSize(engine, w, h);
    viewportWidth = w;
    viewportHeight = h;
    // While its content loads, this svg is the viewport handed to its descendants. containerLoad
    // also sets this element's own viewport from buildingSvg, so that points to itself during the
    // load; both are put back to the outer svg afterwards, on failure too.
    engine->buildingSvg = this;
    bool ok = containerLoad(this, parser, parent, engine, kContentNormal, false);
    engine->buildingSvg = outer;
    viewport = outer;
    return ok;
}

Element *buildTree(XmlParser *parser, Engine *engine) {
    if (!parser || !engine) return nullptr;
    // The sheets come first, wherever their style elements are.
    if (parser->watchedCount() > 0 && !collectStyleSheets(parser, engine)) return nullptr;
    if (!parser->positioned() && !parser->nextElement()) return nullptr;
    if (!parser->tagName(engine->valueBuffer)) return nullptr;
    if (!keywordEquals(engine->valueBuffer.c_str(), "svg")) return nullptr;
    bool toDefinitions = false;
    Element *root = createElement("svg", toDefinitions);
    if (!root) return nullptr;
    // Set before the load, so that findElement can already reach the part of the tree built so
    // far.
    engine->first = root;
    engine->buildingSvg = nullptr;
    int32_t deferred = engine->deferTransforms;
    // While this is set, containers do not pass transforms down at the end of their loads; the
    // loop at the end does it once for the root and each definition. The old value returns even
    // when the load fails.
    engine->deferTransforms = 1;
    bool ok;
    {
        StyleScope style(engine, parser, "svg", root);
        ok = root->load(parser, &engine->style, engine);
    }
    engine->deferTransforms = deferred;
    if (!ok) {
        // Pending references and waiting animations may point into the tree, so they are dropped
        // before the root is deleted.
        clearPendingReferences(engine);
        dropWaitingAnimations(engine);
        engine->first = nullptr;
        delete root;
        return nullptr;
    }
    // References to elements defined after them, now that all are built.
    resolvePendingReferences(engine);
    // The transforms every container would have passed down at the end of
    // its load: from the root, and from each definition.
    for (Element *e = root; e; e = e == root ? engine->definitions : e->next) {
        // The loop goes from the root to the first definition and then along next. A leaf has no
        // children to pass a transform to.
        if (!e->isContainer()) continue;
        ContainerElement *c = static_cast<ContainerElement *>(e);
        for (Element *child = c->firstChild; child; child = child->next)
            child->updateTransform(&c->ctm);
    }
    return root;
}

}  // namespace tessel
