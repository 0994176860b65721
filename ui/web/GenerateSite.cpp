// Writes the browser view's page from the form's layout table, run once as the site is built:
//   GenerateSite TEMPLATE INDEX_HTML FORM_CSS LAYOUT_JSON
// INDEX_HTML is TEMPLATE with the form's elements in place of "@FORM@" (each element's id is its component's
// name); FORM_CSS places, sizes, colours and fonts them as the table says; LAYOUT_JSON is the table for the
// browser tests.
#include "TFormLayout.h"
#include "UAbout.h"

#include "datesort/Convert.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Each character is looked at once, so the ampersand of an entity just written is not escaped
// again: a<b & "c" becomes a&lt;b &amp; &quot;c&quot;. The apostrophe passes through unchanged, so
// an attribute that takes this text must stand in double quotes.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 32) {
            // The longest escape is six characters and the closing null, so eight bytes are
            // enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Two digits per channel keep the zeros that the #rrggbb form needs: red 255, green 0, blue 10
// gives #ff000a.
std::string Css(const TColour& colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.Red, colour.Green, colour.Blue);
    return text;
}

// Returns the room a component's parent gives it on the right: the parent's inner edge less the component's
// left, where an auto-sized label's text is cut.
int RoomRight(const TComponent& component) {
    const TComponent& parent = FindComponent(component.Parent);
    // A bordered panel's line and bevel, or a plain panel's bevel, stand inside its edge.
    const int frame = parent.Kind == EComponentKind::Panel ? ((parent.Flags & Bordered) ? 2 : 1) : 0;
    // For a label at left 8 in a parent 100 wide this gives 90 in a bordered panel, 91 in a plain
    // one and 92 in a parent of another kind.
    return parent.Place.Width - frame - component.Place.Left;
}

// Returns the tab index of a focusable component: its place in the chain that Tab follows, from 1.
int TabIndex(const TComponent& component) {
    // The chain is searched by address, so the component must be the table's own entry; a copy
    // with the same name would not be found.
    const auto chain = TabChain();
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (chain[i] == &component)
            return static_cast<int>(i + 1);
    // In HTML a tabindex of -1 keeps an element out of the Tab order, though a script can still
    // focus it.
    return -1;
}

// Writes one rule, selected by the id that WriteElement gives the same component, so both must use
// the name unchanged.
void WriteStyle(std::ostream& css, const TComponent& c) {
    css << "#" << c.Name << " {";
    if (c.Kind == EComponentKind::Form) {
        css << " position: relative; width: " << c.Place.Width << "px; height: " << c.Place.Height << "px;";
    } else if (c.Flags & DockBottom) {
        // A docked component takes only its height from the table; its left, top and width there
        // are not used, because it follows the form's lower edge and full width.
        css << " left: 0; bottom: 0; width: 100%; height: " << c.Place.Height << "px;";
    } else {
        // An auto-sized label gets a limit instead of a width, so its box can shrink to its text
        // but not grow past its parent's inner edge.
        css << " left: " << c.Place.Left << "px; top: " << c.Place.Top << "px;";
        if (c.Flags & AutoSize)
            css << " max-width: " << RoomRight(c) << "px;";
        else
            css << " width: " << c.Place.Width << "px;";
        css << " height: " << c.Place.Height << "px;";
    }
    css << " font-size: " << c.Font.PixelHeight << "px; font-weight: " << (c.Font.Bold ? 700 : 400) << ";";
    if (c.Font.Underline)
        css << " text-decoration: underline;";
    css << " color: " << Css(c.Text) << "; background-color: " << Css(c.Back) << ";";
    // The first property centres inline text; the second has its effect where the element is laid
    // out as a flex container.
    if (c.Flags & Centred)
        css << " text-align: center; justify-content: center;";
    // pre-wrap keeps the line breaks in a caption and still wraps lines that are too long.
    if (c.Flags & WordWrap)
        css << " white-space: pre-wrap;";
    if (c.Flags & HandCursor)
        css << " cursor: pointer;";
    // A custom property changes nothing by itself; it takes effect where a style rule reads it
    // with var().
    if (c.ItemHeight > 0)
        css << " --item-height: " << c.ItemHeight << "px;";
    css << " }\n";
}

