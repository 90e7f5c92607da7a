#include "platform/html_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <re2/re2.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace platform::html {

struct DocumentData {
    explicit DocumentData(xmlDocPtr d) : doc(d) {}
    ~DocumentData() {
        if (doc != nullptr) xmlFreeDoc(doc);
    }
    DocumentData(const DocumentData&) = delete;
    DocumentData& operator=(const DocumentData&) = delete;

    xmlDocPtr doc;  // null for empty text
};

namespace {

constexpr int PARSE_OPTIONS =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

void ignore_generic_error(void*, const char*, ...) {}
void ignore_structured_error(void*, xmlErrorPtr) {}

// libxml2 writes the complaints it does not hand to a parser context (memory, encoding and
// serialization trouble) to stderr through the thread's error handlers. A page is outside input
// and its faults are no news for the console, so they are muted while we call libxml2 and the
// thread's previous handlers come back afterwards. The handlers are per thread in libxml2, which
// makes this safe while other threads parse.
class QuietLibxml {
public:
    QuietLibxml()
        : _generic(xmlGenericError),
          _generic_context(xmlGenericErrorContext),
          _structured(xmlStructuredError),
          _structured_context(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignore_generic_error);
        xmlSetStructuredErrorFunc(nullptr, ignore_structured_error);
    }
    ~QuietLibxml() {
        xmlSetGenericErrorFunc(_generic_context, _generic);
        xmlSetStructuredErrorFunc(_structured_context, _structured);
    }
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

private:
    xmlGenericErrorFunc _generic;
    void* _generic_context;
    xmlStructuredErrorFunc _structured;
    void* _structured_context;
};

// libxml2 must be initialised once before threads use it concurrently.
void init_libxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const xmlNode* as_node(const void* node) {
    return static_cast<const xmlNode*>(node);
}

std::string to_string(const xmlChar* text) {
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

bool is_text(const xmlNode* node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// The next node after `node` in document order below `root`, or null at the end. Only element
// and document nodes are entered (a DTD's or an entity reference's children are not content).
// Iterative on purpose: a page may nest as deep as libxml2 lets it.
const xmlNode* next_in_order(const xmlNode* node, const xmlNode* root) {
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) return node->children;
    while (node != root) {
        if (node->next != nullptr) return node->next;
        node = node->parent;
    }
    return nullptr;
}

const xmlNode* first_in_order(const xmlNode* root) {
    return root == nullptr ? nullptr : root->children;
}

std::string attribute_value(const xmlAttr* attribute) {
    // Freed also when the copy throws.
    const std::unique_ptr<xmlChar, xmlFreeFunc> value(
        xmlNodeListGetString(attribute->doc, attribute->children, 1), xmlFree);
    return to_string(value.get());
}

const xmlAttr* find_attribute(const xmlNode* node, std::string_view lower_name) {
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (a->name != nullptr && reinterpret_cast<const char*>(a->name) == lower_name) return a;
    }
    return nullptr;
}

std::string serialize(const xmlNode* node) {
    QuietLibxml quiet;
    const std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> out(
        xmlAllocOutputBuffer(nullptr), xmlOutputBufferClose);
    if (out == nullptr) throw std::bad_alloc();
    // Format 0: the markup as parsed, without line breaks of the serializer's own.
    htmlNodeDumpFormatOutput(out.get(), node->doc, const_cast<xmlNode*>(node), nullptr, 0);
    xmlOutputBufferFlush(out.get());
    const xmlChar* content = xmlOutputBufferGetContent(out.get());
    // libxml2 holds no content once its buffer failed to grow: no markup, not empty markup.
    if (content == nullptr) throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(content), xmlOutputBufferGetSize(out.get()));
}

