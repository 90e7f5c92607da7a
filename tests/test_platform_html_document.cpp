/*
 * Tests the HTML document wrapper: parsing arbitrary bytes, including malformed markup and NULs,
 * into a tree, searching it, and reading text, attributes and markup back out. Document::parse
 * builds the tree. find returns the first match in document order as an optional Element and
 * find_all returns every match, while Element offers the same searches limited to its descendants.
 * Conditions pair an attribute name with exact text or a Pattern regex, and class is compared per
 * white-space-separated class. Elements stay usable after their Document is gone, and parsing may
 * run on several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/html_document.h"

namespace {

using platform::html::Conditions;
using platform::html::Document;
using platform::html::Element;
using platform::html::MissingAttribute;
using platform::html::Pattern;

// Gathers text() of each element in order, so a search result can be compared with a plain list of
// strings.
std::vector<std::string> texts_of(const std::vector<Element>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(e.text());
    return out;
}

// The second <td> ends the first, so each cell holds one word; the stray </b> and the missing
// close tags lose no content.
TEST(HtmlDocument, MalformedMarkupGivesBestEffortTree) {
    auto doc = Document::parse("<table><tr><td class=a>one<td>two</b></tr><p>three<div>four");
    EXPECT_EQ(texts_of(doc.find_all("td")), (std::vector<std::string>{"one", "two"}));
    auto div = doc.find("div");
    ASSERT_TRUE(div);
    EXPECT_EQ(div->text(), "four");
}

// Tag and attribute names are lower-cased in the tree and in queries, and attributes keep their
// source order.
TEST(HtmlDocument, NamesAreLowerCaseAndQueriedWithoutRegardToCase) {
    auto doc = Document::parse("<DIV ID='Main' Data-X=1><SPAN>x</SPAN></DIV>");
    auto div = doc.find("DIV", {{"Id", "Main"}});
    ASSERT_TRUE(div);
    EXPECT_EQ(div->name(), "div");
    EXPECT_EQ(div->attributes(),
              (std::vector<std::pair<std::string, std::string>>{{"id", "Main"}, {"data-x", "1"}}));
    EXPECT_EQ(div->attribute("DATA-X"), "1");
    EXPECT_EQ(div->children().at(0).name(), "span");
    // Values keep their case.
    EXPECT_FALSE(doc.find("div", {{"id", "main"}}));
}

TEST(HtmlDocument, AttributeConditions) {
    auto doc = Document::parse(
        "<input id=i1 name='VCRC.value' value='1A2B'>"
        "<input id=i2 name='VCKS.value' value=''>"
        "<input id=i3 value='VCRC.value'>"
        "<td id=c1 class='paramdetail_simple wide'></td>"
        "<td id=c2 class=' paramtitle\tx\n'></td>"
        "<td id=c3 class='paramdetail'></td>");
    struct Case {
        const char* what;
        std::string tag;
        Conditions conditions;
        std::vector<std::string> ids;
    };
    // Exact text must equal the whole value, and an empty exact value matches only an attribute
    // present and empty. A Pattern is searched anywhere in the value, so even ".*" needs the
    // attribute to exist. Class values split on spaces, tabs and newlines.
    const std::vector<Case> cases = {
        {"exact equals the whole value", "input", {{"name", "VCRC.value"}}, {"i1"}},
        {"exact is not a substring search", "input", {{"name", "VCRC"}}, {}},
        {"exact empty value", "input", {{"value", ""}}, {"i2"}},
        {"pattern found anywhere", "input", {{"name", Pattern{R"(\.val)"}}}, {"i1", "i2"}},
        {"pattern anchors work", "input", {{"name", Pattern{"^VCK"}}}, {"i2"}},
        {"missing attribute never matches a pattern",
         "input",
         {{"name", Pattern{".*"}}},
         {"i1", "i2"}},
        {"missing attribute never matches empty text", "", {{"name", ""}}, {}},
        {"conditions combine", "input", {{"name", Pattern{"V"}}, {"value", "1A2B"}}, {"i1"}},
        {"empty tag is any element", "", {{"value", Pattern{"VCRC"}}}, {"i3"}},
        {"class: any one class equals", "td", {{"class", "wide"}}, {"c1"}},
        {"class: white space separates", "td", {{"class", "paramtitle"}}, {"c2"}},
        {"class: not a prefix", "td", {{"class", "paramdetail"}}, {"c3"}},
        {"class: not the whole value", "td", {{"class", "paramdetail_simple wide"}}, {}},
        {"class: pattern per class", "td", {{"class", Pattern{"^param"}}}, {"c1", "c2", "c3"}},
        {"class: pattern never spans two classes", "td", {{"class", Pattern{"simple wide"}}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        // attribute_at throws MissingAttribute when the attribute is absent; every element these
        // cases match carries an id.
        for (const auto& e : doc.find_all(c.tag, c.conditions)) ids.push_back(e.attribute_at("id"));
        EXPECT_EQ(ids, c.ids) << c.what;
        // find must agree with the first element of find_all, including finding nothing.
        auto first = doc.find(c.tag, c.conditions);
        EXPECT_EQ(first.has_value(), !c.ids.empty()) << c.what;
        if (first) {
            EXPECT_EQ(first->attribute_at("id"), c.ids.front()) << c.what;
        }
    }
}

// The bad regex is rejected even on an empty document with nothing to test it against, so
// compiling does not wait for a candidate element.
TEST(HtmlDocument, InvalidPatternIsRejected) {
    auto doc = Document::parse("<p id=x>a</p>");
    EXPECT_THROW(doc.find("p", {{"id", Pattern{"("}}}), std::invalid_argument);
    EXPECT_THROW(Document::parse("").find_all("p", {{"id", Pattern{"("}}}), std::invalid_argument);
}

// Only descendants are searched: inner is a div, yet inner->find("div") finds nothing. children()
// lists direct children only, so outer has its <p> and the inner div, giving 2.
TEST(HtmlDocument, ElementFindSearchesDescendantsOnly) {
    auto doc =
        Document::parse("<div id=outer><p>a</p><div id=inner><p>b</p><p>c</p></div></div><p>d</p>");
    auto inner = doc.find("div", {{"id", "inner"}});
    ASSERT_TRUE(inner);
    EXPECT_EQ(texts_of(inner->find_all("p")), (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(inner->find("div"));
    auto outer = doc.find("div");
    ASSERT_TRUE(outer);
    EXPECT_EQ(texts_of(outer->find_all("p")), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(outer->find("", {{"id", "inner"}})->name(), "div");
    EXPECT_EQ(outer->children().size(), 2u);
}

// A bare attribute reads as empty text rather than nullopt; references in values are resolved;
// attribute gives nullopt where attribute_at throws.
TEST(HtmlDocument, AttributeAccess) {
    auto doc = Document::parse("<td foo abbr='a&amp;b &quot;q&quot;'>x</td>");
    auto td = doc.find("td");
    ASSERT_TRUE(td);
    EXPECT_EQ(td->attribute("foo"), "");
    EXPECT_EQ(td->attribute("abbr"), "a&b \"q\"");
    EXPECT_EQ(td->attribute("missing"), std::nullopt);
    EXPECT_THROW(td->attribute_at("missing"), MissingAttribute);
}

// Title and script contents are text nodes, and the "<" inside the script starts no tag; the
// comment gives no node. text() joins nodes with no separator.
TEST(HtmlDocument, TextNodesInDocumentOrder) {
    auto doc = Document::parse(
        "<html><head><title>T</title><script>if (a<b) x();</script></head>"
        "<body>one<b>two</b>three<!-- hidden --><p> MICRO-AIDE <i>CWR</i> Event Recorder</p>"
        "</body></html>");
    EXPECT_EQ(doc.text_nodes(),
              (std::vector<std::string>{"T", "if (a<b) x();", "one", "two", "three", " MICRO-AIDE ",
                                        "CWR", " Event Recorder"}));
    EXPECT_EQ(doc.text(), "Tif (a<b) x();onetwothree MICRO-AIDE CWR Event Recorder");
    EXPECT_EQ(doc.find("body")->text(), "onetwothree MICRO-AIDE CWR Event Recorder");
}

// White space inside a node is kept, and a node that is only white space is still returned.
TEST(HtmlDocument, WhiteSpaceOfTextNodesStays) {
    auto doc = Document::parse("<td>\n  Page 1/3 \t</td><td>  </td>");
    EXPECT_EQ(texts_of(doc.find_all("td")), (std::vector<std::string>{"\n  Page 1/3 \t", "  "}));
}

// first_child_string serialises the first child node whether it is text, an element or a comment,
// and gives nullopt for an element with no children. markup() writes attribute values in double
// quotes even when the source left them unquoted.
TEST(HtmlDocument, FirstChildIsTextOrMarkup) {
    auto doc = Document::parse(
        "<td id=text> Page 1/3 <b>x</b></td>"
        "<td id=element><b class=\"big\">Page 1/4</b> tail</td>"
        "<td id=nested><div><span>a</span>\n<i>b</i></div></td>"
        "<td id=comment><!--c-->x</td>"
        "<td id=empty></td>");
    const auto first_child = [&](const char* id) {
        return doc.find("td", {{"id", id}})->first_child_string();
    };
    EXPECT_EQ(first_child("text"), " Page 1/3 ");
    EXPECT_EQ(first_child("element"), "<b class=\"big\">Page 1/4</b>");
    EXPECT_EQ(first_child("nested"), "<div><span>a</span>\n<i>b</i></div>");
    EXPECT_EQ(first_child("comment"), "<!--c-->");
    EXPECT_EQ(first_child("empty"), std::nullopt);
    EXPECT_EQ(doc.find("td", {{"id", "element"}})->markup(),
              "<td id=\"element\"><b class=\"big\">Page 1/4</b> tail</td>");
}

// The named, decimal and hex forms of the same reference give identical bytes, an unknown named
// reference stays as written, and raw bytes pass through.
TEST(HtmlDocument, CharacterReferencesAreResolved) {
    auto doc = Document::parse(
        "<p>&amp; &lt;&gt; &eacute;&#233;&#xE9; &#x41;&nbsp;&unknown; caf\xC3\xA9</p>");
    EXPECT_EQ(doc.find("p")->text(),
              "& <> \xC3\xA9\xC3\xA9\xC3\xA9 A\xC2\xA0&unknown; caf\xC3\xA9");
}

// The declared charset is ignored; the bytes come back unchanged.
TEST(HtmlDocument, TextIsReadAsUtf8WhateverThePageDeclares) {
    auto doc = Document::parse(
        "<meta http-equiv='Content-Type' content='text/html; charset=iso-8859-1'>"
        "<p>\xC3\xA9\xE2\x82\xAC</p>");
    EXPECT_EQ(doc.find("p")->text(), "\xC3\xA9\xE2\x82\xAC");
}

// A NUL byte is one character of the page like any other: it reads as U+FFFD, and everything
// after it is parsed as if it were not there.
TEST(HtmlDocument, NulReadsAsReplacementCharacter) {
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string page;
        std::vector<std::string> text_nodes;
        std::vector<std::pair<std::string, std::string>> inputs;  // id, value
    };
    // A NUL in an attribute value, a text node or a script becomes the replacement character. One
    // between attributes leaves no trace, and one in a comment goes with the comment.
    const std::vector<Case> cases = {
        {"after <body>",
         "<html><body>\0<input id=a value=1><p>after</p></body></html>"s,
         {fffd, "after"},
         {{"a", "1"}}},
        {"inside an attribute value",
         "<input id=a value='x\0y'><input id=b value=2><p>after</p>"s,
         {"after"},
         {{"a", "x" + fffd + "y"}, {"b", "2"}}},
        {"inside a text node", "<p>t\0t</p><p>after</p>"s, {"t" + fffd + "t", "after"}, {}},
        {"first byte of the page", "\0<p>after</p>"s, {fffd, "after"}, {}},
        {"several in a row", "<p>\0\0\0</p><p>after</p>"s, {fffd + fffd + fffd, "after"}, {}},
        {"inside a script",
         "<script>a='\0';</script><p>after</p>"s,
         {"a='" + fffd + "';", "after"},
         {}},
        {"inside a comment", "<p>a</p><!-- \0 --><p>after</p>"s, {"a", "after"}, {}},
        {"between attributes",
         "<input id=a \0 value=1><input id=b value=2>"s,
         {},
         {{"a", "1"}, {"b", "2"}}},
        {"the whole page", "\0"s, {fffd}, {}},
    };
    for (const auto& c : cases) {
        const auto doc = Document::parse(c.page);
        EXPECT_EQ(doc.text_nodes(), c.text_nodes) << c.what;
        std::vector<std::pair<std::string, std::string>> inputs;
        for (const auto& input : doc.find_all("input"))
            inputs.emplace_back(input.attribute_at("id"), input.attribute_at("value"));
        EXPECT_EQ(inputs, c.inputs) << c.what;
    }
}

// The Elements are used after doc has left its scope, so text, markup and find on them must not
// depend on the Document still existing.
TEST(HtmlDocument, ElementOutlivesItsDocument) {
    std::optional<Element> kept;
    std::vector<Element> all;
    {
        auto doc = Document::parse("<div class=k><b>kept</b></div><p>1</p><p>2</p>");
        kept = doc.find("div", {{"class", "k"}});
        all = doc.find_all("p");
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text(), "kept");
    EXPECT_EQ(kept->markup(), "<div class=\"k\"><b>kept</b></div>");
    EXPECT_EQ(kept->find("b")->text(), "kept");
    EXPECT_EQ(texts_of(all), (std::vector<std::string>{"1", "2"}));
}

// Empty or blank input yields no element at all, since even find("") for any element finds
// nothing.
TEST(HtmlDocument, EmptyAndBlankTextGiveEmptyDocuments) {
    for (const char* text : {"", " \n\t"}) {
        auto doc = Document::parse(text);
        EXPECT_FALSE(doc.find("")) << '"' << text << '"';
        EXPECT_TRUE(doc.find_all("p").empty());
        EXPECT_TRUE(doc.text_nodes().empty());
        EXPECT_EQ(doc.text(), "");
    }
}

// A 200,000-byte run stays in one text node, unsplit; the Pattern query finds nothing because the
// <p> has no id.
TEST(HtmlDocument, HugeTextNode) {
    const std::string big(200'000, 'x');
    auto doc = Document::parse("<p>MICRO-AIDE " + big + " Event Recorder</p>");
    const auto nodes = doc.text_nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0], "MICRO-AIDE " + big + " Event Recorder");
    EXPECT_EQ(doc.find("p", {{"id", Pattern{"x"}}}), std::nullopt);
}

// 100,000 unclosed div/span pairs make a tree 200,000 levels deep; parsing, searching, text and
// markup must all complete at that depth.
TEST(HtmlDocument, DeepNestingDoesNotCrash) {
    std::string page;
    for (int i = 0; i < 100'000; ++i) page += "<div><span>";
    page += "bottom";
    auto doc = Document::parse(page);
    const auto divs = doc.find_all("div");
    EXPECT_FALSE(divs.empty());
    EXPECT_NO_THROW(doc.text_nodes());
    EXPECT_NO_THROW(divs.front().text());
    EXPECT_NO_THROW(divs.front().markup());
    EXPECT_EQ(doc.find("div", {{"id", "none"}}), std::nullopt);
}

// The polling thread and the caller's thread parse at once; each keeps its own tree, and the
// error handlers muted around each call belong to that thread alone.
TEST(HtmlDocument, ParsesOnSeveralThreadsAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each page embeds an id unique to its thread and iteration, for example "2-7" for t=2,
        // i=7. A tree mixed with another thread's would then fail the checks. The mismatched </i>,
        // the unknown reference and the raw \xFF byte push each parse through its error handling.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                const auto doc = Document::parse("<td id=" + id + "><b>open</i>&bogus;\xFF" + id);
                const auto td = doc.find("td");
                // The unclosed <b> is closed at the end of the page, so the trailing id must
                // appear just before "</b>" in the markup.
                if (!td || td->attribute("id") != id ||
                    td->markup().find(id + "</b>") == std::string::npos) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
