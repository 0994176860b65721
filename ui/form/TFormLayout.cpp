// The form's components as one table: kind, parent, place, font, colours, caption, tab order and flags.
#include "TFormLayout.h"

#include "UAbout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Holds the window's layout as constant data and answers questions about it; no toolkit call is
// made here. Lookups hand out pointers, references or views into the one static table, so entries
// are never copied and a component's address also yields its number. Tab order comes from walking
// the parent names recursively. Screen reader names and roles come from a second small table
// combined with each entry's kind, flags and caption.
constexpr TColour PaleBlue{204, 210, 255};   // stored as 16765644, 0x00FFD2CC
// The low byte of the stored number is red and the high one blue: 0x00DDFFFF gives red 0xFF = 255,
// green 0xFF = 255, blue 0xDD = 221.
constexpr TColour PaleYellow{255, 255, 221}; // stored as 14548991, 0x00DDFFFF
constexpr TColour Maroon{128, 0, 0};
constexpr TColour Green{0, 128, 0};
constexpr TColour Blue{0, 0, 255};

constexpr std::string_view Arial = "Arial";
constexpr TFont Regular{Arial, 13};
constexpr TFont Bold{Arial, 13, true};
constexpr TFont BoldUnderlined{Arial, 13, true, true};
constexpr TFont LargeBold{Arial, 16, true};

using enum EComponentKind;

// The order must match DATESORT_FORM_COMPONENTS, since Component and IdOf convert between index
// and EComponent by a plain cast; a row moved in one place only makes handlers act on the wrong
// control. Form1 stays first because TabChain starts from Components[0]. Parents are linked by
// name, so renaming one means changing its children's rows too. Trailing fields left out take
// their defaults from TComponent.
const TComponent Components[] = {
    {"Form1", Form, "", {0, 0, 784, 571}, Regular, ClassicWindowText, ClassicButtonFace, "", -1, 0},
    {"ListBox1",
     ListBox,
     "Form1",
     {488, 16, 281, 513},
     Regular,
     ClassicWindowText,
     ClassicWindow,
     "",
     0,
     Focusable,
     16},
    {"Memo1", Memo, "Form1", {24, 16, 449, 145}, Regular, ClassicWindowText, PaleYellow, "", 1, WordWrap | Focusable},
    {"StaticText1",
     StaticText,
     "Form1",
     {0, 551, 784, 20},
     BoldUnderlined,
     Blue,
     ClassicButtonFace,
     AboutText,
     2,
     DockBottom | HandCursor | Centred | Clickable},
    {"Panel1", Panel, "Form1", {24, 184, 449, 81}, Regular, ClassicWindowText, PaleBlue, "", 3, Bordered},
    {"InputBtn",
     Button,
     "Panel1",
     {16, 8, 161, 25},
     Regular,
     Maroon,
     ClassicButtonFace,
     "Select an input file",
     0,
     Focusable | Clickable},
    {"Label4", Label, "Panel1", {96, 49, 98, 16}, Bold, Green, PaleBlue, "No file selected", -1, AutoSize},
    {"Label3", Label, "Panel1", {24, 49, 64, 16}, Bold, Green, PaleBlue, "Input file: ", -1, 0},
    {"Panel2", Panel, "Form1", {24, 280, 449, 97}, Regular, ClassicWindowText, PaleBlue, "", 4, Bordered},
    {"Label1",
     Label,
     "Panel2",
     {16, 8, 353, 17},
     Regular,
     Maroon,
     PaleBlue,
     "Converted files will be saved in the selected output folder.",
     -1,
     WordWrap},
    {"OutLbl", Label, "Panel2", {112, 64, 87, 16}, Bold, Green, PaleBlue, "Output folder:", -1, AutoSize},
    {"Label5", Label, "Panel2", {16, 64, 87, 16}, Bold, Green, PaleBlue, "Output folder:", -1, 0},
    {"OutputBtn",
     Button,
     "Panel2",
     {16, 28, 169, 25},
     Regular,
     Maroon,
     ClassicButtonFace,
     "Change the output folder",
     0,
     Focusable | Clickable},
    {"GroupBox1", GroupBox, "Form1", {24, 392, 449, 89}, Regular, ClassicWindowText, PaleBlue, "Optional", 5, 0},
    {"Label2",
     Label,
     "GroupBox1",
     {16, 24, 306, 16},
     Regular,
     Maroon,
     PaleBlue,
     "Paste first line of footer section  (without date) below ",
     -1,
     0},
    {"StopEdt",
     Edit,
     "GroupBox1",
     {16, 48, 417, 24},
     Regular,
     ClassicWindowText,
     ClassicWindow,
     "Paste \"Stopper\" text here",
     0,
     Focusable},
    {"ConvertPnl",
     Panel,
     "Form1",
     {24, 496, 449, 33},
     LargeBold,
     ClassicWindowText,
     PaleBlue,
     "Convert and save",
     6,
     Centred | Clickable,
     0,
     // The panel takes no focus; Ctrl+Enter (or Ctrl and the keypad's Enter) anywhere in the window clicks it.
     "Convert and save (Ctrl+Enter)"},
};

