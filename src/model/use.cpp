#include "model/use.h"

#include <cstring>
#include <new>

#include "xml/xml.h"
#include "model/animation.h"
#include "model/clipmask.h"
#include "model/engine.h"
#include "model/length_attributes.h"
#include "model/structure.h"
#include "model/tree.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// ---- A small growable array and a pointer-keyed table ------------------------

template <typename T>
class Array {
public:
    ~Array() { release(items_); }
    bool push(const T &item) {
        if (count_ == capacity_) {
            size_t capacity = capacity_ ? capacity_ * 2 : 64;
            T *grown = static_cast<T *>(reallocate(items_, capacity * sizeof(T)));
            if (grown == nullptr) return false;
            items_ = grown;
            capacity_ = capacity;
        }
        items_[count_++] = item;
        return true;
    }
    T &back() { return items_[count_ - 1]; }
    void pop() { --count_; }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    T &operator[](size_t i) { return items_[i]; }

private:
    T *items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

struct NodeInfo {
    Element *parent;  // container the element sits in, null at the top
    int32_t index;    // discovery order in the cycle search, -1 before
    int32_t low;
    int32_t height;  // longest chain below, 0 before it is known
    uint8_t onStack;
    int64_t size;    // elements met walking the expansion (saturating)
    int64_t visits;  // times the element is reached from the roots
};

constexpr int64_t kSaturated = (int64_t)1 << 40;

int64_t saturatingAdd(int64_t a, int64_t b) { return a + b > kSaturated ? kSaturated : a + b; }
int64_t saturatingMul(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kSaturated / b ? kSaturated : a * b;
}

// Open addressing over element addresses; every element of the document is
// entered once, before the searches run.
class NodeTable {
public:
    ~NodeTable() {
        release(keys_);
        release(values_);
    }
    NodeInfo *insert(Element *key) {
        if ((count_ + 1) * 2 > capacity_ && !grow()) return nullptr;
        size_t i = slot(key);
        if (keys_[i] == nullptr) {
            keys_[i] = key;
            values_[i] = NodeInfo{nullptr, -1, 0, 0, 0, 0, 0};
            ++count_;
        }
        return &values_[i];
    }
    NodeInfo *find(Element *key) const {
        if (capacity_ == 0) return nullptr;
        size_t i = slot(key);
        return keys_[i] == key ? &values_[i] : nullptr;
    }

private:
    size_t slot(Element *key) const {
        uintptr_t h = reinterpret_cast<uintptr_t>(key);
        h ^= h >> 17;
        h *= 0x9e3779b97f4a7c15ull;
        size_t i = (size_t)(h >> 20) & (capacity_ - 1);
        while (keys_[i] != nullptr && keys_[i] != key) i = (i + 1) & (capacity_ - 1);
        return i;
    }
    bool grow() {
        size_t capacity = capacity_ ? capacity_ * 2 : 1024;
        Element **keys = static_cast<Element **>(allocate(capacity * sizeof(Element *)));
        NodeInfo *values = static_cast<NodeInfo *>(allocate(capacity * sizeof(NodeInfo)));
        if (keys == nullptr || values == nullptr) {
            release(keys);
            release(values);
            return false;
        }
        std::memset(keys, 0, capacity * sizeof(Element *));
        Element **oldKeys = keys_;
        NodeInfo *oldValues = values_;
        size_t oldCapacity = capacity_;
        keys_ = keys;
        values_ = values;
        capacity_ = capacity;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (oldKeys[i] == nullptr) continue;
            size_t j = slot(oldKeys[i]);
            keys_[j] = oldKeys[i];
            values_[j] = oldValues[i];
        }
        release(oldKeys);
        release(oldValues);
        return true;
    }

    Element **keys_ = nullptr;
    NodeInfo *values_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

// Ids as findById compares them: the stored id matches a searched id that
// it begins with when the next stored byte ends a keyword.
size_t keywordLength(const char *id) {
    size_t n = 0;
    while ((signed char)id[n] > 32) ++n;
    return n;
}

uint32_t hashText(const char *text, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ (uint8_t)text[i]) * 16777619u;
    return h;
}

