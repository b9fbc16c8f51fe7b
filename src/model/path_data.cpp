/*
 * Turns SVG path text into a store of command codes and Fixed points, and manages that store's two
 * growing arrays. The parser reads one command at a time, makes its coordinates absolute, and
 * hands it to add, which grows both arrays through reserve before it writes either. Arcs take a
 * detour through appendArc, which adds lines or cubics to the same store. A failed growth sets a
 * sticky flag in the store, so the parser just leaves its loop and looks at that flag at the end,
 * while syntax errors are tracked separately and keep what was stored.
 */
#include "model/path_data.h"

#include <cstring>

#include "model/text_scan.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

// The add method copies this many points and the parser takes the last of them as the new current
// point, so a new command code needs its count here.
int pathCommandPoints(uint8_t code) {
    switch (code) {
        case kPathMoveTo:
        case kPathLineTo: return 1;
        case kPathCubicTo: return 3;
        case kPathQuadTo: return 2;
        default: return 0;
    }
}

// ---- PathStore --------------------------------------------------------------

PathStore::~PathStore() { clear(); }

// The default member initialisers have already made this store empty, so the assignment's clear
// has nothing of its own to lose.
PathStore::PathStore(PathStore &&other) noexcept { *this = static_cast<PathStore &&>(other); }

PathStore &PathStore::operator=(PathStore &&other) noexcept {
    if (this != &other) {
        clear();
        points = other.points;
        pointCount = other.pointCount;
        pointCapacity = other.pointCapacity;
        pointStep = other.pointStep;
        commands = other.commands;
        commandCount = other.commandCount;
        commandCapacity = other.commandCapacity;
        commandStep = other.commandStep;
        pointLimit = other.pointLimit;
        commandLimit = other.commandLimit;
        failed = other.failed;
        limitHit = other.limitHit;
        // The arrays now belong to this store; without these resets both destructors would release
        // the same memory. The source is left empty and usable, with its steps and limits
        // unchanged.
        other.points = nullptr;
        other.commands = nullptr;
        other.pointCount = other.pointCapacity = 0;
        other.commandCount = other.commandCapacity = 0;
        other.failed = false;
    }
    return *this;
}

// Limits and growth steps survive, so a store configured once can be refilled under the same
// bounds.
void PathStore::clear() {
    release(points);
    release(commands);
    points = nullptr;
    commands = nullptr;
    pointCount = pointCapacity = 0;
    commandCount = commandCapacity = 0;
    failed = false;
    limitHit = kNoLimit;
}

// Capacity after growing `capacity` to hold at least `needed`: by the step,
// or by half again for large arrays so that long paths are not copied over
// and over.
static uint32_t grownCapacity(uint32_t capacity, uint32_t needed, uint32_t step) {
    uint32_t grow = step ? step : PathStore::kGrowthStep;
    // With a step of 10, capacity 10 grows to 20, while capacity 100 grows by half to 150.
    if (capacity / 2 > grow) grow = capacity / 2;
    uint64_t c = (uint64_t)capacity + grow;
    if (c < needed) c = needed;
    // Drops the spare room once the byte size of a point array would pass 32 bits; the exact need
    // is then used. The sum is 64-bit so that it cannot wrap before this test.
    if (c > 0xffffffffu / sizeof(Point)) c = needed;
    return (uint32_t)c;
}

// Makes room for one more command and its points without changing either count. Once the store has
// failed, each later call is refused until clear or an assignment resets the flag.
bool PathStore::reserve(uint32_t extraPoints) {
    if (failed) return false;
    uint64_t neededPoints = (uint64_t)pointCount + extraPoints;
    uint64_t neededCommands = (uint64_t)commandCount + 1;
    if (neededPoints > pointLimit || neededCommands > commandLimit) {
        limitHit = neededPoints > pointLimit ? kPointLimit : kCommandLimit;
        failed = true;
        return false;
    }
    if (neededPoints > pointCapacity) {
        uint32_t cap = grownCapacity(pointCapacity, (uint32_t)neededPoints, pointStep);
        void *grown = reallocate(points, (size_t)cap * sizeof(Point));
        // The member still holds the old block here, so the points stored so far remain owned and
        // are released by clear.
        if (!grown) {
            failed = true;
            return false;
        }
        points = static_cast<Point *>(grown);
        pointCapacity = cap;
    }
    if (neededCommands > commandCapacity) {
        uint32_t cap = grownCapacity(commandCapacity, (uint32_t)neededCommands, commandStep);
        void *grown = reallocate(commands, cap);
        if (!grown) {
            failed = true;
            return false;
        }
        commands = static_cast<uint8_t *>(grown);
        commandCapacity = cap;
    }
    return true;
}

