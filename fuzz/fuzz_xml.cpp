// Arbitrary bytes as a document in memory: indexing must end cleanly, and the
// whole walking and reading interface must stay inside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/text_scan.h"
#include "xml/xml.h"

using namespace tessel;

namespace {

void readCurrent(XmlParser &p, ValueBuffer &value) {
    char small[8];
    p.tagName(small, sizeof small);
    if (!p.tagName(value)) return;
    AttributeNode *list = p.attributes();
    for (AttributeNode *a = list; a; a = a->next) {
        if (p.copyValue(a->valueStart, a->valueEnd, value)) {
            char *v = value.data();
            parseLenientNumber(v);
            skipPathSeparators(skipListSeparators(skipWhitespace(v)));
        }
        p.copyValue(a->valueStart, a->valueEnd, small, sizeof small);
    }
    XmlParser::releaseAttributes(list);
    p.attribute(value, "id");
    p.attribute(small, sizeof small, "x");
    p.text(small, sizeof small, false);
    p.text(value, true);
    p.text(value, false);
}

// Depth is bounded by the parser's nesting cap.
void visit(XmlParser &p, ValueBuffer &value, int depth) {
    readCurrent(p, value);
    if (!p.hasChildElements()) {
        p.enterChildren();
        p.nextElement();
        p.leaveChildren();
        return;
    }
    if (depth > kMaxNestingDepth) abort();
    p.findChild("a");
    p.findChild(nullptr);
    if (!p.enterChildren()) abort();
    if (p.positioned()) {
        do visit(p, value, depth + 1);
        while (p.nextElement());
    }
    if (!p.leaveChildren()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    XmlParser p;
    bool ok = p.openMemory((const char *)data, (int32_t)size);
    if (strlen(p.errorText()) >= (size_t)kErrorTextSize) abort();
    ValueBuffer value;
    if (!ok) {
        if (p.nextElement()) abort();
        return 0;
    }
    // Every record's offsets lie inside the text and in order.
    for (int32_t i = 1; i < p.nodeCount(); ++i) {
        const NodeRecord *n = p.node(i);
        if (n->tagStart < 0 || n->tagEnd <= n->tagStart || n->endTagEnd < n->tagEnd ||
            n->endTagEnd >= (int32_t)size || n->parent >= i)
            abort();
    }
    while (p.nextElement()) visit(p, value, 1);
    return 0;
}
