// Where the window's defaults come from: the application title and the folder the defaults live in.
#pragma once

#include <string>
#include <string_view>

// Returns the application title for a program file: its name without the folder (after the last "/", on
// Windows also "\\"), cut at the first ".", the first character upper case and the rest lower case
// ("datesort-gui" gives "Datesort-gui"). Only ASCII letters change case.
std::string ApplicationTitle(std::string_view programFile);

// Returns the folder the defaults live in: the program's folder when the user may write there and it is
// no system folder (a build tree or a portable copy), else the user's documents folder, else the home
// folder when there is no documents folder (documentsFolder empty). An installed program never fills /usr,
// even when root runs it.
std::string ChooseBaseFolder(const std::string& programFolder, bool programFolderWritable,
                             const std::string& documentsFolder, const std::string& homeFolder);

// Returns whether the program in programFolder was installed (cmake --install, a package): the install
// puts a marker file at a place fixed relative to the program ("../share/datesort/installed" for the usual
// bin and share folders), which a build tree or a copied program lacks. Whatever the prefix is called.
bool IsInstalledProgram(const std::string& programFolder);

// Returns the default output folder inside base: base, exactly one separator ("\\" on Windows, "/"
// elsewhere), then "Sorted Files".
std::string DefaultOutFolder(std::string_view base);