// The points passed in must not lie in this store's own array, because reserve may move it before
// they are copied. For a close, pts may be null since no point is read.
bool PathStore::add(uint8_t code, const Point *pts) {
    int n = pathCommandPoints(code);
    // Both arrays are grown before either is written, so they stay in step.
    if (!reserve((uint32_t)n)) return false;
    for (int i = 0; i < n; ++i) points[pointCount++] = pts[i];
    commands[commandCount++] = code;
    return true;
}

bool PathStore::copyFrom(const PathStore &other) {
    // Must come before clear, which would otherwise free the very data to be copied.
    if (this == &other) return !failed;
    clear();
    pointLimit = other.pointLimit;
    commandLimit = other.commandLimit;
    if (other.commandCount == 0) return true;
    // Room for at least one point is requested even when the source has none, so a null result
    // here can only mean failure.
    points = static_cast<Point *>(
        allocate((size_t)(other.pointCount ? other.pointCount : 1) * sizeof(Point)));
    commands = static_cast<uint8_t *>(allocate(other.commandCount));
    if (!points || !commands) {
        clear();
        // Set after clear, which resets the flag.
        failed = true;
        return false;
    }
    if (other.pointCount)
        std::memcpy(points, other.points, (size_t)other.pointCount * sizeof(Point));
    std::memcpy(commands, other.commands, other.commandCount);
    pointCount = other.pointCount;
    pointCapacity = other.pointCount ? other.pointCount : 1;
    commandCount = commandCapacity = other.commandCount;
    return true;
}

// ---- Path data --------------------------------------------------------------

namespace {

bool isCommandLetter(char c) {
    switch (c) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'H':
        case 'h':
        case 'V':
        case 'v':
        case 'C':
        case 'c':
        case 'S':
        case 's':
        case 'Q':
        case 'q':
        case 'T':
        case 't':
        case 'A':
        case 'a':
        case 'Z':
        case 'z': return true;
        default: return false;
    }
}

bool readPair(const char *&p, Point &out) {
    return scanPathNumber(p, out.x) && scanPathNumber(p, out.y);
}

// Consumes exactly one character, so flags may run into what follows: "0110" gives the flags 0 and
// 1, then the number 10. The cursor moves only on success.
bool readFlag(const char *&cursor, bool &out) {
    const char *p = cursor;
    p = skipPathSeparators(p);
    if (*p != '0' && *p != '1') return false;
    out = (*p == '1');
    cursor = p + 1;
    return true;
}

Point offset(Point p, Point by) { return {wrapAdd(p.x, by.x), wrapAdd(p.y, by.y)}; }
// Mirrors the control point through the current point, twice about minus control: control (7, 12)
// about (10, 10) gives (13, 8).
Point reflect(Point control, Point about) {
    return {wrapSub(wrapAdd(about.x, about.x), control.x),
            wrapSub(wrapAdd(about.y, about.y), control.y)};
}

}  // namespace