// First element of the walk for each id: what findElement with "any
// element" answers, without a walk of the document per use. findById lets
// a stored id match a searched one that it begins with when the next stored
// byte is a space, a control byte or one of 0x80 and above; the table keeps
// each id whole and up to its first such byte, which covers ids followed by
// white space and ids in UTF-8 alike.
class IdTable {
public:
    ~IdTable() { release(slots_); }
    bool add(Element *element) {
        if (element->id == nullptr) return true;
        size_t whole = std::strlen(element->id);
        size_t cut = keywordLength(element->id);
        return insert(element, whole) && (cut == whole || insert(element, cut));
    }
    Element *find(const char *id) const {
        if (capacity_ == 0) return nullptr;
        return slots_[probe(id, std::strlen(id))].element;
    }

private:
    struct Slot {
        Element *element;
        size_t length;  // of the id prefix this slot stands for
    };
    bool insert(Element *element, size_t n) {
        if ((count_ + 1) * 2 > capacity_ && !grow()) return false;
        size_t i = probe(element->id, n);
        if (slots_[i].element == nullptr) {
            slots_[i] = Slot{element, n};
            ++count_;
        }
        return true;
    }
    size_t probe(const char *id, size_t n) const {
        size_t i = hashText(id, n) & (capacity_ - 1);
        for (;;) {
            const Slot &slot = slots_[i];
            if (slot.element == nullptr) return i;
            if (slot.length == n && std::memcmp(slot.element->id, id, n) == 0) return i;
            i = (i + 1) & (capacity_ - 1);
        }
    }
    bool grow() {
        size_t capacity = capacity_ ? capacity_ * 2 : 256;
        Slot *slots = static_cast<Slot *>(allocate(capacity * sizeof(Slot)));
        if (slots == nullptr) return false;
        std::memset(slots, 0, capacity * sizeof(Slot));
        Slot *old = slots_;
        size_t oldCapacity = capacity_;
        slots_ = slots;
        capacity_ = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].element != nullptr)
                slots_[probe(old[i].element->id, old[i].length)] = old[i];
        release(old);
        return true;
    }

    Slot *slots_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

Element *firstChildOf(Element *e) {
    return e->isContainer() ? static_cast<ContainerElement *>(e)->firstChild : nullptr;
}

// The graph the searches walk: tree edges to the children, and from each
// bound use to its target.
struct Frame {
    Element *node;
    Element *nextChild;
    bool targetDone;
};

bool successor(Frame &f, Element *&out) {
    if (f.nextChild != nullptr) {
        out = f.nextChild;
        f.nextChild = f.nextChild->next;
        return true;
    }
    if (!f.targetDone) {
        f.targetDone = true;
        UseElement *use = asUse(f.node);
        if (use != nullptr && use->binding == UseElement::kBound && use->target != nullptr) {
            out = use->target;
            return true;
        }
    }
    return false;
}

// Strongly connected components (Tarjan, without recursion): a use inside
// a component of more than one element, or whose target is itself, reaches
// itself again and is refused.
bool refuseCycles(NodeTable &table, Array<Element *> &roots) {
    Array<Frame> frames;
    Array<Element *> stack;
    int32_t counter = 0;
    for (size_t r = 0; r < roots.size(); ++r) {
        NodeInfo *rootInfo = table.find(roots[r]);
        if (rootInfo == nullptr || rootInfo->index >= 0) continue;
        rootInfo->index = rootInfo->low = counter++;
        rootInfo->onStack = 1;
        if (!stack.push(roots[r]) || !frames.push(Frame{roots[r], firstChildOf(roots[r]), false}))
            return false;
        while (!frames.empty()) {
            Frame &f = frames.back();
            NodeInfo *info = table.find(f.node);
            Element *next;
            if (successor(f, next)) {
                NodeInfo *ni = table.find(next);
                if (ni == nullptr) continue;  // outside the document
                if (ni->index < 0) {
                    ni->index = ni->low = counter++;
                    ni->onStack = 1;
                    if (!stack.push(next) || !frames.push(Frame{next, firstChildOf(next), false}))
                        return false;
                } else if (ni->onStack && ni->index < info->low) {
                    info->low = ni->index;
                }
                continue;
            }
            Element *done = f.node;
            frames.pop();
            if (!frames.empty()) {
                NodeInfo *parentInfo = table.find(frames.back().node);
                if (info->low < parentInfo->low) parentInfo->low = info->low;
            }
            if (info->low != info->index) continue;
            // `done` roots a component: pop it.
            size_t begin = stack.size();
            while (stack[begin - 1] != done) --begin;
            --begin;
            bool cyclic = stack.size() - begin > 1;
            for (size_t i = begin; i < stack.size(); ++i) {
                Element *member = stack[i];
                table.find(member)->onStack = 0;
                UseElement *use = asUse(member);
                if (use != nullptr && use->binding == UseElement::kBound &&
                    (cyclic || use->target == use)) {
                    use->binding = UseElement::kRefused;
                    use->target = nullptr;
                }
            }
            while (stack.size() > begin) stack.pop();
        }
    }
    return true;
}