// Form, ListBox, Panel and GroupBox leave their div open for WriteTree to close after the
// children; the other kinds are written complete. A new kind must be sorted the same way here and
// in WriteTree's test, or the page's tags no longer pair up.
void WriteElement(std::ostream& html, const TComponent& c) {
    const std::string id = std::string(c.Name);
    std::string focus;
    if (c.Flags & Focusable)
        focus = " tabindex=\"" + std::to_string(TabIndex(c)) + "\"";
    const std::string caption = Escaped(c.Caption);
    switch (c.Kind) {
    case EComponentKind::Form:
        html << "<div id=\"" << id << "\" class=\"form\">\n";
        return;
    case EComponentKind::ListBox:
        html << "<div id=\"" << id << "\" class=\"listbox\" role=\"listbox\" aria-label=\"Log\"" << focus << ">";
        break;
    // The text comes from Memo1Text, not from the caption, and is escaped because a textarea's
    // content is still parsed for entities.
    case EComponentKind::Memo:
        html << "<textarea id=\"" << id << "\" class=\"memo\" spellcheck=\"false\"" << focus << ">"
             << Escaped(Memo1Text("\n")) << "</textarea>\n";
        return;
    case EComponentKind::StaticText:
        // Without a web page the line is the notice alone, no link.
        html << "<a id=\"" << id << "\" class=\"static-text\"";
        if (AboutUrl[0] != '\0')
            html << " href=\"" << Escaped(AboutUrl) << "\" target=\"_blank\" rel=\"noopener noreferrer\"";
        html << ">" << caption << "</a>\n";
        return;
    case EComponentKind::Panel:
        html << "<div id=\"" << id << "\" class=\"panel" << ((c.Flags & Bordered) ? " bordered" : "") << "\"";
        // A panel that takes clicks is a button to the keyboard too, after the controls of the tab order.
        if (c.Flags & Clickable)
            html << " role=\"button\" tabindex=\"0\"";
        html << ">" << caption;
        break;
    case EComponentKind::Button:
        html << "<button id=\"" << id << "\" class=\"button\" type=\"button\"" << focus << ">" << caption
             << "</button>\n";
        return;
    case EComponentKind::Label:
        html << "<span id=\"" << id << "\" class=\"label" << ((c.Flags & AutoSize) ? " auto-size" : "") << "\">"
             << caption << "</span>\n";
        return;
    case EComponentKind::GroupBox:
        html << "<div id=\"" << id << "\" class=\"group-box\" role=\"group\"><span class=\"group-caption\">" << caption
             << "</span>";
        break;
    // The caption serves as the placeholder, which shows only while the field is empty.
    case EComponentKind::Edit:
        // The field holds the default stopper, as the other views' fields do once the window is first shown.
        html << "<input id=\"" << id << "\" class=\"edit\" type=\"text\" spellcheck=\"false\" autocomplete=\"off\""
             << focus << " placeholder=\"" << caption << "\" value=\"" << Escaped(datesort::DefaultStopper) << "\">\n";
        return;
    }
    html << "\n";
}

// Goes depth first: the parent's opening tag, its children in table order, then the closing tag.
// Children are found by their parent's name, so a component whose chain of parents does not lead
// to the root appears in neither the page nor the styles, and one naming itself as parent would
// recurse without end.
void WriteTree(std::ostream& html, std::ostream& css, const TComponent& parent) {
    WriteElement(html, parent);
    WriteStyle(css, parent);
    for (const TComponent& child : FormComponents())
        if (child.Parent == parent.Name) {
            // These are the kinds whose div WriteElement leaves open; they need the recursive call
            // even without children, since it writes the closing tag.
            if (child.Kind == EComponentKind::Form || child.Kind == EComponentKind::ListBox ||
                child.Kind == EComponentKind::Panel || child.Kind == EComponentKind::GroupBox) {
                WriteTree(html, css, child);
            } else {
                WriteElement(html, child);
                WriteStyle(css, child);
            }
        }
    html << "</div>\n";
}