std::vector<std::string_view> classes_of(std::string_view value) {
    constexpr std::string_view SPACE = " \t\n\f\r";
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while ((pos = value.find_first_not_of(SPACE, pos)) != std::string_view::npos) {
        std::size_t end = value.find_first_of(SPACE, pos);
        if (end == std::string_view::npos) end = value.size();
        out.push_back(value.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// A query compiled once: lower-case names and the patterns built.
class Query {
public:
    Query(std::string_view tag, const Conditions& conditions) : _tag(ascii::lower(tag)) {
        for (const auto& condition : conditions) {
            Compiled compiled{ascii::lower(condition.name), {}, nullptr};
            if (const auto* text = std::get_if<std::string>(&condition.value)) {
                compiled.exact = *text;
            } else {
                const auto& expression = std::get<Pattern>(condition.value).expression;
                RE2::Options options;
                options.set_log_errors(false);
                compiled.pattern = std::make_shared<RE2>(expression, options);
                if (!compiled.pattern->ok()) {
                    throw std::invalid_argument("invalid regular expression '" + expression +
                                                "': " + compiled.pattern->error());
                }
            }
            _conditions.push_back(std::move(compiled));
        }
    }

    bool matches(const xmlNode* node) const {
        if (node->type != XML_ELEMENT_NODE) return false;
        if (!_tag.empty() && reinterpret_cast<const char*>(node->name) != _tag) return false;
        for (const auto& condition : _conditions) {
            const xmlAttr* attribute = find_attribute(node, condition.name);
            if (attribute == nullptr) return false;
            const std::string value = attribute_value(attribute);
            bool met = false;
            if (condition.name == "class") {
                for (std::string_view one : classes_of(value)) {
                    if (condition.holds_for(one)) {
                        met = true;
                        break;
                    }
                }
            } else {
                met = condition.holds_for(value);
            }
            if (!met) return false;
        }
        return true;
    }

private:
    struct Compiled {
        std::string name;
        std::string exact;
        std::shared_ptr<RE2> pattern;  // null: exact text

        bool holds_for(std::string_view value) const {
            if (pattern == nullptr) return value == exact;
            return RE2::PartialMatch(re2::StringPiece(value.data(), value.size()), *pattern);
        }
    };

    std::string _tag;
    std::vector<Compiled> _conditions;
};

std::vector<Element> find_below(const std::shared_ptr<const DocumentData>& document,
                                const xmlNode* root, const Query& query, bool first_only) {
    std::vector<Element> found;
    for (const xmlNode* n = first_in_order(root); n != nullptr; n = next_in_order(n, root)) {
        if (query.matches(n)) {
            found.emplace_back(document, n);
            if (first_only) break;
        }
    }
    return found;
}

template <typename Visit>
void for_each_text(const xmlNode* root, Visit visit) {
    for (const xmlNode* n = first_in_order(root); n != nullptr; n = next_in_order(n, root)) {
        if (is_text(n)) visit(n);
    }
}

// libxml2 takes a NUL byte for the end of its input: a NUL in a text, a tag or an attribute drops
// the rest of the page from the tree. The parser gets U+FFFD in its place instead, so that it sees
// every other character.
std::string with_nul_replaced(std::string_view text, std::size_t replaced_size) {
    std::string out;
    out.reserve(replaced_size);
    for (const char c : text) {
        if (c == '\0')
            out += utf8::REPLACEMENT_CHARACTER;
        else
            out += c;
    }
    return out;
}

const xmlNode* document_node(const std::shared_ptr<const DocumentData>& data) {
    return reinterpret_cast<const xmlNode*>(data->doc);
}

}  // namespace

// ---- Element -------------------------------------------------------------------------------

Element::Element(std::shared_ptr<const DocumentData> document, const void* node)
    : _document(std::move(document)), _node(node) {}

std::string Element::name() const {
    return ascii::lower(to_string(as_node(_node)->name));
}

std::optional<std::string> Element::attribute(std::string_view name) const {
    const xmlAttr* found = find_attribute(as_node(_node), ascii::lower(name));
    if (found == nullptr) return std::nullopt;
    return attribute_value(found);
}

std::string Element::attribute_at(std::string_view name) const {
    auto value = attribute(name);
    if (!value) {
        throw MissingAttribute("element <" + this->name() + "> has no attribute '" +
                               std::string(name) + "'");
    }
    return *value;
}

std::vector<std::pair<std::string, std::string>> Element::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const xmlAttr* a = as_node(_node)->properties; a != nullptr; a = a->next) {
        out.emplace_back(to_string(a->name), attribute_value(a));
    }
    return out;
}