// Longest chain and expansion size below each element, now that the graph
// has no cycles; a use whose chain is too long is refused. `order` gets
// the elements as they finish (every element after all it reaches).
bool refuseDeepUses(NodeTable &table, Array<Element *> &roots, Array<Element *> &order) {
    Array<Frame> frames;
    for (size_t r = 0; r < roots.size(); ++r) {
        NodeInfo *rootInfo = table.find(roots[r]);
        if (rootInfo == nullptr || rootInfo->height > 0) continue;
        if (!frames.push(Frame{roots[r], firstChildOf(roots[r]), false})) return false;
        rootInfo->height = -1;  // on the way
        while (!frames.empty()) {
            Frame &f = frames.back();
            Element *next;
            if (successor(f, next)) {
                NodeInfo *ni = table.find(next);
                if (ni == nullptr || ni->height != 0) continue;
                ni->height = -1;
                if (!frames.push(Frame{next, firstChildOf(next), false})) return false;
                continue;
            }
            Element *done = f.node;
            frames.pop();
            int32_t height = 0;
            int64_t size = 1;
            for (Element *c = firstChildOf(done); c != nullptr; c = c->next) {
                NodeInfo *ci = table.find(c);
                if (ci == nullptr) continue;
                if (ci->height > height) height = ci->height;
                size = saturatingAdd(size, ci->size);
            }
            UseElement *use = asUse(done);
            if (use != nullptr && use->binding == UseElement::kBound && use->target != nullptr) {
                NodeInfo *ti = table.find(use->target);
                int32_t below = ti != nullptr && ti->height > 0 ? ti->height : 0;
                if (below + 1 > kMaxUseDepth) {
                    use->binding = UseElement::kRefused;
                    use->target = nullptr;
                } else {
                    if (below > height) height = below;
                    if (ti != nullptr) size = saturatingAdd(size, ti->size);
                }
            }
            NodeInfo *info = table.find(done);
            info->height = height + 1;
            info->size = size;
            if (!order.push(done)) return false;
        }
    }
    return true;
}

// Times each element is met by one walk of the tree when every use still
// bound is expanded (`order` holds every element after all that reach it).
// Returns the sum, saturating.
int64_t countVisits(NodeTable &table, Array<Element *> &roots, Array<Element *> &order) {
    for (size_t i = 0; i < order.size(); ++i) table.find(order[i])->visits = 0;
    for (size_t r = 0; r < roots.size(); ++r) table.find(roots[r])->visits = 1;
    int64_t total = 0;
    for (size_t i = order.size(); i-- > 0;) {
        NodeInfo *info = table.find(order[i]);
        total = saturatingAdd(total, info->visits);
        for (Element *c = firstChildOf(order[i]); c != nullptr; c = c->next)
            table.find(c)->visits = saturatingAdd(table.find(c)->visits, info->visits);
        UseElement *use = asUse(order[i]);
        if (use != nullptr && use->binding == UseElement::kBound && use->target != nullptr)
            table.find(use->target)->visits =
                saturatingAdd(table.find(use->target)->visits, info->visits);
    }
    return total;
}