// With no default case, a compiler that checks switches over enumerations can point out a kind
// added later. WriteLayout puts the name between quotes unescaped, so it must stay free of quotes
// and backslashes.
std::string KindName(EComponentKind kind) {
    switch (kind) {
    case EComponentKind::Form:
        return "Form";
    case EComponentKind::ListBox:
        return "ListBox";
    case EComponentKind::Memo:
        return "Memo";
    case EComponentKind::StaticText:
        return "StaticText";
    case EComponentKind::Panel:
        return "Panel";
    case EComponentKind::Button:
        return "Button";
    case EComponentKind::Label:
        return "Label";
    case EComponentKind::GroupBox:
        return "GroupBox";
    case EComponentKind::Edit:
        return "Edit";
    }
    return "";
}

// The table is written flat and in its own order; the nesting can be rebuilt from each entry's
// parent name.
void WriteLayout(std::ostream& json) {
    json << "[\n";
    // The comma goes before every entry but the first, as JSON allows none after the last.
    bool first = true;
    for (const TComponent& c : FormComponents()) {
        // An entry counts as focusable with either flag, Focusable or Clickable, but a StaticText
        // is reported as false whatever its flags.
        json << (first ? "" : ",\n") << "  {\"name\": " << JsonString(c.Name) << ", \"kind\": \"" << KindName(c.Kind)
             << "\", \"parent\": " << JsonString(c.Parent) << ", \"left\": " << c.Place.Left
             << ", \"top\": " << c.Place.Top << ", \"width\": " << c.Place.Width << ", \"height\": " << c.Place.Height
             << ", \"caption\": " << JsonString(c.Caption)
             << ", \"autoSize\": " << ((c.Flags & AutoSize) ? "true" : "false")
             << ", \"dockBottom\": " << ((c.Flags & DockBottom) ? "true" : "false") << ", \"focusable\": "
             << ((c.Flags & (Focusable | Clickable)) && c.Kind != EComponentKind::StaticText ? "true" : "false")
             << ", \"fontSize\": " << c.Font.PixelHeight << ", \"bold\": " << (c.Font.Bold ? "true" : "false")
             << ", \"text\": \"" << Css(c.Text) << "\", \"back\": \"" << Css(c.Back) << "\"}";
        first = false;
    }
    json << "\n]\n";
}

} // namespace

int main(int argc, char* argv[]) {
    // The program's own name counts as one, so four arguments make five. Status 2 means a wrong
    // call, 1 a file that failed.
    if (argc != 5) {
        std::cerr << "usage: GenerateSite TEMPLATE INDEX_HTML FORM_CSS LAYOUT_JSON\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses round the first iterator keep this from being read as a function
    // declaration. A template that did not open yields an empty string.
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string marker = "@FORM@";
    const auto at = page.find(marker);
    // Reading through the buffer's iterators does not set the stream's end flag, so the stream
    // tests false here when the file could not be opened, not because its end was reached.
    if (!in || at == std::string::npos) {
        std::cerr << "GenerateSite: " << argv[1] << " holds no " << marker << "\n";
        return 1;
    }
    // Both texts are built in memory in one walk, and the output files are opened only afterwards,
    // so a template without the marker leaves earlier output untouched.
    std::ostringstream html, css;
    css << "/* Made from the form's layout table: each component's place, size, font and colours. */\n";
    // The walk starts at the table's first entry, which must therefore be the form itself.
    WriteTree(html, css, FormComponents()[0]);

    std::ofstream index(argv[2], std::ios::binary), style(argv[3], std::ios::binary), layout(argv[4], std::ios::binary);
    // Only the first marker is replaced: found at offset 10, its six characters are dropped and
    // the template goes on from offset 16.
    index << page.substr(0, at) << html.str() << page.substr(at + marker.size());
    style << css.str();
    WriteLayout(layout);
    if (!index || !style || !layout) {
        std::cerr << "GenerateSite: the site's files could not be written\n";
        return 1;
    }
    return 0;
}
