#pragma once
// A lenient HTML document over libxml2's HTML parser. Any text parses (malformed markup gives a
// best-effort tree, empty text an empty document). Element and attribute names are lower case,
// character references are resolved and the white space of text nodes stays in place. Every
// method may be called from several threads at once: a parsed tree is never modified.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::html {

// An internal lookup failure of the parser (an attribute or key it expects is missing).
// Reserved: libxml2 reports no such failure, so nothing throws it today; the device clients
// still tell it apart from ParseError.
class LookupError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Any other failure of the parser: non-empty text from which no tree could be built at all
// (in practice only text beyond libxml2's 2 GiB input limit).
class ParseError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// An attribute that the caller required is not on the element.
class MissingAttribute : public std::out_of_range {
    using std::out_of_range::out_of_range;
};

// A regular expression (RE2 syntax) that matches when found anywhere in an attribute's value.
// An expression that RE2 rejects makes the query throw std::invalid_argument.
struct Pattern {
    std::string expression;
};

// One attribute condition of a query: the value equals the text exactly, or the pattern is found
// anywhere in the value. For "class" both forms look at each space-separated class on its own:
// the condition holds when one of them equals the text or contains a match of the pattern. An
// element without the attribute never meets a condition on it. Names are matched without regard
// to case.
struct AttributeCondition {
    std::string name;
    std::variant<std::string, Pattern> value;
};
using Conditions = std::vector<AttributeCondition>;

struct DocumentData;  // owns the libxml2 tree

// An element of a parsed document. Shares ownership of its document, so it stays valid after
// the document object and the call that found it are gone.
class Element {
public:
    // `node` is an element node of `document`'s tree (an xmlNode*).
    Element(std::shared_ptr<const DocumentData> document, const void* node);

    // The tag name, lower case.
    std::string name() const;
    // The attribute's value, or nothing when the element lacks it. An attribute written without
    // a value reads as libxml2 gives it: one of HTML 4's boolean attributes (selected, checked,
    // disabled, readonly, multiple, nowrap, ...) as its own name, any other as the empty text,
    // newer boolean attributes (hidden, required, autofocus, ...) included.
    std::optional<std::string> attribute(std::string_view name) const;
    // The attribute's value; a missing attribute throws MissingAttribute.
    std::string attribute_at(std::string_view name) const;
    // Every attribute in document order.
    std::vector<std::pair<std::string, std::string>> attributes() const;
    // The whole text inside the element (text and CDATA nodes, not comments), in document order,
    // untrimmed.
    std::string text() const;
    // The first child node: its text for a text node, its markup for anything else (an element,
    // a comment); nothing when the element has no child.
    std::optional<std::string> first_child_string() const;
    // The element's own markup, serialized without added line breaks.
    std::string markup() const;
    // The child elements (not text nodes), in order.
    std::vector<Element> children() const;

    // The first descendant in document order with this tag name (empty: any) and conditions.
    std::optional<Element> find(std::string_view tag, const Conditions& conditions = {}) const;
    // Every such descendant in document order.
    std::vector<Element> find_all(std::string_view tag, const Conditions& conditions = {}) const;

private:
    std::shared_ptr<const DocumentData> _document;
    const void* _node;
};

class Document {
public:
    // Parses `utf8_text` leniently as UTF-8 (a charset named inside the page is ignored); a NUL
    // byte reads as U+FFFD, and what follows it is parsed as usual. Throws ParseError only where
    // libxml2 cannot build a tree from non-empty text at all.
    static Document parse(std::string_view utf8_text);

    // The first element in document order with this tag name (empty: any) and conditions.
    std::optional<Element> find(std::string_view tag, const Conditions& conditions = {}) const;
    // Every such element in document order.
    std::vector<Element> find_all(std::string_view tag, const Conditions& conditions = {}) const;
    // The text nodes of the document in document order. The content of "script" and "style"
    // elements counts (libxml2 keeps it as text); comments do not.
    std::vector<std::string> text_nodes() const;
    // The whole text of the document: its text nodes joined.
    std::string text() const;

private:
    explicit Document(std::shared_ptr<const DocumentData> data) : _data(std::move(data)) {}
    std::shared_ptr<const DocumentData> _data;
};

}  // namespace platform::html