// Every operation on the tree walks each use's expansion again, so uses of
// uses can multiply the work without bound (two uses of a group that holds
// two uses of the next, and so on). When a walk would meet more than the
// budget, uses are refused from the roots down as soon as the expansions
// accepted so far (each counted in full, so nested ones more than once)
// would pass it.
void refuseExpensiveUses(NodeTable &table, Array<Element *> &roots, Array<Element *> &order) {
    if (countVisits(table, roots, order) <= kMaxUseExpansion) return;
    for (size_t i = 0; i < order.size(); ++i) table.find(order[i])->visits = 0;
    for (size_t r = 0; r < roots.size(); ++r) table.find(roots[r])->visits = 1;
    int64_t committed = (int64_t)order.size();
    for (size_t i = order.size(); i-- > 0;) {
        Element *e = order[i];
        NodeInfo *info = table.find(e);
        for (Element *c = firstChildOf(e); c != nullptr; c = c->next) {
            NodeInfo *ci = table.find(c);
            ci->visits = saturatingAdd(ci->visits, info->visits);
        }
        UseElement *use = asUse(e);
        if (use == nullptr || use->binding != UseElement::kBound || use->target == nullptr)
            continue;
        NodeInfo *ti = table.find(use->target);
        int64_t cost = saturatingMul(info->visits, ti->size);
        if (saturatingAdd(committed, cost) > kMaxUseExpansion) {
            use->binding = UseElement::kRefused;
            use->target = nullptr;
            continue;
        }
        committed += cost;
        ti->visits = saturatingAdd(ti->visits, info->visits);
    }
}

}  // namespace

bool UseElement::renderable(const Element *e, const Element *parent) {
    if (e == nullptr) return false;
    // Stops, glyphs and the like are parts of a paint server or a font.
    if (parent != nullptr && (parent->kind == kKindFont || parent->kind == kKindLinearGradient ||
                              parent->kind == kKindRadialGradient))
        return false;
    switch (e->kind) {
        case kKindContainer:  // svg, g, switch, a
        case kKindPath:
        case kKindText:
        case kKindImage: return true;
        case kKindGeneric:  // the basic shapes and use
            return e->type != kTypeForeignObject;
        default: return false;
    }
}

bool bindUseTargets(Engine *engine, Element *extra) {
    if (engine == nullptr) return false;
    Array<Element *> roots;
    for (Element *e = engine->first; e != nullptr; e = e->next)
        if (!roots.push(e)) return false;
    for (Element *e = engine->definitions; e != nullptr; e = e->next)
        if (!roots.push(e)) return false;
    if (extra != nullptr && !roots.push(extra)) return false;

    // Enter every element with its container, in the order findElement
    // meets them, and collect the ids and the uses.
    NodeTable table;
    IdTable ids;
    Array<UseElement *> uses;
    Array<Element *> walk;
    for (size_t r = 0; r < roots.size(); ++r) {
        if (table.find(roots[r]) != nullptr) continue;
        NodeInfo *info = table.insert(roots[r]);
        if (info == nullptr || !walk.push(roots[r])) return false;
        while (!walk.empty()) {
            Element *e = walk.back();
            walk.pop();
            if (!ids.add(e)) return false;
            UseElement *use = asUse(e);
            if (use != nullptr && use->binding == UseElement::kUnbound && !uses.push(use))
                return false;
            // Children pushed last to first, so that they come off in order.
            Array<Element *> children;
            for (Element *c = firstChildOf(e); c != nullptr; c = c->next) {
                NodeInfo *ci = table.insert(c);
                if (ci == nullptr || !children.push(c)) return false;
                ci->parent = e;
            }
            for (size_t i = children.size(); i-- > 0;)
                if (!walk.push(children[i])) return false;
        }
    }

    for (size_t i = 0; i < uses.size(); ++i) {
        UseElement *use = uses[i];
        const char *href = use->hrefId.get();
        Element *found = href != nullptr && *href ? ids.find(href) : nullptr;
        NodeInfo *ti = found != nullptr ? table.find(found) : nullptr;
        Element *parent = ti != nullptr ? ti->parent : nullptr;
        use->binding = UseElement::kBound;
        use->target = ti != nullptr && UseElement::renderable(found, parent) ? found : nullptr;
        use->targetParent = use->target != nullptr ? parent : nullptr;
    }
    Array<Element *> order;
    if (!refuseCycles(table, roots) || !refuseDeepUses(table, roots, order)) {
        // Bound but unchecked targets could hold cycles: none is kept.
        for (size_t i = 0; i < uses.size(); ++i) {
            uses[i]->binding = UseElement::kRefused;
            uses[i]->target = nullptr;
            uses[i]->targetParent = nullptr;
        }
        return false;
    }
    refuseExpensiveUses(table, roots, order);
    // Until it is first drawn a use is as large as its target (targets
    // come first in the order, so chains of uses take their final boxes).
    for (size_t i = 0; i < order.size(); ++i) {
        UseElement *use = asUse(order[i]);
        if (use != nullptr && use->target != nullptr) use->bbox = use->target->bbox;
    }
    return true;
}

