/*
 * Keeps the list of rectangles to redraw and cuts down what moving shapes add to it.
 * DirtyList::add clips each rectangle to the area and folds it into those it overlaps, so the
 * listed rectangles stay disjoint. MovePairs sits in front of that list: between begin() and
 * after() it holds covered shapes back, then mark() matches each shape with its earlier state and
 * leaves out the part both states cover. finish() must follow, since held shapes that found no
 * partner reach the list only there.
 */
#include "model/dirty.h"

#include "platform/platform.h"

namespace tessel {

// ---- Dirty rectangles -----------------------------------------------------------

namespace {
// Sharing area; touching edges do not count.
bool overlaps(const DirtyRect &a, const DirtyRect &b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
// Rounds up to a whole pixel. Near the top of the range the rounded value would not fit in a
// Fixed, so the largest whole pixel that does is returned instead.
Fixed ceilPixel(Fixed v) {
    int64_t c = ((int64_t)v + kFixedOne - 1) & ~(int64_t)(kFixedOne - 1);
    return c > INT32_MAX ? (Fixed)(INT32_MAX & ~(kFixedOne - 1)) : (Fixed)c;
}
// Masking the low bits rounds towards minus infinity, so -0.5 becomes -1 and not 0.
Fixed floorPixel(Fixed v) { return (Fixed)((int64_t)v & ~(int64_t)(kFixedOne - 1)); }
bool contains(const DirtyRect &outer, const DirtyRect &inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 &&
           outer.y1 >= inner.y1;
}
void unite(DirtyRect &a, const DirtyRect &b) {
    if (b.x0 < a.x0) a.x0 = b.x0;
    if (b.y0 < a.y0) a.y0 = b.y0;
    if (b.x1 > a.x1) a.x1 = b.x1;
    if (b.y1 > a.y1) a.y1 = b.y1;
}
}  // namespace

DirtyList::~DirtyList() { release(rects_); }

void DirtyList::clear() {
    release(rects_);
    rects_ = nullptr;
    count_ = capacity_ = 0;
}

bool DirtyList::add(const DirtyRect &in, const DirtyRect &areaXywh) {
    if (in.x0 >= in.x1 || in.y0 >= in.y1) return true;
    // The area as corners, in 64 bits so that x + width cannot wrap.
    int64_t ax1 = (int64_t)areaXywh.x0 + areaXywh.x1, ay1 = (int64_t)areaXywh.y0 + areaXywh.y1;
    DirtyRect r = in;
    if (r.x0 < areaXywh.x0) r.x0 = areaXywh.x0;
    if (r.y0 < areaXywh.y0) r.y0 = areaXywh.y0;
    // The cast happens only when the 64-bit edge lies below r.x1, so a sum above the Fixed range
    // is never narrowed.
    if (r.x1 > ax1) r.x1 = (Fixed)ax1;
    if (r.y1 > ay1) r.y1 = (Fixed)ay1;
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return true;  // outside the area

    int32_t first = -1;
    for (int32_t i = 0; i < count_; ++i) {
        if (contains(rects_[i], r)) return true;
        if (first < 0 && overlaps(rects_[i], r)) first = i;
    }
    if (first < 0) {
        if (count_ == capacity_) {
            void *grown = reallocate(rects_, (size_t)(capacity_ + 10) * sizeof(DirtyRect));
            if (grown == nullptr) return false;
            rects_ = static_cast<DirtyRect *>(grown);
            capacity_ += 10;
        }
        rects_[count_++] = r;
        return true;
    }
    // Merging needs no memory, so from here on the call cannot fail.
    unite(rects_[first], r);
    // Fold every rectangle that now overlaps the grown one into it, starting
    // over after each merge.
    bool merged = true;
    while (merged) {
        merged = false;
        for (int32_t i = 0; i < count_; ++i) {
            if (i == first || !overlaps(rects_[first], rects_[i])) continue;
            unite(rects_[first], rects_[i]);
            // The last rectangle fills the gap. If the grown one was last, it has just moved: with
            // three entries, first 2 and i 0, it now sits in slot 0 and first must follow. Each
            // merge shortens the list, so the loop ends.
            rects_[i] = rects_[count_ - 1];
            if (first == count_ - 1) first = i;
            --count_;
            merged = true;
            break;
        }
    }
    return true;
}

bool DirtyList::addAround(const DirtyRect &box, const DirtyRect &hole, const DirtyRect &area) {
    DirtyRect h = {ceilPixel(hole.x0 > box.x0 ? hole.x0 : box.x0),
                   ceilPixel(hole.y0 > box.y0 ? hole.y0 : box.y0),
                   floorPixel(hole.x1 < box.x1 ? hole.x1 : box.x1),
                   floorPixel(hole.y1 < box.y1 ? hole.y1 : box.y1)};
    if (h.x0 >= h.x1 || h.y0 >= h.y1) return add(box, area);
    // Top and bottom strips span the whole width, left and right ones only the hole's height, so
    // they touch without overlapping and add() keeps them apart. A box 0,0 to 10,10 with a hole
    // 2.5,3 to 7,8 rounds the hole to 3,3 to 7,8 and gives strips of 10x3, 10x2, 3x5 and 3x5.
    // Empty strips are ignored by add().
    const DirtyRect strips[4] = {{box.x0, box.y0, box.x1, h.y0},
                                 {box.x0, h.y1, box.x1, box.y1},
                                 {box.x0, h.y0, h.x0, h.y1},
                                 {h.x1, h.y0, box.x1, h.y1}};
    for (const DirtyRect &s : strips)
        if (!add(s, area)) return add(box, area);
    return true;
}

// ---- Paired marks of moving shapes ---------------------------------------------

MovePairs::~MovePairs() { release(held_); }

void MovePairs::begin() {
    phase_ = 1;
    count_ = cursor_ = 0;
}

void MovePairs::finish(DirtyList &list, const DirtyRect &area) {
    for (int32_t i = 0; i < count_; ++i)
        if (held_[i].who != nullptr) list.add(held_[i].box, area);
    count_ = cursor_ = 0;
    phase_ = 0;
}

void MovePairs::mark(const CoveredShape &s, DirtyList &list, const DirtyRect &area) {
    const bool covers = s.covered.x0 < s.covered.x1 && s.covered.y0 < s.covered.y1;
    if (phase_ == 1 && plain == 0 && covers) {
        if (count_ == capacity_) {
            int32_t grown = capacity_ < 8 ? 8 : capacity_ * 2;
            void *p = capacity_ < (1 << 24)
                          ? reallocate(held_, (size_t)grown * sizeof(CoveredShape))
                          : nullptr;
            // Without room to hold the shape its old box is marked now. Its later state then finds
            // no partner and marks the new box, so nothing is missed.
            if (p == nullptr) {
                list.add(s.box, area);
                return;
            }
            held_ = static_cast<CoveredShape *>(p);
            capacity_ = grown;
        }
        held_[count_++] = s;
        return;
    }
    if (phase_ != 2 || plain != 0) {
        list.add(s.box, area);
        return;
    }
    // The walks before and after the sample visit shapes in the same order;
    // a shape visited before only is marked by finish().
    int32_t i = cursor_;
    while (i < count_ && held_[i].who != s.who) ++i;
    // The cursor stays put when nothing matches, so a shape that is new after the sample does not
    // use up the held ones behind it.
    if (i == count_) {
        list.add(s.box, area);
        return;
    }
    cursor_ = i + 1;
    CoveredShape &old = held_[i];
    // Tells finish() that this entry has been dealt with.
    old.who = nullptr;
    if (covers && old.paint == s.paint) {
        // The common part of both covered rectangles. If they do not meet it comes out empty, and
        // addAround() marks both boxes whole.
        DirtyRect h = {old.covered.x0 > s.covered.x0 ? old.covered.x0 : s.covered.x0,
                       old.covered.y0 > s.covered.y0 ? old.covered.y0 : s.covered.y0,
                       old.covered.x1 < s.covered.x1 ? old.covered.x1 : s.covered.x1,
                       old.covered.y1 < s.covered.y1 ? old.covered.y1 : s.covered.y1};
        list.addAround(old.box, h, area);
        list.addAround(s.box, h, area);
        return;
    }
    list.add(old.box, area);
    list.add(s.box, area);
}

}  // namespace tessel
