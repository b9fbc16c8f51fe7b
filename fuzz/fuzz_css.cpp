// Arbitrary bytes as style sheet text: every token of the tokenizer decoded,
// the sheet parsed with its media queries, then matched against a small tree
// of every kind of sibling and nesting (and applied as a style attribute).
#include <cstddef>
#include <cstdint>
#include <string>

#include "xml/xml.h"
#include "model/attributes.h"
#include "model/css_syntax.h"
#include "model/engine.h"
#include "model/stylesheet.h"
#include "model/tree.h"

using namespace tessel;

namespace {

// Built on the first call and kept for the life of the process, so later inputs reuse the same
// tables.
SharedTables *tables() {
    static SharedTables *t = createSharedTables();
    return t;
}

const char kTree[] =
    "<g id='g1' class='a b'><rect id='r1' class='a' x='1' data-k='en-US'/><circle class='b'/>"
    "<g><rect/><text>t</text><ellipse/></g><linearGradient id='lg'><stop "
    "class='a'/></linearGradient>"
    "<unknown class='a'><rect/></unknown><use href='#r1'/></g><rect class='A' fill='url(#lg)'/>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // At 65536 bytes or fewer, the size also fits the int32_t lengths used below.
    if (size > 1 << 16) return 0;
    const char *text = reinterpret_cast<const char *>(data);
    const int32_t length = (int32_t)size;

    CssTokenizer tokens(text, length);
    char name[64];
    // The bound ends the loop even if the tokenizer stops advancing: 3 bytes of input allow at
    // most 5 calls of next().
    for (int32_t guard = 0; guard <= length + 1; ++guard) {
        CssToken t = tokens.next();
        if (t.type == kCssEnd) break;
        tokens.decode(t, name, sizeof name);
    }
    StyleSheet::mediaApplies(text, length, 300, 200);
    {
        // This sheet stands alone and is destroyed before the document below is built.
        StyleSheet sheet;
        sheet.add(text, length, 300, 200, &tables()->registry);
    }

    std::string css(text, size);
    std::string escaped;
    // The style attribute below is single-quoted, so a raw quote would end it early; a'b<c goes in
    // as a&apos;b&lt;c.
    for (char c : css)
        escaped += c == '\''  ? std::string("&apos;")
                   : c == '<' ? std::string("&lt;")
                   : c == '&' ? std::string("&amp;")
                              : std::string(1, c);
    // CDATA lets < and & stand unescaped in the sheet, so the same bytes arrive once raw and once
    // as an attribute value.
    std::string doc = "<svg xmlns='http://www.w3.org/2000/svg'><style><![CDATA[" + css +
                      "]]></style>" + kTree + "<rect style='" + escaped + "'/></svg>";
    Engine *engine = new Engine();
    if (!engine) return 0;
    engine->sharedTables = tables();
    XmlParser *parser = new XmlParser(attributeNames(&tables()->registry));
    if (parser) {
        parser->watchElements("style");
        Element *root = nullptr;
        if (parser->openMemory(doc.data(), (int32_t)doc.size())) root = buildTree(parser, engine);
        // The tree goes before the engine it was built with. If the text did not open, root is
        // still null and the delete does nothing.
        delete root;
        delete parser;
    }
    delete engine;
    return 0;
}