// ---- use --------------------------------------------------------------------

using Use = UseElement;
constexpr LengthAttribute<Use> kUseLengths[] = {
    lengthAttribute(kAttrX, &Use::x, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrY, &Use::y, kAlongHeight, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrWidth, &Use::width, kAlongWidth, kPositive, kMisreadKeeps),
    lengthAttribute(kAttrHeight, &Use::height, kAlongHeight, kPositive, kMisreadKeeps),
};

bool UseElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (parser == nullptr || engine == nullptr) return false;
    viewport = engine->buildingSvg;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *node = list; node != nullptr && ok; node = node->next) {
        switch (node->id) {
            case kAttrXlinkHref: {
                const char *v = attributeValue(parser, node, engine);
                if (v == nullptr) break;
                const char *p = skipWhitespace(v);
                // Only references into this document are followed.
                if (*p != '#') break;
                ++p;
                size_t n = std::strlen(p);
                while (n > 0 && isSpace(p[n - 1])) --n;
                char *text = copyText(p, n);
                if (text == nullptr || !hrefId.assign(text)) ok = false;
                release(text);
                break;
            }
            default: {
                int taken = readLengthAttribute(*this, kUseLengths, parser, node, engine);
                ok = taken != 0 ? taken > 0 : parseCommonAttribute(this, parser, node, engine);
                break;
            }
        }
    }
    XmlParser::releaseAttributes(list);
    if (!ok || !conditionsPass) return false;
    finishLeafLoad(this, parser, parent, engine);
    return true;
}

void UseElement::resolveReferences(const PropertySet *parent, Engine *engine, int32_t filter) {
    Element::resolveReferences(parent, engine, filter);
    if (engine == nullptr || (filter != kFindAny && filter != kind)) return;
    // One pass binds every use of the document; the targets are elements of
    // the tree, which the document's own pass resolves.
    if (binding == kUnbound && !bindUseTargets(engine, this)) {
        binding = kRefused;
        target = nullptr;
    }
}

void UseElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kUseLengths, engine);
}

Matrix UseElement::placement(const Matrix *parent) const {
    Matrix m = ownMatrix();
    if (x.value != 0 || y.value != 0) {
        Matrix shift = {kFixedOne, 0, x.value, 0, kFixedOne, y.value};
        multiply(shift, m, m);
    }
    if (parent != nullptr) multiply(m, *parent, m);
    return m;
}

void UseElement::updateTransform(const Matrix *parent) {
    // The target is put in place only while it is drawn through this use:
    // left there, it would be drawn at this use's place in its own.
    ctm = placement(parent);
}

namespace {
// Set while a use clears the frame marks of the target it is about to draw:
// the uses inside clear their own targets when they draw them, and walking
// through them here as well would make chains of uses quadratic.
thread_local bool gMarkingTarget = false;
}  // namespace

void UseElement::markTarget(int32_t value) {
    gMarkingTarget = true;
    target->setFrameMark(value);
    gMarkingTarget = false;
}

void UseElement::enterTarget(Engine *engine) {
    // A symbol becomes a viewport here, as wide and high as the use says
    // (its own size, 100% by default, where the use says nothing); so does
    // an svg, whose own size the use's replaces.
    SvgElement *s = asSvg(target);
    if (s != nullptr && (s->symbol || width.value > 0 || height.value > 0) &&
        s->symbolUses++ == 0) {
        symbolWidth_ = s->width;
        symbolHeight_ = s->height;
        if (width.value > 0) s->width = width;
        if (height.value > 0) s->height = height;
        Fixed pw, ph;
        s->parentViewport(engine, pw, ph);
        s->sizeViewport(pw, ph, true);
    }
    target->inheritProperties(&properties, 0);
    target->updateTransform(&ctm);
}

