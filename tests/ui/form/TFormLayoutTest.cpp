// Tests of the layout table's shape: names, parents, the tab chain, the flags that drive the views, and
// Memo1's lines. Places, fonts and colours are checked against the window itself in the Qt view's tests.
#include "TFormLayout.h"
#include "UAbout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The set grows as the table is walked, so a parent is found only if its entry came earlier. Code
// that builds the components in one pass can therefore look up each parent by name.
TEST(FormLayout, window_comes_first_and_parents_before_children) {
    const auto components = FormComponents();
    // Stops the test here on an empty table, because reading components[0] would then be
    // undefined.
    ASSERT_FALSE(components.empty());
    EXPECT_EQ(components[0].Name, "Form1");
    EXPECT_EQ(components[0].Kind, EComponentKind::Form);
    EXPECT_EQ(components[0].Place, (TPlace{0, 0, 784, 571}));
    std::set<std::string_view> made;
    for (const TComponent& component : components) {
        SCOPED_TRACE(std::string(component.Name));
        // insert() returns false in second when the name is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(made.insert(component.Name).second) << "name used twice";
        // The window is recognised by its address, so the loop variable has to stay a reference. A
        // copy would have an address of its own, and the window would be asked for a parent too.
        if (&component != &components[0]) {
            EXPECT_TRUE(made.contains(component.Parent)) << "parent " << component.Parent << " not made before";
        }
    }
}

// Comparing whole vectors catches a missing, added or moved entry alike. The order is not that of
// the numbers in the names: Label4 stands before Label3, and Label1 comes after both.
TEST(FormLayout, declaration_order) {
    const std::vector<std::string_view> expected{
        "Form1",  "ListBox1", "Memo1",  "StaticText1", "Panel1",    "InputBtn", "Label4",  "Label3",    "Panel2",
        "Label1", "OutLbl",   "Label5", "OutputBtn",   "GroupBox1", "Label2",   "StopEdt", "ConvertPnl"};
    std::vector<std::string_view> names;
    for (const TComponent& component : FormComponents())
        names.push_back(component.Name);
    EXPECT_EQ(names, expected);
}

// The chain holds the five components that the flags test expects to be Focusable, in the order
// they have in the table. A change to that flag or to the table's order has to be matched here.
TEST(FormLayout, tab_chain) {
    std::vector<std::string_view> names;
    for (const TComponent* component : TabChain())
        names.push_back(component->Name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"ListBox1", "Memo1", "InputBtn", "OutputBtn", "StopEdt"}));
}

// Flags are compared as a whole value, so a surplus bit fails just as a missing one does. Memo1,
// for instance, must have WordWrap and Focusable and nothing else. Form1 is the one component
// without a row.
TEST(FormLayout, flags) {
    struct TCase {
        const char* name;
        unsigned flags;
    };
    const TCase cases[] = {
        {"ListBox1", Focusable},
        {"Memo1", WordWrap | Focusable},
        {"StaticText1", DockBottom | HandCursor | Centred | Clickable},
        {"Panel1", Bordered},
        {"Panel2", Bordered},
        {"GroupBox1", 0},
        {"ConvertPnl", Centred | Clickable},
        {"InputBtn", Focusable | Clickable},
        {"OutputBtn", Focusable | Clickable},
        {"Label1", WordWrap},
        {"Label2", 0},
        {"Label3", 0},
        {"Label4", AutoSize},
        {"Label5", 0},
        {"OutLbl", AutoSize},
        {"StopEdt", Focusable},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindComponent(c.name).Flags, c.flags);
    }
    // The item height is a field of its own rather than a flag, so it is checked apart from the
    // cases.
    EXPECT_EQ(FindComponent("ListBox1").ItemHeight, 16);
}

