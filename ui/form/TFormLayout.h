// The main window's layout as one table: every component with its kind, parent, place, font, colours,
// caption, tab order and flags, and the lines of Memo1. Toolkit-free: each view builds its controls from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What kind of control a component is.
enum class EComponentKind { Form, ListBox, Memo, StaticText, Panel, Button, Label, GroupBox, Edit };

// A system colour of the classic scheme, for the places where the layout names one instead of a value.
enum class ESystemColour { None, ButtonFace, Window, WindowText };

// A colour as red, green and blue; System names the system colour it stands for, if any.
struct TColour {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    ESystemColour System = ESystemColour::None;

    friend constexpr bool operator==(const TColour&, const TColour&) = default;
};

// Left, top, width and height in pixels, in the parent's client area.
struct TPlace {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    friend constexpr bool operator==(const TPlace&, const TPlace&) = default;
};

// A font: family, character height in pixels, weight and underline.
struct TFont {
    std::string_view Family;
    int PixelHeight = 0;
    bool Bold = false;
    bool Underline = false;
};

// Settings that only some components have, as bits of TComponent::Flags.
enum EComponentFlag : unsigned {
    WordWrap = 1u << 0,   // text wraps at the right edge
    AutoSize = 1u << 1,   // width follows the text, up to the parent's inner edge
    DockBottom = 1u << 2, // stays along the parent's bottom edge over its whole width
    HandCursor = 1u << 3, // the pointer is a hand over it
    Focusable = 1u << 4,  // takes the keyboard focus
    Bordered = 1u << 5,   // a single line around the panel's bevel
    Centred = 1u << 6,    // caption centred
    Clickable = 1u << 7,  // a mouse click runs the component's handler
};

// One component of the window.
struct TComponent {
    std::string_view Name;
    EComponentKind Kind;
    std::string_view Parent; // empty for the window itself
    TPlace Place;
    TFont Font;
    TColour Text;
    TColour Back;
    std::string_view Caption; // the text shown at creation
    int TabOrder = -1;        // among the parent's components; -1 when it has none
    unsigned Flags = 0;
    int ItemHeight = 0;      // rows of a list box, in pixels
    std::string_view Hint{}; // the tooltip; empty for none
};

// The components by the names the layout table gives them, in the table's order: the code names a component
// through these, so that a misspelled name does not compile (the table's tests hold the two together).
#define DATESORT_FORM_COMPONENTS(X)                                                                                    \
    X(Form1)                                                                                                           \
    X(ListBox1) X(Memo1) X(StaticText1) X(Panel1) X(InputBtn) X(Label4) X(Label3) X(Panel2) X(Label1) X(OutLbl)        \
        X(Label5) X(OutputBtn) X(GroupBox1) X(Label2) X(StopEdt) X(ConvertPnl)

// A component of the window; its number is its place in the layout table.
enum class EComponent : std::uint8_t {
#define DATESORT_COMPONENT_ID(name) name,
    DATESORT_FORM_COMPONENTS(DATESORT_COMPONENT_ID)
#undef DATESORT_COMPONENT_ID
};

// How many components the window has.
#define DATESORT_COUNT_COMPONENT(name) +1
inline constexpr std::size_t ComponentCount = 0 DATESORT_FORM_COMPONENTS(DATESORT_COUNT_COMPONENT);
#undef DATESORT_COUNT_COMPONENT

// Returns the window and its components, parents before their children, in creation order.
std::span<const TComponent> FormComponents();

// Returns a component's entry of the table.
const TComponent& Component(EComponent component) noexcept;

// Returns the component of an entry of the table.
EComponent IdOf(const TComponent& component) noexcept;

// Returns a component's name, as the table gives it.
std::string_view ComponentName(EComponent component) noexcept;

// Returns the component called name; throws std::out_of_range when there is none.
const TComponent& FindComponent(std::string_view name);

// Returns the components directly under parent that have a tab order, in that order (ties in table order).
std::vector<const TComponent*> TabOrderedChildren(std::string_view parent);

// Returns the components that take the focus, in the order Tab visits them.
std::vector<const TComponent*> TabChain();

// The progress bar of a conversion: inside ConvertPnl (disabled while the run lasts, so it hides nothing the
// user can use), shown once a run has lasted ProgressBarDelayMs.
inline constexpr TPlace ProgressBarPlace{8, 8, 433, 17};
inline constexpr int ProgressBarDelayMs = 500;

// What a component is to a screen reader where its kind does not say: a panel that takes clicks serves as a
// push button, a static text that does as a link; the rest are what their kind is.
enum class EAccessibleRole { OfItsKind, Button, Link };

// Returns what a component is to a screen reader.
EAccessibleRole AccessibleRole(const TComponent& component) noexcept;

// Returns the label whose caption tells what a component is (Label2 for StopEdt, Label3 and Label5 for the
// labels that show the input file and the output folder), or nullptr when it has none.
const TComponent* LabelOf(const TComponent& component);

// Returns the name a screen reader gives a component: its caption, or its label's caption, or, for ListBox1
// and Memo1, which have neither, what they hold ("Log", "Help"). A label that shows a path or a folder is
// named by the text it shows at the moment, its caption here only at creation.
std::string_view AccessibleName(const TComponent& component);

// The nine lines of Memo1's help text.
extern const std::array<std::string_view, 9> Memo1Lines;

// Returns Memo1's text: its lines with lineEnd between each two.
std::string Memo1Text(std::string_view lineEnd);

// The classic scheme's colours that the layout names by role.
inline constexpr TColour ClassicButtonFace{212, 208, 200, ESystemColour::ButtonFace};
inline constexpr TColour ClassicWindow{255, 255, 255, ESystemColour::Window};
inline constexpr TColour ClassicWindowText{0, 0, 0, ESystemColour::WindowText};