PathParseResult parsePathData(const char *text, PathStore &out) {
    out.clear();
    if (!text || !*text) return PathParseResult::kFailed;

    const char *p = text;
    // Starting as a moveto lets text that opens with bare numbers be read as one.
    char command = 'M';
    bool havePoint = false;
    bool afterClose = false;
    Point current{0, 0}, start{0, 0}, lastControl{0, 0};
    char previous = 0;  // 'C' after C/S, 'Q' after Q/T: what S and T reflect
    bool error = false;

    for (;;) {
        p = skipPathSeparators(p);
        if (!*p) break;
        if (isCommandLetter(*p)) {
            command = *p++;
        } else if (command == 'Z' || command == 'z') {
            // A number after a close has no command to belong to.
            error = true;
            break;
        }
        // Lower-case letters follow the upper-case ones in ASCII, 32 places higher, which also
        // gives the conversion below.
        bool relative = command >= 'a';
        Point base = relative ? current : Point{0, 0};
        char upper = relative ? (char)(command - 32) : command;

        if (upper == 'M') {
            Point pt;
            if (!readPair(p, pt)) {
                error = true;
                break;
            }
            // A leading "m" has no current point to be relative to, so its pair is taken as
            // absolute.
            if (relative && havePoint) pt = offset(pt, current);
            if (!out.add(kPathMoveTo, pt)) break;
            current = start = pt;
            havePoint = true;
            afterClose = false;
            previous = 0;
            // Further pairs after a moveto are lines: "m10 10 5 5" moves to (10, 10), then draws
            // to (15, 15).
            command = relative ? 'l' : 'L';
            continue;
        }
        if (!havePoint) {
            error = true;
            break;
        }
        if (upper == 'Z') {
            // Repeated closes store a single close command.
            if (!afterClose) {
                if (!out.add(kPathClose, nullptr)) break;
            }
            current = start;
            afterClose = true;
            previous = 0;
            continue;
        }

        // A drawing command: read all of its numbers before storing anything.
        Point pts[3];
        uint8_t code = kPathLineTo;
        // Stays 0 for lines and arcs, so that a following S or T uses the current point as its
        // first control point instead of a reflection.
        char kind = 0;
        bool ok = true;
        ArcSpec arc{};
        switch (upper) {
            case 'L':
                ok = readPair(p, pts[0]);
                pts[0] = offset(pts[0], base);
                break;
            case 'H':
                ok = scanPathNumber(p, pts[0].x);
                pts[0].x = relative ? wrapAdd(pts[0].x, current.x) : pts[0].x;
                pts[0].y = current.y;
                break;
            case 'V':
                ok = scanPathNumber(p, pts[0].y);
                pts[0].y = relative ? wrapAdd(pts[0].y, current.y) : pts[0].y;
                pts[0].x = current.x;
                break;
            case 'C':
                ok = readPair(p, pts[0]) && readPair(p, pts[1]) && readPair(p, pts[2]);
                // For absolute commands base is (0, 0), so the offset changes nothing. For
                // relative ones all three points are measured from the point before the curve, not
                // from each other.
                for (Point &q : pts) q = offset(q, base);
                code = kPathCubicTo;
                kind = 'C';
                break;
            case 'S':
                ok = readPair(p, pts[1]) && readPair(p, pts[2]);
                pts[1] = offset(pts[1], base);
                pts[2] = offset(pts[2], base);
                pts[0] = previous == 'C' ? reflect(lastControl, current) : current;
                code = kPathCubicTo;
                kind = 'C';
                break;
            case 'Q':
                ok = readPair(p, pts[0]) && readPair(p, pts[1]);
                pts[0] = offset(pts[0], base);
                pts[1] = offset(pts[1], base);
                code = kPathQuadTo;
                kind = 'Q';
                break;
            case 'T':
                ok = readPair(p, pts[1]);
                pts[1] = offset(pts[1], base);
                pts[0] = previous == 'Q' ? reflect(lastControl, current) : current;
                code = kPathQuadTo;
                kind = 'Q';
                break;
            case 'A':
                ok = scanPathNumber(p, arc.rx) && scanPathNumber(p, arc.ry) &&
                     scanPathNumber(p, arc.rotation) && readFlag(p, arc.largeArc) &&
                     readFlag(p, arc.sweep) && readPair(p, arc.to);
                arc.from = current;
                arc.to = offset(arc.to, base);
                // No path command has code 0, so it marks the arc for appendArc below.
                code = 0;
                break;
        }
        if (!ok) {
            error = true;
            break;
        }

        // After a close the next segment starts a new subpath at the closed
        // one's start, so strokes get caps and joins there.
        if (afterClose && !out.add(kPathMoveTo, start)) break;
        afterClose = false;
        if (code == 0) {
            if (!appendArc(out, arc)) break;
            // Set from the arc's own end point, since identical end points succeed without storing
            // anything.
            current = arc.to;
        } else {
            if (!out.add(code, pts)) break;
            int n = pathCommandPoints(code);
            current = pts[n - 1];
            // The control point nearest the end: index 1 for a cubic, 0 for a quadratic. For S and
            // T it is the computed one, so chains of T keep reflecting.
            if (n > 1) lastControl = pts[n - 2];
        }
        previous = kind;
    }

    if (out.failed) {
        // Emptied, but still marked: the caller can tell a store that could
        // not grow from text that held no path.
        const PathStore::Limit hit = out.limitHit;
        // Clearing also wipes the failure flag and the limit, hence the saved copy and the two
        // assignments after it.
        out.clear();
        out.failed = true;
        out.limitHit = hit;
        return PathParseResult::kFailed;
    }
    // Reached without a syntax error too, when the text holds only separators.
    if (out.empty()) return PathParseResult::kFailed;
    return error ? PathParseResult::kPartial : PathParseResult::kOk;
}

}  // namespace tessel