void UseElement::leaveTarget(Engine *engine) {
    SvgElement *s = asSvg(target);
    if (s != nullptr && (s->symbol || width.value > 0 || height.value > 0) &&
        --s->symbolUses == 0) {
        s->width = symbolWidth_;
        s->height = symbolHeight_;
        Fixed pw, ph;
        s->parentViewport(engine, pw, ph);
        s->sizeViewport(pw, ph, true);
    }
    const PropertySet *set = targetParent != nullptr ? &targetParent->properties : &engine->style;
    target->inheritProperties(set, 0);
    target->updateTransform(targetParent != nullptr ? &targetParent->ctm : nullptr);
}

bool UseElement::draw(const Matrix *parent, int32_t flags, PropertySet *, Engine *engine) {
    if (target == nullptr || busy_ || engine == nullptr || properties.display == 0) return false;
    // A progressive paint draws each use once, like every other element:
    // drawn again in a later pass, translucent content would build up.
    if (engine->progressive && !engine->picking && frameMark) return false;
    busy_ = 1;
    updateTransform(parent);
    enterTarget(engine);
    // The mark of the target's own place is left as it was, so that it is
    // drawn there too when its turn comes.
    int32_t mark = target->frameMark;
    markTarget(0);
    bbox = target->bbox;
    bool result = drawElement(target, &ctm, flags, &properties, engine);
    markTarget(mark);
    // Done unless the pass ran out while drawing it: then it comes again.
    if (engine->progressive && !engine->picking && result &&
        engine->drawnThisPass < engine->passLimit)
        frameMark = 1;
    leaveTarget(engine);
    busy_ = 0;
    return result;
}

bool UseElement::hitTest(Fixed px, Fixed py, const Matrix &matrix, Engine *engine) {
    if (target == nullptr || busy_ || engine == nullptr || properties.display == 0) return false;
    busy_ = 1;
    ctm = matrix;
    enterTarget(engine);
    bool hit = hitThroughClip(target, px, py, target->ctm, engine);
    leaveTarget(engine);
    busy_ = 0;
    return hit;
}

int32_t UseElement::updateAnimations(int32_t time, Engine *engine) {
    int32_t result = Element::updateAnimations(time, engine);
    if (target == nullptr || busy_) return result;
    busy_ = 1;
    int32_t r = target->updateAnimations(time, engine);
    busy_ = 0;
    if (r > result) result = r;
    animating = result >= 1;
    return result;
}

int32_t UseElement::animationEnd(bool &indefinite) {
    int32_t end = Element::animationEnd(indefinite);
    if (target == nullptr || busy_) return end;
    busy_ = 1;
    int32_t t = target->animationEnd(indefinite);
    busy_ = 0;
    return t > end ? t : end;
}

void UseElement::invalidate(const Matrix *parent, Engine *engine, bool force) {
    Element::invalidate(parent, engine, force);
    if (target == nullptr || busy_ || engine == nullptr) return;
    // The target's boxes, mapped to where this use draws it. The target
    // forced only when the use itself moves: forcing it always would keep
    // a still document redrawing every frame.
    bool moving = force;
    for (AnimationElement *a = animations; a != nullptr && !moving; a = a->next)
        moving = a->running(engine);
    busy_ = 1;
    enterTarget(engine);
    ++engine->movePairs.plain;
    target->invalidate(&ctm, engine, moving);
    --engine->movePairs.plain;
    leaveTarget(engine);
    busy_ = 0;
}

void UseElement::attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                                  Engine *engine) {
    Element::attributeChanged(flags, parent, id, engine);
    if (target == nullptr || busy_) return;
    // The target takes this use's properties when it is drawn here; in
    // between it keeps those of its own place.
    const PropertySet *set =
        targetParent != nullptr ? &targetParent->properties : (engine ? &engine->style : nullptr);
    busy_ = 1;
    target->attributeChanged(flags, set, id, engine);
    busy_ = 0;
}

void UseElement::setFrameMark(int32_t value) {
    frameMark = value;
    if (target == nullptr || busy_ || gMarkingTarget) return;
    busy_ = 1;
    target->setFrameMark(value);
    busy_ = 0;
}

void UseElement::countVisible(Engine *engine) {
    if (target == nullptr || busy_ || engine == nullptr || properties.display == 0) return;
    busy_ = 1;
    target->countVisible(engine);
    busy_ = 0;
}

void *UseElement::animatedValuePointer(int32_t id) {
    if (id == kAttrXlinkHref) return &hrefId;
    if (Length *l = lengthAttributePointer(*this, kUseLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

}  // namespace tessel