// What a screen reader hears of each component: every control is named as its visible label reads, the two
// without one by what they hold; the panel that converts is a button, the about line a link.
TEST(FormLayout, accessible_names_roles_and_labels) {
    struct TCase {
        const char* name;
        std::string_view accessibleName;
        EAccessibleRole role;
        const char* label; // "" for none
    };
    using enum EAccessibleRole;
    // Texts must match to the last blank, including the one that ends "Input file: " and the
    // double one before "(without date)". Having a label does not settle the name: StopEdt reads
    // as its label Label2 does, while Label4 belongs to Label3 but reads "No file selected".
    const TCase cases[] = {
        {"Form1", "", OfItsKind, ""},
        {"ListBox1", "Log", OfItsKind, ""},
        {"Memo1", "Help", OfItsKind, ""},
        {"StaticText1", AboutText, Link, ""},
        {"Panel1", "", OfItsKind, ""},
        {"InputBtn", "Select an input file", OfItsKind, ""},
        {"Label4", "No file selected", OfItsKind, "Label3"},
        {"Label3", "Input file: ", OfItsKind, ""},
        {"Panel2", "", OfItsKind, ""},
        {"Label1", "Converted files will be saved in the selected output folder.", OfItsKind, ""},
        {"OutLbl", "Output folder:", OfItsKind, "Label5"},
        {"Label5", "Output folder:", OfItsKind, ""},
        {"OutputBtn", "Change the output folder", OfItsKind, ""},
        {"GroupBox1", "Optional", OfItsKind, ""},
        {"Label2", "Paste first line of footer section  (without date) below ", OfItsKind, ""},
        {"StopEdt", "Paste first line of footer section  (without date) below ", OfItsKind, "Label2"},
        {"ConvertPnl", "Convert and save", Button, ""},
    };
    // Ties the number of rows to the number of components, so a component added to the table fails
    // here until it gets a row.
    ASSERT_EQ(std::size(cases), ComponentCount);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TComponent& component = FindComponent(c.name);
        EXPECT_EQ(AccessibleName(component), c.accessibleName);
        EXPECT_EQ(AccessibleRole(component), c.role);
        const TComponent* label = LabelOf(component);
        // LabelOf gives null for a component without a label. That becomes an empty view, which
        // equals the "" in the row, so both kinds of row share one comparison.
        EXPECT_EQ(label == nullptr ? std::string_view() : label->Name, c.label);
    }
}

// An unknown name throws instead of yielding a null result, which is why the other tests use what
// FindComponent returns without checking it.
TEST(FormLayout, unknown_component) {
    EXPECT_THROW(FindComponent("Button9"), std::out_of_range);
}

// Text and background are checked separately, since one may be a system colour while the other is
// not: InputBtn has None for its text and ButtonFace behind it. None checks only that no system
// colour is named, not which colour is used instead.
TEST(FormLayout, classic_colours_where_the_system_gives_them) {
    struct TCase {
        const char* name;
        ESystemColour text;
        ESystemColour back;
    };
    using enum ESystemColour;
    const TCase cases[] = {
        {"Form1", WindowText, ButtonFace}, {"ListBox1", WindowText, Window}, {"Memo1", WindowText, None},
        {"StopEdt", WindowText, Window},   {"InputBtn", None, ButtonFace},   {"ConvertPnl", WindowText, None},
        {"GroupBox1", WindowText, None},   {"Label3", None, None},           {"StaticText1", None, ButtonFace},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindComponent(c.name).Text.System, c.text);
        EXPECT_EQ(FindComponent(c.name).Back.System, c.back);
    }
}

// Blanks at the line ends are part of the expected text. The array's size is fixed at 9 and
// missing initialisers become empty views, so leaving out the final "" here would not change what
// is compared.
TEST(FormLayout, memo_lines) {
    const std::array<std::string_view, 9> expected{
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
    EXPECT_EQ(Memo1Lines, expected);
}

} // namespace

// The names the code uses are the table's, one for one and in its order, so an id always finds its entry.
TEST(FormLayout, component_ids_name_the_table_in_its_order) {
// Turns each name in the component list into a string followed by a comma, so the list expands
// into the array's initialisers.
#define DATESORT_COMPONENT_NAME(name) #name,
    const std::string_view idNames[] = {DATESORT_FORM_COMPONENTS(DATESORT_COMPONENT_NAME)};
#undef DATESORT_COMPONENT_NAME
    const std::span<const TComponent> table = FormComponents();
    // Both sizes are settled before the loop, because it indexes idNames with positions taken from
    // the table.
    ASSERT_EQ(table.size(), ComponentCount);
    ASSERT_EQ(std::size(idNames), ComponentCount);
    for (std::size_t k = 0; k < table.size(); ++k) {
        // The cast holds only while the enumerators count up from 0 in table order.
        const auto id = static_cast<EComponent>(k);
        EXPECT_EQ(table[k].Name, idNames[k]);
        EXPECT_EQ(ComponentName(id), table[k].Name);
        // Addresses are compared to show that Component returns the table's own entry and not an
        // equal copy. IdOf must then lead from that entry back to the same id.
        EXPECT_EQ(&Component(id), &table[k]);
        EXPECT_EQ(IdOf(table[k]), id);
    }
}