std::string Element::text() const {
    std::string out;
    for_each_text(as_node(_node), [&](const xmlNode* n) { out += to_string(n->content); });
    return out;
}

std::optional<std::string> Element::first_child_string() const {
    const xmlNode* child = as_node(_node)->children;
    if (child == nullptr) return std::nullopt;
    if (is_text(child)) return to_string(child->content);
    return serialize(child);
}

std::string Element::markup() const {
    return serialize(as_node(_node));
}

std::vector<Element> Element::children() const {
    std::vector<Element> out;
    for (const xmlNode* c = as_node(_node)->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) out.emplace_back(_document, c);
    }
    return out;
}

std::optional<Element> Element::find(std::string_view tag, const Conditions& conditions) const {
    auto found = find_below(_document, as_node(_node), Query(tag, conditions), true);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<Element> Element::find_all(std::string_view tag, const Conditions& conditions) const {
    return find_below(_document, as_node(_node), Query(tag, conditions), false);
}

// ---- Document ------------------------------------------------------------------------------

Document Document::parse(std::string_view utf8_text) {
    if (utf8_text.empty()) return Document(std::make_shared<const DocumentData>(nullptr));
    const auto nuls =
        static_cast<std::size_t>(std::count(utf8_text.begin(), utf8_text.end(), '\0'));
    const std::size_t parsed_size =
        utf8_text.size() + nuls * (utf8::REPLACEMENT_CHARACTER.size() - 1);
    if (parsed_size > static_cast<std::size_t>(INT_MAX)) {
        throw ParseError("the page is too large to parse (" + std::to_string(utf8_text.size()) +
                         " bytes)");
    }
    // Only a page that holds a NUL is copied.
    std::string replaced;
    if (nuls != 0) {
        replaced = with_nul_replaced(utf8_text, parsed_size);
        utf8_text = replaced;
    }
    init_libxml();
    // The owner exists before the tree, so that no tree is ever left without one.
    auto data = std::make_shared<DocumentData>(nullptr);
    {
        QuietLibxml quiet;
        data->doc = htmlReadMemory(utf8_text.data(), static_cast<int>(utf8_text.size()), nullptr,
                                   "UTF-8", PARSE_OPTIONS);
    }
    if (data->doc == nullptr) throw ParseError("the HTML parser built no document from the page");
    return Document(std::move(data));
}

std::optional<Element> Document::find(std::string_view tag, const Conditions& conditions) const {
    Query query(tag, conditions);  // a bad pattern fails even on an empty document
    if (_data->doc == nullptr) return std::nullopt;
    auto found = find_below(_data, document_node(_data), query, true);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<Element> Document::find_all(std::string_view tag, const Conditions& conditions) const {
    Query query(tag, conditions);
    if (_data->doc == nullptr) return {};
    return find_below(_data, document_node(_data), query, false);
}

std::vector<std::string> Document::text_nodes() const {
    std::vector<std::string> out;
    if (_data->doc == nullptr) return out;
    for_each_text(document_node(_data),
                  [&](const xmlNode* n) { out.push_back(to_string(n->content)); });
    return out;
}

std::string Document::text() const {
    std::string out;
    if (_data->doc == nullptr) return out;
    for_each_text(document_node(_data), [&](const xmlNode* n) { out += to_string(n->content); });
    return out;
}

}  // namespace platform::html
