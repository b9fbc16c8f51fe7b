#include "model/dirty.h"

#include "platform/platform.h"

namespace tessel {

// ---- Dirty rectangles -----------------------------------------------------------

namespace {
bool overlaps(const DirtyRect &a, const DirtyRect &b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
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
    unite(rects_[first], r);
    // Fold every rectangle that now overlaps the grown one into it, starting
    // over after each merge.
    bool merged = true;
    while (merged) {
        merged = false;
        for (int32_t i = 0; i < count_; ++i) {
            if (i == first || !overlaps(rects_[first], rects_[i])) continue;
            unite(rects_[first], rects_[i]);
            rects_[i] = rects_[count_ - 1];
            if (first == count_ - 1) first = i;
            --count_;
            merged = true;
            break;
        }
    }
    return true;
}

}  // namespace tessel