// What tells a screen reader what the components are whose caption does not: the label whose caption
// does, or the name of what they hold.
struct TAccessibleLabel {
    std::string_view Component;
    // Must name an entry of Components, or LabelOf throws; empty when Name is given instead.
    std::string_view LabelledBy;
    // Read only when LabelledBy is empty, because AccessibleName tries the label first.
    std::string_view Name;
};
constexpr TAccessibleLabel AccessibleLabels[] = {
    {"ListBox1", "", "Log"},  {"Memo1", "", "Help"},     {"Label4", "Label3", ""},
    {"OutLbl", "Label5", ""}, {"StopEdt", "Label2", ""},
};

const TAccessibleLabel* AccessibleLabelOf(const TComponent& component) {
    for (const TAccessibleLabel& label : AccessibleLabels)
        if (label.Component == component.Name)
            return &label;
    return nullptr;
}

// Appends the focusable components under parent, each component's own ones after it, in tab order.
void AppendTabChain(std::string_view parent, std::vector<const TComponent*>& chain) {
    for (const TComponent* child : TabOrderedChildren(parent)) {
        // Panels and the group box fail this test but are still descended into, which is how
        // InputBtn is reached through Panel1.
        if (child->Flags & Focusable)
            chain.push_back(child);
        AppendTabChain(child->Name, chain);
    }
}

} // namespace

// The size is fixed at nine: a line too many does not compile, while one too few silently leaves
// an empty view at the end.
const std::array<std::string_view, 9> Memo1Lines{
    "This program reads a web page file that has sections divided by an initial ",
    "date line with format \"monthname\" day, year, (e.g. June 13, 2009) and sorts ",
    "them in increasing date sequence. Lines before the first date found will ",
    "remain at the top of page and lines from the line containing the specified ",
    "\"stopper\" string to the end of file will remain at the end of the file.",
    "",
    "The converted file will be saved in a specified output folder with the same ",
    "name as the input file.",
    "",
};

// The index is not checked, so only the named enumerators are valid arguments.
const TComponent& Component(EComponent component) noexcept {
    return Components[static_cast<std::size_t>(component)];
}

// Subtracts addresses, so component must be a reference into the table itself; a copy of an entry
// has no valid number here.
EComponent IdOf(const TComponent& component) noexcept {
    return static_cast<EComponent>(&component - Components);
}

std::string_view ComponentName(EComponent component) noexcept {
    return Component(component).Name;
}

std::span<const TComponent> FormComponents() {
    return Components;
}

const TComponent& FindComponent(std::string_view name) {
    for (const TComponent& component : Components)
        if (component.Name == name)
            return component;
    throw std::out_of_range("no component " + std::string(name));
}

// A component with tab order -1 is left out, and TabChain then never reaches anything beneath it.
std::vector<const TComponent*> TabOrderedChildren(std::string_view parent) {
    std::vector<const TComponent*> children;
    for (const TComponent& component : Components)
        if (component.Parent == parent && component.TabOrder >= 0)
            children.push_back(&component);
    // A stable sort is needed for equal tab orders to keep their table order.
    std::stable_sort(children.begin(), children.end(),
                     [](const TComponent* a, const TComponent* b) { return a->TabOrder < b->TabOrder; });
    return children;
}

// The present table gives ListBox1, Memo1, InputBtn, OutputBtn, StopEdt; StaticText1 and
// ConvertPnl have tab orders but are not Focusable.
std::vector<const TComponent*> TabChain() {
    std::vector<const TComponent*> chain;
    AppendTabChain(Components[0].Name, chain);
    return chain;
}

// InputBtn is Clickable yet stays OfItsKind, since its kind already says button; ConvertPnl
// becomes Button and StaticText1 becomes Link.
EAccessibleRole AccessibleRole(const TComponent& component) noexcept {
    if (!(component.Flags & Clickable))
        return EAccessibleRole::OfItsKind;
    if (component.Kind == Panel)
        return EAccessibleRole::Button;
    if (component.Kind == StaticText)
        return EAccessibleRole::Link;
    return EAccessibleRole::OfItsKind;
}

const TComponent* LabelOf(const TComponent& component) {
    const TAccessibleLabel* label = AccessibleLabelOf(component);
    // ListBox1 and Memo1 have an entry but no label, so the empty check keeps FindComponent from
    // throwing on an empty name.
    return label == nullptr || label->LabelledBy.empty() ? nullptr : &FindComponent(label->LabelledBy);
}

std::string_view AccessibleName(const TComponent& component) {
    // Labels must be handled first: Label4 is itself labelled by Label3, and would otherwise be
    // named "Input file: " instead of by its own text.
    if (component.Kind == Label)
        return component.Caption;
    // Comes before the component's own caption, so StopEdt is named by Label2 and not by the
    // placeholder text it is created with.
    if (const TComponent* label = LabelOf(component))
        return label->Caption;
    if (const TAccessibleLabel* label = AccessibleLabelOf(component))
        return label->Name;
    return component.Caption;
}

std::string Memo1Text(std::string_view lineEnd) {
    std::string text;
    for (std::size_t i = 0; i < Memo1Lines.size(); ++i) {
        // The separator goes before every line but the first, giving eight for nine lines; as the
        // last line is empty, the text still ends with lineEnd.
        if (i > 0)
            text += lineEnd;
        text += Memo1Lines[i];
    }
    return text;
}
